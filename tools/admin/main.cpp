// tavixpos-admin: sets up a terminal's local database and server account books.
#include "AdminCommands.h"
#include "BillArchive.h"
#include "Import.h"
#include "Simulation.h"
#include "TillList.h"
#include "TillLogins.h"
#include "Watchdog.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <QTextStream>
#include <clocale>

namespace {

// Printed in two places: --help sends it to the standard output, fail() to the standard error
// behind its message. It repeats what the code below decides, such as the watchdog's 60 seconds
// and the operands of each command, so a change to parse() or to the checks in main() has to be
// made here too. The options of simulate stand here although parse() does not know them.
const char* usage =
    "Usage: tavixpos-admin COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  init-local --home DIR [--prefix P] [--demo] [--force]\n"
    "      Create DIR/SysFile with QTSet.ini, Program.ini and a new local database Tavix.db.\n"
    "      --prefix the terminal's part of its bill and shift numbers (XS<P>…, JB<P>…): one to six\n"
    "              letters or digits, different for every terminal of a shop; random when left out\n"
    "      --demo  also load the demonstration shop and register the terminal to it\n"
    "      --force replace an existing local database\n"
    "  init-server --pg CONNINFO --book NAME [--pos] [--demo]\n"
    "      Create msdb with AccountInfo when missing, create the account book NAME and register it, all\n"
    "      or nothing: a failed run removes what it made, and a run on a database an earlier one left\n"
    "      empty finishes it. The login needs CREATEDB and CREATEROLE (or is a superuser).\n"
    "      CONNINFO is a libpq string, e.g. \"host=127.0.0.1 port=5432 user=sa password=secret\";\n"
    "      sslmode and sslrootcert in it set the encryption of the tool's connections.\n"
    "      --pos   mark NAME as the account book the tills use\n"
    "      --demo  load the demonstration data into it\n"
    "  upgrade-server --pg CONNINFO --book NAME [--yes] [--maintenance]\n"
    "      Apply every schema step the account book NAME lacks, in order; run again, it does nothing.\n"
    "      Upgrade the book before its tills. Tills go on saving while it runs: indexes are built\n"
    "      concurrently, and a cut run carries on where it stopped. Connect to the server itself,\n"
    "      not through pgbouncer. Before a step older tills cannot follow it names the tills that\n"
    "      still run an older version and stops; --yes goes on all the same. A step that must\n"
    "      rewrite a table the tills write stops the upgrade; --maintenance (with the tills\n"
    "      stopped) runs it.\n"
    "  tills --pg CONNINFO --book NAME [--sort COLUMN] [--csv]\n"
    "      List the tills that have reported to the book (at each linked-net start, upload and\n"
    "      hand-over): terminal, shop, login, version, schema it needs, event, when seen, bills and\n"
    "      shift records waiting for the upload, and notes (not seen for a day, refused now or after\n"
    "      the upgrade). COLUMN: terminal, shop (default), login, version, seen, bills, shifts.\n"
    "  archive --pg CONNINFO --book NAME --before YYYY-MM [--to ARCHIVE_BOOK]\n"
    "      Move the bills, their lines and the shift records of every month before YYYY-MM (this\n"
    "      month at the latest) to the archive book (NAME_archive on the same server unless --to names\n"
    "      another; made when missing), a few thousand rows per short transaction while tills go on\n"
    "      saving: each batch is copied, checked by its counts and sums in both books and only then\n"
    "      deleted from the book. The book records the months; the bill list says when its days reach\n"
    "      into one. Run again after a cut, it finishes the month.\n"
    "  restore --pg CONNINFO --book NAME --month YYYY-MM\n"
    "      Bring an archived month back from the archive book it went to, the same way.\n"
    "  add-till-login --pg CONNINFO --book NAME --shop SHOPNO LOGIN PASSWORD\n"
    "      Make a login for one till of the shop SHOPNO in the role NAME_till of the account book\n"
    "      (run upgrade-server or init-server first): it may do what a till does and nothing more,\n"
    "      for that shop only. The first terminal that claims its bill prefix with it holds it for\n"
    "      good. An existing till login gets the new password (and the shop, when it holds no\n"
    "      terminal yet). A PASSWORD of - is read from the standard input.\n"
    "  release-till-login --pg CONNINFO --book NAME LOGIN\n"
    "      Free the till login from the terminal that holds it (a till replaced): the next terminal\n"
    "      that claims its prefix with it holds it.\n"
    "  watchdog --pg CONNINFO --book NAME [--idle SECONDS]\n"
    "      End the sessions of the book's till logins that have been idle inside a transaction for\n"
    "      longer than SECONDS (60), and say which; head office's sessions and sessions outside a\n"
    "      transaction are left alone. For a book whose tills connect without a pooler: run it every\n"
    "      minute (cron or a systemd timer, see the README) as a superuser or a login granted\n"
    "      pg_signal_backend and pg_read_all_stats.\n"
    "  set-server --home DIR --pg CONNINFO\n"
    "      Point the terminal in DIR at the server of CONNINFO (ServerName, DBAName and the scrambled\n"
    "      DBAPSW of QTSet.ini).\n"
    "  check-server --home DIR\n"
    "      Connect as the terminal in DIR would (QTSet.ini's server and login, Program.ini's\n"
    "      ServerSslMode and ServerSslRootCert, msdb to the tills' account book) and print what was\n"
    "      found, one \"key: value\" line each: server, connected, tls, certificate, verified, account\n"
    "      book, role, superuser, till login. Exits 1 when the terminal could not work linked-net with\n"
    "      it, or when its login is no till login (a superuser, the book's owner, or no member of the\n"
    "      book's till role).\n"
    "  set-password (--home DIR | --pg CONNINFO --book NAME) CASHIER_CODE PASSWORD\n"
    "      Store a new password (as an Argon2id hash) for the cashier with that code.\n"
    "  set-card-password (--home DIR | --pg CONNINFO --book NAME) CARD_CODE PASSWORD\n"
    "      The same for the member card with that code (an empty PASSWORD: the card needs none).\n"
    "  import --pg CONNINFO --book NAME TABLE FILE.csv\n"
    "      Bring the chain's master data of one table from a UTF-8 CSV file into the account book:\n"
    "      JBStore, QTShop, QTShopTem, JBEmployee, QTCashier, QTCashierRight, JBGoodsType, JBGoods\n"
    "      (the promotion columns too), JBGoodsBarCode, QTCards, QTCardDiscount, QTVoucher or\n"
    "      CKCurrStore. The header row names the columns, any of the table's in any order, the key\n"
    "      among them; rows are matched by the key, so the same file again changes nothing. All of\n"
    "      the file is stored in one transaction, or nothing when a row does not fit (each such row\n"
    "      is reported as FILE:LINE: COLUMN: why). Passwords are stored as Argon2id hashes; a new\n"
    "      card's balance is booked as head office's opening top-up. Load the tables in the order\n"
    "      above: a row may name only rows the book holds.\n"
    "  simulate --pg CONNINFO --book NAME [--tills N] [--seconds S] [--bill-every SECONDS]\n"
    "           [--start-within SECONDS] [--download-from CONNINFO] [--pooled] [--goods G]\n"
    "           [--stall SECONDS [--stall-card shared|own]] [--outage SECONDS]\n"
    "           [--failover-at SECONDS --failover-command CMD] [--count-round-trips]\n"
    "      Run N tills (100) on the account book NAME (made with init-server --pos --demo), each a\n"
    "      terminal of its own on a thread: all start linked-net within --start-within seconds (60)\n"
    "      through a till login made for the run, each downloading what changed, then each rings up a\n"
    "      bill every --bill-every seconds (10) for S seconds (60): 3-8 different goods of G (1000)\n"
    "      through the server's goods search, some on a dated or a quantity promotion, some by a pack\n"
    "      bar code, a returned line on 5 % of the bills and 1 % returned whole, paid as the payment\n"
    "      dialog does (the server's time, then the save, both timed) in cash, by its own stored-value\n"
    "      card (10 %), by one card all tills share (1 %) or with a voucher (2 %); each bill carries a\n"
    "      token of its own in its memo. --download-from a standby the downloads read; --pooled when\n"
    "      CONNINFO is a pgbouncer in transaction pooling; --stall holds rows of a card, a goods and a\n"
    "      voucher no bill uses in an open transaction for that long a third into the run, or with\n"
    "      --stall-card the shared card's row or the own cards of ten tills (a bill refused on a held\n"
    "      card is paid in cash); --outage keeps the bills off-net that long half-way and then uploads\n"
    "      them all at once; --failover-at runs CMD (a shell command that ends the primary and promotes\n"
    "      the standby; give CONNINFO both hosts) that many seconds into the day, and the tills meet it\n"
    "      as the sale screen does; --count-round-trips puts a counting proxy in front of each till's\n"
    "      server. It checks that no bill was lost or doubled (by number and by token, on the server\n"
    "      that takes writes at the end) and every card's balance is exact, and prints key=value\n"
    "      figures on its last line. Exits 1 when a check failed, a till could not start or CMD failed.\n"
    "\n"
    "  --help  show this text\n";

// The command line sorted out, before the command is looked at: parse() fills the fields without
// asking which options the command takes, and main() then tests those it needs. An option the
// command has no use for is read and left unused, as --demo with tills.
struct Arguments {
    QStringList positional;
    // An empty string stands for an option not given, so --book "" counts as no --book at all. The
    // values are kept as typed; --idle, --before and --month become a number or a date only in
    // main().
    QString home, pg, book, prefix, shop, sort, idle, before, to, month;
    bool demo = false, force = false, pos = false, help = false, yes = false, maintenance = false,
         csv = false;
    // Empty while all is well. A later mistake overwrites an earlier one, so the last one found is
    // the one told.
    QString error;
};

// Walks the arguments once, from 1 because 0 is the program's own name. Options may stand before,
// between or after the operands: "--pg X set-password --book B 7 new" gives pg X, book B and the
// positional words set-password, 7 and new. A mistake does not end the walk, so a --help further
// on is still seen.
Arguments parse(const QStringList& args) {
    Arguments a;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Moves the loop's own i on, so that the value is not read again as an option or an
        // operand; arg still refers to the option's name, which the message needs. At the end of
        // the list the target stays as it was: "tills --pg" leaves pg empty and sets the error
        // "--pg needs a value".
        auto value = [&](QString& target) {
            if (i + 1 >= args.size())
                a.error = arg + QStringLiteral(" needs a value");
            else
                target = args[++i];
        };
        // The test for a leading "--" must follow the known options, or it would refuse them as
        // well. What is left is an operand, a lone "-" included, which add-till-login takes as the
        // sign to read the password from the standard input.
        if (arg == QLatin1String("--home"))
            value(a.home);
        else if (arg == QLatin1String("--pg"))
            value(a.pg);
        else if (arg == QLatin1String("--book"))
            value(a.book);
        else if (arg == QLatin1String("--prefix"))
            value(a.prefix);
        else if (arg == QLatin1String("--shop"))
            value(a.shop);
        else if (arg == QLatin1String("--sort"))
            value(a.sort);
        else if (arg == QLatin1String("--before"))
            value(a.before);
        else if (arg == QLatin1String("--to"))
            value(a.to);
        else if (arg == QLatin1String("--month"))
            value(a.month);
        else if (arg == QLatin1String("--yes"))
            a.yes = true;
        else if (arg == QLatin1String("--maintenance"))
            a.maintenance = true;
        else if (arg == QLatin1String("--csv"))
            a.csv = true;
        else if (arg == QLatin1String("--idle"))
            value(a.idle);
        else if (arg == QLatin1String("--demo"))
            a.demo = true;
        else if (arg == QLatin1String("--force"))
            a.force = true;
        else if (arg == QLatin1String("--pos"))
            a.pos = true;
        else if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            a.help = true;
        else if (arg.startsWith(QLatin1String("--")))
            a.error = QStringLiteral("unknown option ") + arg;
        else
            a.positional << arg;
    }
    return a;
}

// The first day of a month typed as YYYY-MM; a null date for anything else.
QDate monthOf(const QString& typed) {
    // The day is added to make a full ISO date: "2024-03" becomes 2024-03-01. The length test
    // turns away "2024-3", and the calendar turns away "2024-13", which has the right length but
    // names no month.
    return typed.size() == 7 ? QDate::fromString(typed + QStringLiteral("-01"), Qt::ISODate) : QDate();
}

// For a command line that cannot be run, not for a command that failed: the code 2 lets a script
// tell it from the 1 that Watchdog() returns for a failed pass. It only returns the code, so the
// caller has to return it in turn.
int fail(const QString& message) {
    QTextStream(stderr) << "tavixpos-admin: " << message << "\n\n" << usage;
    return 2;
}

} // namespace

// Hands over to the function behind the command and returns its result as the exit code. Each
// branch first checks that the options it needs are there and that the number of operands fits, so
// no command starts its work before these checks have passed.
int main(int argc, char** argv) {
    // Comes before the locale is set, because on Unix Qt's constructor takes over the locale of
    // the environment and would undo the "C" for messages.
    QCoreApplication app(argc, argv);
    // The server's messages in English, as the terminal reads them (a TLS failure is told by its text).
    std::setlocale(LC_MESSAGES, "C");
    // The simulator's options are its own.
    if (app.arguments().size() > 1 && app.arguments()[1] == QLatin1String("simulate"))
        return Simulate(app.arguments().mid(2));
    // Reached when the first argument is not simulate, so that command has to come first: in "--pg
    // X simulate --tills 5" parse() refuses --tills, and "--pg X simulate" ends as an unknown
    // command.
    const Arguments a = parse(app.arguments());
    // Tested before the error, so "tills --bogus --help" shows the text and returns 0 instead of
    // complaining about --bogus.
    if (a.help) {
        QTextStream(stdout) << usage;
        return 0;
    }
    if (!a.error.isEmpty())
        return fail(a.error);
    // Options alone choose nothing to run; the test also guards first() below, which may not be
    // called on an empty list.
    if (a.positional.isEmpty())
        return fail(QStringLiteral("no command given"));
    const QString command = a.positional.first();
    // The operands. Their number is compared with what the command takes, so a stray word stops it
    // instead of being passed over: "init-local shop1 --home D" is refused.
    const QStringList rest = a.positional.mid(1);

    if (command == QLatin1String("init-local")) {
        if (a.home.isEmpty() || !rest.isEmpty())
            return fail(QStringLiteral("init-local needs --home DIR"));
        // The fields are filled by position, and demo and force are both bool, so swapping them
        // would compile and turn a --demo into a --force. Without --prefix an empty prefix is
        // passed on.
        return InitLocal({a.home, a.demo, a.force, a.prefix});
    }
    if (command == QLatin1String("init-server")) {
        if (a.pg.isEmpty() || a.book.isEmpty() || !rest.isEmpty())
            return fail(QStringLiteral("init-server needs --pg CONNINFO and --book NAME"));
        // Here too the order carries the meaning: pos comes before demo, and the compiler cannot
        // tell the two apart.
        return InitServer({ServerConnInfo::Parse(a.pg), a.book, a.pos, a.demo});
    }
    if (command == QLatin1String("upgrade-server")) {
        if (a.pg.isEmpty() || a.book.isEmpty() || !rest.isEmpty())
            return fail(QStringLiteral("upgrade-server needs --pg CONNINFO and --book NAME"));
        return UpgradeServer(ServerConnInfo::Parse(a.pg), a.book, a.yes, a.maintenance);
    }
    if (command == QLatin1String("archive")) {
        if (a.pg.isEmpty() || a.book.isEmpty() || a.before.isEmpty() || !rest.isEmpty())
            return fail(QStringLiteral("archive needs --pg CONNINFO, --book NAME and --before YYYY-MM"));
        // --to is not asked for: without it an empty name goes on, for the default the help text
        // gives. A --before that monthOf() cannot read goes on as a null date; only a missing one
        // is refused above.
        return ArchiveBills(ServerConnInfo::Parse(a.pg), a.book, monthOf(a.before), a.to);
    }
    if (command == QLatin1String("restore")) {
        if (a.pg.isEmpty() || a.book.isEmpty() || a.month.isEmpty() || !rest.isEmpty())
            return fail(QStringLiteral("restore needs --pg CONNINFO, --book NAME and --month YYYY-MM"));
        return RestoreBills(ServerConnInfo::Parse(a.pg), a.book, monthOf(a.month));
    }
    if (command == QLatin1String("tills")) {
        if (a.pg.isEmpty() || a.book.isEmpty() || !rest.isEmpty())
            return fail(QStringLiteral("tills needs --pg CONNINFO and --book NAME"));
        return ListTills(ServerConnInfo::Parse(a.pg), a.book, a.sort, a.csv);
    }
    if (command == QLatin1String("add-till-login")) {
        // The shop is required even when the login exists already and is only to get a new
        // password.
        if (a.pg.isEmpty() || a.book.isEmpty() || a.shop.isEmpty() || rest.size() != 2)
            return fail(QStringLiteral(
                "add-till-login needs --pg CONNINFO, --book NAME, --shop SHOPNO, LOGIN and PASSWORD"));
        // "-" reads the password from the standard input, out of the process list and history.
        const QString password = rest[1] == QLatin1String("-") ? QTextStream(stdin).readLine() : rest[1];
        return AddTillLogin(ServerConnInfo::Parse(a.pg), a.book, a.shop, rest[0], password);
    }
    if (command == QLatin1String("release-till-login")) {
        if (a.pg.isEmpty() || a.book.isEmpty() || rest.size() != 1)
            return fail(QStringLiteral("release-till-login needs --pg CONNINFO, --book NAME and LOGIN"));
        return ReleaseTillLogin(ServerConnInfo::Parse(a.pg), a.book, rest[0]);
    }
    if (command == QLatin1String("watchdog")) {
        // Starts as true because toInt() sets it only when --idle was given; otherwise the default
        // of 60 would be refused below.
        bool number = true;
        // "90" gives 90; "1m" is no number and is refused here with the usage and code 2. "0" is a
        // number and gets through, but Watchdog() turns it away with code 1, as it wants one
        // second or more.
        const int idle = a.idle.isEmpty() ? 60 : a.idle.toInt(&number);
        if (a.pg.isEmpty() || a.book.isEmpty() || !rest.isEmpty() || !number)
            return fail(
                QStringLiteral("watchdog needs --pg CONNINFO and --book NAME, and --idle takes seconds"));
        return Watchdog(ServerConnInfo::Parse(a.pg), a.book, idle);
    }
    if (command == QLatin1String("import")) {
        if (a.pg.isEmpty() || a.book.isEmpty() || rest.size() != 2)
            return fail(QStringLiteral("import needs --pg CONNINFO, --book NAME, TABLE and FILE"));
        return ImportCsv(ServerConnInfo::Parse(a.pg), a.book, rest[0], rest[1]);
    }
    if (command == QLatin1String("set-server")) {
        // Needs both, unlike the password commands, where they are two different targets: --home
        // says which terminal to change, --pg what to write into it.
        if (a.home.isEmpty() || a.pg.isEmpty() || !rest.isEmpty())
            return fail(QStringLiteral("set-server needs --home DIR and --pg CONNINFO"));
        return SetServer(a.home, ServerConnInfo::Parse(a.pg));
    }
    if (command == QLatin1String("check-server")) {
        // A --pg is refused rather than ignored: the server checked is the one in the terminal's
        // own settings, and the result would otherwise seem to speak for the server typed.
        if (a.home.isEmpty() || !a.pg.isEmpty() || !rest.isEmpty())
            return fail(QStringLiteral("check-server needs --home DIR"));
        return CheckServer(a.home);
    }
    if (command == QLatin1String("set-password") || command == QLatin1String("set-card-password")) {
        const bool card = command == QLatin1String("set-card-password");
        const PasswordKind kind = card ? PasswordKind::Card : PasswordKind::Cashier;
        // An empty password still counts as an operand, so set-card-password 7 "" has its two and
        // goes through.
        if (rest.size() != 2)
            return fail(command + (card ? QStringLiteral(" needs CARD_CODE and PASSWORD")
                                        : QStringLiteral(" needs CASHIER_CODE and PASSWORD")));
        // The target must be clear: --home without --pg means the terminal's local database, --pg
        // with --book and without --home the account book. --home together with --pg fits neither
        // test, nor does --pg without --book, so both end in the message below and no password is
        // stored.
        if (!a.home.isEmpty() && a.pg.isEmpty())
            return SetLocalPassword(a.home, kind, rest[0], rest[1]);
        if (a.home.isEmpty() && !a.pg.isEmpty() && !a.book.isEmpty())
            return SetServerPassword(ServerConnInfo::Parse(a.pg), a.book, kind, rest[0], rest[1]);
        return fail(command + QStringLiteral(" needs either --home DIR or --pg CONNINFO --book NAME"));
    }
    // Reached only when no name matched, as every branch above returns.
    return fail(QStringLiteral("unknown command ") + command);
}
