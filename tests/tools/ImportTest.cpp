/*
 * Checks the import of a chain's CSV files, from the reader that splits the text into records to
 * the command that stores them in a book. Each import test creates its own book through
 * ImportBook, loads the sample chain into it and then imports further files as a child process.
 * What the import stored or left alone is judged by queries over a separate connection, often by
 * comparing a text dump of whole tables before and after.
 */
#include "AdminProcess.h"
#include "CsvFile.h"
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString conninfo() {
    return conninfoOf(PgCluster::Info());
}

QString sampleFolder() {
    return QStringLiteral(TAVIX_SOURCE_DIR "/samples/chain");
}

// The tables of the sample in the order of their files, and the files.
QList<std::pair<QString, QString>> sampleFiles() {
    QList<std::pair<QString, QString>> files;
    const QDir folder(sampleFolder());
    for (const QString& name : folder.entryList({"*.csv"}, QDir::Files, QDir::Name)) {
        // Traced for 08-JBGoods.csv: the part after the hyphen is JBGoods.csv, and the part before
        // the dot is JBGoods.
        QString table = name.section('-', 1);
        table = table.section('.', 0, 0);
        files.append({table, folder.filePath(name)});
    }
    return files;
}

// A whole table, every column, in key order: what "nothing changed" compares.
QStringList dump(const QSqlDatabase& db, const QString& table) {
    // Sorting by the first two columns gives the rows a fixed order, so two dumps can be compared
    // line by line. The table's name is put into the statement as it is, so only names fixed in
    // the tests belong here. In the dump a null looks the same as an empty text.
    const RecordSet rows = RecordSet::Open(db, QString("SELECT * FROM %1 ORDER BY 1, 2").arg(table));
    QStringList lines;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList values;
        for (int c = 0; c < rows.columnCount(); ++c)
            values << rows.value(r, c).toString();
        lines << values.join('|');
    }
    return lines;
}

// A book of its own for one test, with an open connection to it. The order of the members matters:
// the book is created first, because the connection logs in to it by name.
struct ImportBook {
    QString book = PgCluster::CreateBook("Import", false);
    std::unique_ptr<TemporaryServerConnection> connection =
        std::make_unique<TemporaryServerConnection>(PgCluster::Login(PgCluster::Info(), book));
    ImportBook() {
        if (!connection->open())
            throw std::runtime_error("cannot open the book");
    }
    ~ImportBook() {
        // Closes the connection before the book is dropped. Left to itself the member would be
        // destroyed only after the destructor's body, when DropDatabase has already run.
        connection.reset();
        PgCluster::DropDatabase(book);
    }
    QSqlDatabase db() const { return connection->db(); }
    // The import runs in another process with its own connection, so the queries made through db()
    // see only what it has committed.
    AdminRun import(const QString& table, const QString& file) {
        return admin({"import", "--pg", conninfo(), "--book", book, table, file});
    }
    // Throws on a failure instead of using ASSERT, which would leave only this function and let
    // the test go on with half a sample.
    void loadSample() {
        for (const auto& [table, file] : sampleFiles()) {
            const AdminRun run = import(table, file);
            if (run.code != 0)
                throw std::runtime_error(run.out.toStdString());
        }
    }
    // Gives the first value of the first row as a QVariant. Despite its name it serves texts as
    // well as figures.
    QVariant number(const QString& sql) const { return RecordSet::Open(db(), sql).value(0, 0); }
};

} // namespace

TEST(Csv, ReadsQuotedFieldsLineBreaksAndCjkTexts) {
    // One text with the awkward cases together: a byte order mark, a comma, quotes and a line
    // break inside quoted fields, a blank line, CJK characters, empty fields, and both kinds of
    // line ending.
    const QByteArray text = "\xEF\xBB\xBF"
                            "A,B,C\r\n"
                            "1,\"x, y\",\"say \"\"hi\"\"\"\r\n"
                            "\r\n"
                            "2,\"two\nlines\",\xE5\x8C\x97\xE9\x97\xA8\n"
                            "3,,\n";
    const CsvContent csv = ReadCsv(text);
    ASSERT_TRUE(csv.error.isEmpty()) << csv.error.toStdString();
    // The blank line makes no record, and the byte order mark does not become part of the first
    // column's name, which the next check shows.
    ASSERT_EQ(csv.records.size(), 4);
    EXPECT_EQ(csv.records[0].fields, QStringList({"A", "B", "C"}));
    EXPECT_EQ(csv.records[1].fields, QStringList({"1", "x, y", "say \"hi\""}));
    EXPECT_EQ(csv.records[2].line, 4);
    EXPECT_EQ(csv.records[2].fields, QStringList({"2", "two\nlines", QString::fromUtf8("北门")}));
    EXPECT_EQ(csv.records[3].line, 6);
    EXPECT_EQ(csv.records[3].fields, QStringList({"3", "", ""}));

    const struct {
        QByteArray text;
        int line;
        QString error;
    } faults[]{
        {"A,B\n1,\"open\n2,3\n", 2, "a quoted field is not closed"},
        {"A,B\n1,2\n3,x\"y\n", 3, "a quote inside a field that does not begin with one"},
        {"A,B\n\"1\"x,2\n", 2, "text after the closing quote of a field"},
        {"A,B\n1,2\n3,\xFF\n", 3, "the file is not UTF-8"},
    };
    for (const auto& f : faults) {
        const CsvContent bad = ReadCsv(f.text);
        EXPECT_EQ(bad.error, f.error) << f.text.toStdString();
        EXPECT_EQ(bad.errorLine, f.line) << f.text.toStdString();
    }
}

// The sample chain loads in the order of its files, its passwords as hashes, the cards' balances
// as head office's opening top-ups, every row stamped for the tills' download; loaded again it
// changes nothing at all.
TEST(Import, TheSampleChainLoadsAndASecondLoadChangesNothing) {
    REQUIRE_PG();
    ImportBook b;
    b.loadSample();
    const QSqlDatabase db = b.db();
    // A count for each of these tables shows at once if a file was skipped or loaded into the
    // wrong table.
    for (const auto& [table, count] :
         {std::pair{"JBStore", 2}, std::pair{"QTShop", 2}, std::pair{"QTCashier", 3},
          std::pair{"QTCashierRight", 40}, std::pair{"JBGoods", 4}, std::pair{"JBGoodsBarCode", 5},
          std::pair{"QTCards", 2}, std::pair{"QTVoucher", 2}, std::pair{"CKCurrStore", 5}})
        EXPECT_EQ(b.number(QString("SELECT COUNT(*) FROM %1").arg(table)).toInt(), count) << table;
    // Texts with commas, quotes, line breaks and CJK characters arrive as written.
    EXPECT_EQ(b.number("SELECT GoodsName FROM JBGoods WHERE GoodsNo = 'G0003'").toString(),
              "Crackers \"Salted\", 200g");
    EXPECT_EQ(b.number("SELECT ShopName FROM QTShop WHERE ShopNo = 'H002'").toString(),
              QString::fromUtf8("北门店"));
    EXPECT_EQ(b.number("SELECT Address FROM QTCards WHERE CardsCode = '90000001'").toString(),
              "Quay Road 4\nHarbour Town");
    // The promotion file changed only the promotion of its goods.
    EXPECT_EQ(b.number("SELECT SalesType FROM JBGoods WHERE GoodsNo = 'G0002'").toInt(), 1);
    // The regular price stays at 4 because a column that a file does not name is left as it is in
    // the book.
    EXPECT_EQ(b.number("SELECT SRefPrice FROM JBGoods WHERE GoodsNo = 'G0002'").toDouble(), 4);

    const QString cashier = b.number("SELECT Password FROM QTCashier WHERE CashierNo = 'C0001'").toString();
    EXPECT_TRUE(IsPasswordHash(cashier));
    EXPECT_TRUE(VerifyPassword(cashier, "harbour-1"));
    const QString card = b.number("SELECT Password FROM QTCards WHERE CardsCode = '90000002'").toString();
    EXPECT_TRUE(VerifyPassword(card, "card-2"));
    // A card without a password in the file keeps an empty text, not the hash of one.
    EXPECT_EQ(b.number("SELECT Password FROM QTCards WHERE CardsCode = '90000001'").toString(), "");

    const RecordSet opening = RecordSet::Open(
        db, "SELECT CardsCode, EndAmount, Amount, Operator FROM QTAddCardAmount ORDER BY AddCardNo");
    // Two cards were loaded but only one top-up was booked, since the other card brings no
    // balance. The record starts from 0 and adds 300, which agrees with the balance on the card
    // itself.
    ASSERT_EQ(opening.rowCount(), 1);
    EXPECT_EQ(opening.value(0, "CardsCode").toString(), "90000002");
    EXPECT_EQ(opening.value(0, "EndAmount").toDouble(), 0);
    EXPECT_EQ(opening.value(0, "Amount").toDouble(), 300);
    EXPECT_EQ(b.number("SELECT Amount FROM QTCards WHERE CardsCode = '90000002'").toDouble(), 300);
    EXPECT_EQ(b.number("SELECT PointTotal FROM QTCards WHERE CardsCode = '90000001'").toDouble(), 120);
    // Cards get the book's running numbers, as cards issued at a till do.
    EXPECT_EQ(b.number("SELECT string_agg(CardNo, ',' ORDER BY CardNo) FROM QTCards").toString(), "0001,2");

    // Every table the tills download by change numbers has them on every imported row.
    for (const DownloadedTable& t : TablesByChangeNumber()) {
        if (qstrcmp(t.table, "QTSysSet") == 0) // the shop options are no table of the import
            continue;
        // Counts the rows that lack either of the two stamps; a till looking for changes could
        // miss such a row.
        EXPECT_EQ(b.number(QString("SELECT COUNT(*) FROM %1 WHERE DownlogNo IS NULL OR DownlogXid IS NULL")
                               .arg(QLatin1String(t.table)))
                      .toInt(),
                  0)
            << t.table;
    }

    QMap<QString, QStringList> before;
    // The list goes beyond the tables of the files. QTAddCardAmount is in it because a second load
    // must not book the opening balance again. The dumps hold every column, so a row stamped anew
    // without a real change would show up too, and with it a needless download for the tills.
    const QStringList tables{"JBStore",        "QTShop",      "QTShopTem",   "JBEmployee",     "QTCashier",
                             "QTCashierRight", "JBGoodsType", "JBGoods",     "JBGoodsBarCode", "QTCards",
                             "QTCardDiscount", "QTVoucher",   "CKCurrStore", "QTAddCardAmount"};
    for (const QString& t : tables)
        before[t] = dump(db, t);
    for (const auto& [table, file] : sampleFiles()) {
        const AdminRun again = b.import(table, file);
        EXPECT_EQ(again.code, 0) << again.out.toStdString();
        // The tool's own count is checked as well as the tables. Cashier passwords are the hard
        // part here: hashing one again gives another text, so an unchanged password must not be
        // taken for a change.
        EXPECT_TRUE(again.out.contains(" 0 new, 0 changed,")) << again.out.toStdString();
    }
    for (const QString& t : tables)
        EXPECT_EQ(dump(db, t), before[t]) << t.toStdString();
}

// Every row that does not fit is named by its line and column, and then nothing of the file is
// stored, also of the rows that fit.
TEST(Import, RowsThatDoNotFitAreReportedAndNothingIsStored) {
    REQUIRE_PG();
    ImportBook b;
    b.loadSample();
    QTemporaryDir dir;
    const struct {
        const char* table;
        QByteArray text;
        QStringList problems;
    } cases[]{
        {"QTShop",
         "ShopNo,ShopCode,ShopName,StoreNo\nH009,109,Fits,W01\nH010,110,No warehouse,W99\n",
         {":3: StoreNo: the book holds no JBStore with StoreNo W99"}},
        {"QTCashier",
         "CashierNo,CashierCode,CashierName,ShopNo,Password\nC0100,009,Fits,H001,p\nC0101,010,Nowhere,H999,"
         "p\n"
         "C0102,002,Same code,H001,p\n",
         {":3: ShopNo: the book holds no QTShop with ShopNo H999",
          ":4: CashierCode: the book holds it already for the QTCashier row C0002"}},
        {"JBGoods",
         "GoodsNo,GoodsCode,GoodsName,GoodsTypeNo,SRefPrice\nG0100,1,Fits,GT01,1.50\nG0101,2,No type,GT99,1\n"
         "G0102,3,Sub-cent,GT01,1.005\nG0103,4,No figure,GT01,1,5\nG0100,5,Twice,GT01,2\n"
         "G0104,6,\"" +
             QByteArray("\xE4\xB8\x80").repeated(61) + "\",GT01,1\n",
         {":3: GoodsTypeNo: the book holds no JBGoodsType with GoodsTypeNo GT99",
          ":4: SRefPrice: 1.005 is not in whole cents", ":5: 6 fields where the header names 5 columns",
          ":6: GoodsNo: the same key as line 2",
          ":7: GoodsName: a text of 61 characters, longer than the 60 the column takes"}},
        {"JBGoods",
         "GoodsNo,SalesType,SalesPrice\nG0001,1,2.00\nG0999,1,abc\n",
         {":3: GoodsCode: missing from the file, but a new JBGoods row needs it",
          ":3: SalesPrice: \"abc\" is no figure"}},
        {"JBGoodsBarCode",
         "BarCode,GoodsNo,UnitType\n111,G0001,0\n112,G0999,0\n",
         {":3: GoodsNo: the book holds no JBGoods with GoodsNo G0999"}},
        {"QTCashierRight",
         "CashierNo,RightID\nC0001,18\nC0999,1\n",
         {":2: RightID: 18 is not between 1 and 17",
          ":3: CashierNo: the book holds no QTCashier with CashierNo C0999"}},
        {"CKCurrStore",
         "StoreNo,GoodsNo,Quantity\nW01,G0001,1\nW01,G0001,2\n",
         {":3: StoreNo: the same key as line 2"}},
        {"QTVoucher",
         "VoucherNo,VoucherCode,Amount,BeginDate,EndDate\nV0010,HV10,1000000000,2026-01-01,2030-01-01\n",
         {":2: Amount: \"1000000000\" is no figure (digits with a point, below 1000000000)"}},
        {"QTVoucher",
         "VoucherNo,VoucherCode,Amount,BeginDate,EndDate\nV0009,HV1,5,2026-01-01,someday\n",
         {":2: EndDate: \"someday\" is no date"}},
        {"QTCards",
         "CardsCode,CardType,SalesType\n91,Gold card,User-define discount\n",
         {":2: CardType: \"Gold card\" is none of"}},
        // Names from the file are only looked up in the program's own list, never put into a statement.
        {"JBGoods",
         "GoodsNo,\"GoodsName) VALUES('x'); DROP TABLE JBGoods; --\"\nG0001,x\n",
         {":1: GoodsName) VALUES('x'); DROP TABLE JBGoods; --: no column of JBGoods that can be imported"}},
        {"JBStore",
         "StoreCode,StoreName\n1,x\n",
         {":1: StoreNo: the key of JBStore is missing from the header"}},
    };
    const QStringList tables{"QTShop",      "QTCashier", "JBGoods", "JBGoodsBarCode", "QTCashierRight",
                             "CKCurrStore", "QTVoucher", "QTCards", "JBStore"};
    // Taken after the sample is loaded and compared once after all the cases, so a row stored by
    // any one of them would show.
    QMap<QString, QStringList> before;
    for (const QString& t : tables)
        before[t] = dump(b.db(), t);
    int n = 0;
    for (const auto& c : cases) {
        // Every case gets a file name of its own, so a message that names the path can only belong
        // to this case.
        const QString path = dir.filePath(QString("case%1.csv").arg(++n));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        const AdminRun run = b.import(c.table, path);
        EXPECT_EQ(run.code, 1) << c.table << " " << run.out.toStdString();
        // A case passes only if each expected problem is in the output, but further messages would
        // not fail it.
        for (const QString& problem : c.problems)
            EXPECT_TRUE(run.out.contains(path + problem)) << problem.toStdString() << "\n"
                                                          << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("nothing of " + path + " was stored")) << run.out.toStdString();
    }
    for (const QString& t : tables)
        EXPECT_EQ(dump(b.db(), t), before[t]) << t.toStdString();
    // The table's name ends up in statements, so it must be one from the program's own list. The
    // file is a good one of the sample, which leaves the name as the only cause of the refusal.
    const AdminRun table = b.import("JBGoods; DROP TABLE JBGoods", sampleFolder() + "/08-JBGoods.csv");
    EXPECT_EQ(table.code, 1);
    EXPECT_TRUE(table.out.contains("is no table the import takes")) << table.out.toStdString();
}

// A card the book holds keeps the balance and points the tills gave it: the file's opening figures
// are for new cards only. Its other columns follow the file.
TEST(Import, ACardOfTheBookKeepsItsBalanceAndPoints) {
    REQUIRE_PG();
    ImportBook b;
    b.loadSample();
    // Stands for what the tills do after the first load: the balance falls from 300 to 280 and the
    // points change.
    ExecOrThrow(b.db(), "UPDATE QTCards SET Amount = 280, PointTotal = 7 WHERE CardsCode = '90000002'");
    QTemporaryDir dir;
    QFile file(dir.filePath("cards.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first row is a card of the book, with the old opening figures and a new telephone
    // number. The second is a new card, whose figures do count.
    file.write("CardsCode,CardType,SalesType,Amount,PointTotal,Telephone\n"
               "90000002,Saving card,User-define discount,300.00,0,13900000000\n"
               "90000003,Saving card,User-define discount,50,0,\n");
    file.close();
    const AdminRun run = b.import("QTCards", file.fileName());
    ASSERT_EQ(run.code, 0) << run.out.toStdString();
    // The known card counts as changed because of its telephone number, while its 300.00 is passed
    // over. The one opening balance booked is the 50 of the new card.
    EXPECT_TRUE(run.out.contains("1 new, 1 changed, 0 unchanged, 1 opening balance(s) booked"))
        << run.out.toStdString();
    // Had the file's figures been taken, these would be 300 and 0, and the tills' sales on the
    // card would be undone.
    EXPECT_EQ(b.number("SELECT Amount FROM QTCards WHERE CardsCode = '90000002'").toDouble(), 280);
    EXPECT_EQ(b.number("SELECT PointTotal FROM QTCards WHERE CardsCode = '90000002'").toDouble(), 7);
    EXPECT_EQ(b.number("SELECT Telephone FROM QTCards WHERE CardsCode = '90000002'").toString(),
              "13900000000");
    EXPECT_EQ(b.number("SELECT Amount FROM QTCards WHERE CardsCode = '90000003'").toDouble(), 50);
    // The new card's balance has a top-up from 0 behind it, so the card's history adds up to what
    // it holds.
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM QTAddCardAmount WHERE CardsCode = '90000003' AND EndAmount = 0 "
                       "AND Amount = 50")
                  .toInt(),
              1);
}

// The file is one transaction: a row the book refuses while it is written takes back the rows
// written before it, and the report names its line.
TEST(Import, ARowTheBookRefusesWhileWritingTakesTheWholeFileBack) {
    REQUIRE_PG();
    ImportBook b;
    b.loadSample();
    // A trigger in this book refuses the warehouse W09. The import's checks of the file know
    // nothing of it, so the row passes them and fails only when it is written, which is the moment
    // this test needs.
    ExecOrThrow(b.db(),
                "CREATE FUNCTION RefuseW09() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                "IF NEW.StoreNo = 'W09' THEN RAISE EXCEPTION 'no W09 here'; END IF; RETURN NEW; END $$");
    ExecOrThrow(b.db(),
                "CREATE TRIGGER RefuseW09 BEFORE INSERT OR UPDATE ON JBStore FOR EACH ROW EXECUTE FUNCTION "
                "RefuseW09()");
    const QStringList before = dump(b.db(), "JBStore");
    QTemporaryDir dir;
    QFile file(dir.filePath("stores.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("StoreNo,StoreName\nW01,Harbour Warehouse (renamed)\nW08,New\nW09,Refused\n");
    file.close();
    const AdminRun run = b.import("JBStore", file.fileName());
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(file.fileName() + ":4: ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("no W09 here")) << run.out.toStdString();
    // The warehouse must have its old name again and W08 must be gone. Because the dump holds
    // every column, the stamps for the tills' download have to be the old ones too.
    EXPECT_EQ(dump(b.db(), "JBStore"), before);
}
