/*
 * Opens the terminal's SQLite file under good and bad conditions and checks the result, the
 * message box and the state the file is left in. Each test takes a fresh fixture, spoils the file,
 * its password or its lock, and calls reopen(), which runs OpenLocalDatabase on the fixture's
 * path. No database server is needed.
 */
#include "config/IniFile.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <QFile>
#include <QSqlQuery>

namespace {

const QString connectFailure = "Can not connect with local server!";

// Clears the recorded boxes first, so that a test counts just those of this one attempt.
bool reopen(TerminalFixture& t) {
    t.prompter.shown.clear();
    return OpenLocalDatabase(*t.ctx, t.dbPath());
}

} // namespace

TEST(LocalDatabase, OpensWithTheConfiguredPasswordInDurableWalMode) {
    TerminalFixture t(false, false);
    ASSERT_TRUE(reopen(t));
    QSqlQuery mode = ExecOrThrow(t.ctx->dm.conClient(), "PRAGMA journal_mode");
    mode.next();
    EXPECT_EQ(mode.value(0).toString(), "wal");
    // The journal mode is stored in the file, but synchronous belongs to the connection, so it
    // must be asked on conClient itself. In WAL mode FULL syncs the log at each commit; NORMAL
    // could lose the latest commits in a power cut.
    QSqlQuery sync = ExecOrThrow(t.ctx->dm.conClient(), "PRAGMA synchronous");
    sync.next();
    EXPECT_EQ(sync.value(0).toInt(), 2); // FULL
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(LocalDatabase, WrongPasswordDamagedOrForeignFileIsRefused) {
    TerminalFixture t(false, false);
    WriteIniValue(t.ctx->SysFilePath("Program.ini"), "Program", "LocalDbPassword", "not-the-password");
    // SetHome follows the write so that the context works with the changed Program.ini.
    t.ctx->SetHome(t.dir.path());
    EXPECT_FALSE(reopen(t));
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].text, connectFailure);
    EXPECT_EQ(t.prompter.shown[0].caption, "Error");
    EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Error);
    EXPECT_FALSE(t.ctx->dm.conClient().isOpen());

    // Plain text, one page of zeros, and a correct 16-byte SQLite signature with 7 bytes of
    // garbage behind it. The length 23 is given because the text contains a zero byte, at which a
    // plain C string would end.
    const QList<QByteArray> contents{QByteArray("this is not a database at all"), QByteArray(4096, '\0'),
                                     QByteArray("SQLite format 3\0garbage", 23)};
    for (const QByteArray& bytes : contents) {
        TerminalFixture other(false, false);
        // A log left from the healthy database could otherwise be applied to the bytes written
        // below.
        QFile::remove(other.dbPath() + "-wal");
        QFile::remove(other.dbPath() + "-shm");
        QFile f(other.dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        EXPECT_FALSE(reopen(other));
        EXPECT_EQ(other.prompter.texts(), QStringList{connectFailure});
    }
}

TEST(LocalDatabase, RefusedFileIsLeftUntouched) {
    TerminalFixture t(false, false);
    {
        // A file in rollback-journal mode, as another program may have left it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journal-mode");
        db.setDatabaseName(t.dbPath());
        ASSERT_TRUE(db.open());
        ExecOrThrow(db, "PRAGMA journal_mode=DELETE");
        db.close();
    }
    // The block above has ended, so no QSqlDatabase object still refers to the connection when it
    // is removed, as Qt requires.
    QSqlDatabase::removeDatabase("journal-mode");
    auto bytes = [&] {
        QFile f(t.dbPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray before = bytes();
    // Byte 18 of an SQLite header is 1 for a rollback journal and 2 for WAL. Switching to WAL
    // before the password is checked would therefore change the file and fail the comparison
    // below.
    ASSERT_EQ(before[18], 1); // legacy journal

    WriteIniValue(t.ctx->SysFilePath("Program.ini"), "Program", "LocalDbPassword", "not-the-password");
    t.ctx->SetHome(t.dir.path());
    EXPECT_FALSE(reopen(t));
    EXPECT_EQ(bytes(), before);
    EXPECT_FALSE(QFile::exists(t.dbPath() + "-wal"));
}

// SQLite by default creates a file that is not there, so the absence has to be noticed before
// opening. It gives a hint, not the connect failure.
TEST(LocalDatabase, MissingFileGivesTheHint) {
    TerminalFixture t(false, false);
    QFile::remove(t.dbPath());
    EXPECT_FALSE(reopen(t));
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].text, "Can not find the local database file!");
    EXPECT_EQ(t.prompter.shown[0].caption, "Hint!");
}

TEST(LocalDatabase, LockedFileIsRefusedWithoutHanging) {
    TerminalFixture t(false, false);
    QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
    {
        holder.setDatabaseName(t.dbPath());
        ASSERT_TRUE(holder.open());
        // In WAL mode BEGIN EXCLUSIVE alone still lets others read; the exclusive locking mode
        // keeps them out as well.
        ExecOrThrow(holder, "PRAGMA locking_mode=EXCLUSIVE");
        ExecOrThrow(holder, "BEGIN EXCLUSIVE");
        // Sets the column to itself: a real write that leaves the data as it was.
        ExecOrThrow(holder, "UPDATE QTBill SET BillLine = BillLine");
        EXPECT_FALSE(reopen(t));
        EXPECT_EQ(t.prompter.texts(), QStringList{connectFailure});
        ExecOrThrow(holder, "ROLLBACK");
        holder.close();
    }
    // The variable lives outside the block, so it must let go of the connection before
    // removeDatabase.
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
    // Opening works once the lock is gone, which shows that the lock was the cause of the refusal.
    EXPECT_TRUE(reopen(t));
}
