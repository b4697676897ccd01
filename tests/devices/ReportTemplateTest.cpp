/*
 * Fills report templates with known variables and rows and compares the resulting HTML character
 * by character. billLines and variables feed the filling tests, while unknown builds the marking
 * expected around a name that cannot be resolved. The later tests start from TerminalFixture: they
 * set up the terminal's context and ini file, collect the variables from it, and read or save
 * templates in its folder. The last one joins both halves, filling the shipped receipt with a
 * header's variables and the sample lines.
 */
#include "devices/ReportTemplate.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "data/RecordSet.h"
#include "devices/Receipt.h"
#include "support/Fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

// Three rows whose figures make the sums easy to check: Amount gives 2.5 - 0.1 + 0.2 = 2.6 and
// Quantity gives 2 - 1 + 1 = 2. The middle row is negative, so a sum that loses signs shows up.
RecordSet billLines() {
    // GoodsNAme is spelled unlike the GoodsName mark used below, so the tests pass only if columns
    // are found whatever their letter case.
    RecordSet lines{{{"GoodsCode", QMetaType(QMetaType::QString)},
                     {"GoodsNAme", QMetaType(QMetaType::QString)},
                     {"Quantity", QMetaType(QMetaType::Double)},
                     {"Amount", QMetaType(QMetaType::Double)},
                     {"OrderDate", QMetaType(QMetaType::QDateTime)},
                     {"Note", QMetaType(QMetaType::QString)}}};
    const QList<std::tuple<const char*, const char*, double, double>> rows{
        {"1001", "Tea <green> & \"jasmine\"", 2, 2.5}, {"1002", "牛肉", -1, -0.1}, {"1003", "Salt", 1, 0.2}};
    for (const auto& [code, name, qty, amount] : rows) {
        const int row = lines.appendRow();
        lines.setValue(row, "GoodsCode", code);
        lines.setValue(row, "GoodsNAme", name);
        lines.setValue(row, "Quantity", qty);
        lines.setValue(row, "Amount", amount);
        lines.setValue(row, "OrderDate", QDateTime(QDate(2026, 3, 5), QTime(8, 7, 9)));
        lines.setValue(row, "Note", row == 0 ? "it's" : row == 1 ? "" : "''");
    }
    return lines;
}

// One value carries markup, one looks like a mark itself and one holds both kinds of quotes, so
// escaping and single-pass filling can be told apart in the results.
const ReportVariables variables{{"Shop Name", "Riverside <Shop>"},
                                {"Cashier name", "{{Shop Name}}"},
                                {"Quote", "O'Brien & \"Sons\" <b>"}};

// The name is put in as given, so a caller whose mark holds special characters has to pass it
// already escaped, as the cases with a tag or an apostrophe in the name do.
QString unknown(const QString& name) {
    return QStringLiteral("<span style=\"color:#c00000;background-color:#ffe4e4\">{{%1}}</span>").arg(name);
}

} // namespace

TEST(ReportTemplate, FillsVariablesAndTheBand) {
    const RecordSet lines = billLines();
    struct Case {
        QString text;
        QString filled;
    };
    const QList<Case> cases{
        {"<b>{{Shop Name}}</b>", "<b>Riverside &lt;Shop&gt;</b>"},
        {"{{ shop name }}|{{Cashier name}}",
         "Riverside &lt;Shop&gt;|{{Shop Name}}"}, // values are not re-read
        {"[{{#Band}}<tr>{{GoodsCode}}:{{GoodsName}}:{{Quantity}}</tr>{{/Band}}]",
         "[<tr>1001:Tea &lt;green&gt; &amp; "
         "&quot;jasmine&quot;:2</tr><tr>1002:牛肉:-1</tr><tr>1003:Salt:1</tr>]"},
        {"{{#Band}}{{Shop Name}};{{/Band}}",
         "Riverside &lt;Shop&gt;;Riverside &lt;Shop&gt;;Riverside &lt;Shop&gt;;"},
        {"{{SUM(Amount)}} {{sum( Quantity )}}", "2.6 2"},
        {"{{GoodsCode}} {{OrderDate}}", "1001 2026-03-05 08:07:09"}, // outside the band: the first row
        {"{{Nope}} {{SUM(Nope)}}", unknown("Nope") + " " + unknown("SUM(Nope)")},
        {"{{<i>x</i>}}", unknown("&lt;i&gt;x&lt;/i&gt;")},
        {"a {{#Band}} b", "a " + unknown("#Band") + " b"}, // a band mark without its partner
        {"<!-- {{Nope}} {{#Band}} -->{{Shop Name}}", "<!-- {{Nope}} {{#Band}} -->Riverside &lt;Shop&gt;"},
        {"{{ not closed", "{{ not closed"},
        // Inside an attribute quoted either way a value cannot end the attribute.
        {"<td title='{{Quote}}'>", "<td title='O&#39;Brien &amp; &quot;Sons&quot; &lt;b&gt;'>"},
        {"<td title=\"{{Quote}}\">", "<td title=\"O&#39;Brien &amp; &quot;Sons&quot; &lt;b&gt;\">"},
        {"{{#Band}}<i title='{{Note}}'>{{/Band}}", "<i title='it&#39;s'><i title=''><i title='&#39;&#39;'>"},
        {"{{it's}}", unknown("it&#39;s")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillReportTemplate(c.text, variables, lines), c.filled) << c.text.toStdString();
    // Text that reads as an ISO date loses its T and its milliseconds, which are cut and not
    // rounded: 55.781 seconds stay 55. A date without a time gets no 00:00:00, negative zero loses
    // its sign and an invalid QVariant gives empty text.
    for (const auto& [value, text] :
         {std::pair{QVariant("2026-12-16T13:35:55.781"), "2026-12-16 13:35:55"},
          std::pair{QVariant("2026-12-16T13:35:55"), "2026-12-16 13:35:55"},
          std::pair{QVariant("2026-12-16"), "2026-12-16"},
          std::pair{QVariant(QDate(2026, 12, 16)), "2026-12-16"}, std::pair{QVariant(-0.0), "0"},
          std::pair{QVariant(87.35), "87.35"}, std::pair{QVariant(7), "7"}, std::pair{QVariant(), ""}})
        EXPECT_EQ(ReportValueText(value), text) << value.toString().toStdString();
    // With columns but no rows the band is repeated zero times and its marks vanish with it,
    // leaving the empty paragraph.
    EXPECT_EQ(FillReportTemplate("<p>{{#Band}}<tr>{{Amount}}</tr>{{/Band}}</p>", variables,
                                 RecordSet(lines.columns())),
              "<p></p>");
}

TEST(ReportTemplate, TheThirteenVariables) {
    TerminalFixture t;
    for (const auto& [key, value] :
         {std::pair{"Header", "Riverside Shop"}, std::pair{"HeaderExplain", "欢迎光临"},
          std::pair{"Footer", "Thank you!"}, std::pair{"FooterExplain", "Keep the receipt"}})
        WriteIniValue(t.ctx->IniFilePath, "Options", key, value);
    // The second, third and fifth values come back as Shop Code, Shop Name and Warehouse name. The
    // first and fourth hold different texts, so a mix-up of the fields would be seen.
    t.ctx->TerminalShop = {"S001", "012", "Riverside", "ST01", "Main store"};
    t.ctx->LoginCashier = {"1111000001", "001", "Solvad"};
    t.ctx->CurrentGuide = {"E101", "101", "Marit"};
    t.ctx->CurrentCard.HolderName = "Wen Li";
    t.ctx->CurrentCard.PointTotal = 1234.5;
    const ReportVariables expected{
        {"Tab title 1", "Riverside Shop"},
        {"Tab title 2", "欢迎光临"},
        {"Tab footnote 1", "Thank you!"},
        {"Tab footnote 2", "Keep the receipt"},
        {"Shop Code", "012"},
        {"Shop Name", "Riverside"},
        {"Warehouse name", "Main store"},
        {"Cashier code", "001"},
        {"Cashier name", "Solvad"},
        {"Guide code", "101"},
        {"Guide name", "Marit"},
        {"Cardholder name", "Wen Li"},
        {"Consumption marks", "1234.5"},
    };
    EXPECT_EQ(SetReportVariables(*t.ctx), expected);
    // The card's points come last in the list, which is what last() relies on; zero points must
    // give 0 and not an empty text.
    t.ctx->CurrentCard.PointTotal = 0;
    EXPECT_EQ(SetReportVariables(*t.ctx).last().second, "0");
}

TEST(ReportTemplate, ShippedWithTheTerminalFolder) {
    TerminalFixture t; // made by init-local
    for (const QString& name : {ReceiptTemplate, BillListTemplate, HandOverTemplate}) {
        const QString text = ReadReportTemplate(*t.ctx, name);
        EXPECT_EQ(text, ShippedReportTemplate(name)) << name.toStdString();
        EXPECT_TRUE(text.contains("{{#Band}}") && text.contains("{{/Band}}")) << name.toStdString();
        EXPECT_TRUE(QFileInfo(t.ctx->SysFilePath(name)).isWritable());
    }
    // Every variable has its place in the receipt.
    for (const auto& [name, value] : ReceiptVariables(*t.ctx, RecordSet()))
        EXPECT_TRUE(ShippedReportTemplate(ReceiptTemplate).contains("{{" + name + "}}"))
            << name.toStdString();

    // A shop's own layout stays when the folder is set up again.
    SaveReportTemplate(t.ctx->SysFilePath(ReceiptTemplate), "<p>our own</p>");
    ASSERT_EQ(InitLocal({t.dir.path(), false, true, {}}), 0);
    EXPECT_EQ(ReadReportTemplate(*t.ctx, ReceiptTemplate), "<p>our own</p>");

    // With the file gone the reading throws instead of falling back to the shipped text, and
    // saving does not create a missing folder.
    QFile::remove(t.ctx->SysFilePath(HandOverTemplate));
    EXPECT_THROW(ReadReportTemplate(*t.ctx, HandOverTemplate), Failure);
    EXPECT_THROW(SaveReportTemplate(t.dir.filePath("no-such-dir/QTOver.html"), "x"), Failure);
}

// After a deduction the lines add up to more than the customer paid: the receipt says both.
TEST(ReportTemplate, TheReceiptShowsTheAmountChargedBesideTheLines) {
    TerminalFixture t;
    RecordSet header{
        {{"RealAmount", QMetaType(QMetaType::Double)}, {"AdjustAmount", QMetaType(QMetaType::Double)}}};
    // The figures fit the sample lines: those sum to 2.6, of which 0.1 is deducted and 2.50
    // charged.
    header.appendRow();
    header.setValue(0, "RealAmount", 2.5);
    header.setValue(0, "AdjustAmount", 0.1);
    const QString receipt = FillReportTemplate(ShippedReportTemplate(ReceiptTemplate),
                                               ReceiptVariables(*t.ctx, header), billLines());
    // The sum of the lines appears without padding as 2.6, whereas the deduction and the amount
    // charged carry two decimals.
    EXPECT_TRUE(receipt.contains("<td align=\"right\">2.6</td>")) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains("Deduction</td><td align=\"right\">0.10</td>")) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains("<b>Amount charged</b></td><td align=\"right\"><b>2.50</b>"))
        << receipt.toStdString();
}
