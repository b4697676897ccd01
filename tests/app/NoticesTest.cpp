/*
 * Checks which notices of the account book a terminal offers and what the window for one of them
 * shows. Every test builds a NoticeBook, which replaces the server's notices with three known
 * rows, and then goes through RecentNotices, the main menu's list or the notice window. The
 * terminal's work mode decides as well: the same rows are offered on the linked net and hidden
 * off-net.
 */
#include "app/Notices.h"
#include "../cards/CardFixture.h"
#include "app/uGG.h"
#include "app/uMain.h"
#include "support/ModalScript.h"
#include "ui/DateField.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

namespace {

// A linked-net terminal whose account book holds notices dated relative to the server's today.
struct NoticeBook : CardFixture {
    NoticeBook() : CardFixture(true) {
        ExecOrThrow(db(Side::Server), "DELETE FROM FZAffiche");
        // The rows stand on both sides of the limit: 15 days back is still listed, 16 is not, and
        // a later date is. The spaces around the first subject tell a trimmed text from a stored
        // one.
        const QList<std::tuple<const char*, const char*, int>> notices{
            {"N15", "  Fifteen days ago  ", -15}, {"N16", "Sixteen days ago", -16}, {"N-1", "Tomorrow", 1}};
        // The offset goes into the SQL text because it sits inside the interval literal: -15 gives
        // interval '-15 day'.
        for (const auto& [no, subject, days] : notices)
            ExecOrThrow(
                db(Side::Server),
                QString("INSERT INTO FZAffiche(AfficheNo, AfficheMan, AfficheSubject, AfficheContent, "
                        "AfficheDate) VALUES(?, 'Head office', ?, 'Line one\nLine two', "
                        "localtimestamp + interval '%1 day')")
                    .arg(days),
                {no, subject});
    }
};

} // namespace

TEST(Notices, FifteenDaysBackAndLaterDatesAreListedTrimmed) {
    REQUIRE_PG();
    NoticeBook t;
    QStringList listed;
    for (const NoticeItem& n : RecentNotices(*t.ctx))
        listed << n.AfficheNo + "=" + n.subject;
    // Sorted so that the order of RecentNotices does not matter; "N-1" comes before "N15" because
    // '-' sorts before '1'.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"N-1=Tomorrow", "N15=Fifteen days ago"}));

    // The rows and the server connection stay, so the empty list comes from the mode alone.
    t.ctx->Mode = WorkMode::OffNet;
    EXPECT_TRUE(RecentNotices(*t.ctx).isEmpty());
}

TEST(Notices, TheMenuListsThemAndAClickOpensOne) {
    REQUIRE_PG();
    NoticeBook t;
    TfrmMain menu(*t.ctx);
    menu.show();
    ASSERT_EQ(menu.ListView2->topLevelItemCount(), 2);
    // An exact match on the first column finds the row only if the subject was trimmed; value(0)
    // gives null when nothing matches.
    QTreeWidgetItem* fifteen = menu.ListView2->findItems("Fifteen days ago", Qt::MatchExactly).value(0);
    ASSERT_NE(fifteen, nullptr);
    EXPECT_EQ(fifteen->text(1), "N15");

    QStringList shown;
    ModalScript script;
    script.on("TfrmGG", [&](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Information");
        // The window shows the subject as stored, with its spaces, unlike the list.
        shown << ModalScript::child<QLineEdit>(d, "suidbAfficheSubject")->text()
              << ModalScript::child<QLineEdit>(d, "suidbeAfficheMan")->text()
              << ModalScript::child<QDateEdit>(d, "dtAfficheDate")->date().toString("yyyy-MM-dd")
              << ModalScript::child<QPlainTextEdit>(d, "suidbAfficheContent")->toPlainText();
        EXPECT_TRUE(ModalScript::child<QLineEdit>(d, "suidbAfficheSubject")->isReadOnly());
        ModalScript::click(d, "suibtClose");
    });
    menu.ListView2->setCurrentItem(fifteen);
    emit menu.ListView2->itemClicked(fifteen, 0);
    EXPECT_TRUE(script.finished());
    // The expected day is computed by the server, as the notice's date was, so this machine's time
    // zone plays no part.
    const QString serverDay =
        RecordSet::Open(t.db(Side::Server),
                        "SELECT to_char(localtimestamp - interval '15 day', 'YYYY-MM-DD')")
            .value(0, 0)
            .toString();
    EXPECT_EQ(shown, (QStringList{"  Fifteen days ago  ", "Head office", serverDay, "Line one\nLine two"}));
}

TEST(Notices, OffNetTheMenuOffersNoneAndAMissingNoticeShowsNoDate) {
    REQUIRE_PG();
    NoticeBook t;
    TfrmMain menu(*t.ctx);
    menu.show();
    ASSERT_EQ(menu.ListView2->topLevelItemCount(), 2);
    t.prompter.answers = {Answer::Yes};
    QTest::keyClick(&menu, Qt::Key_F5); // to off-net
    ASSERT_EQ(t.ctx->Mode, WorkMode::OffNet);
    EXPECT_EQ(menu.ListView2->topLevelItemCount(), 0);

    // A notice gone from the server meanwhile: the window opens with empty fields.
    t.ctx->Mode = WorkMode::LinkedNet;
    // The window looks up the number in strAfficheNo, so that is set before show().
    TfrmGG notice(*t.ctx);
    notice.strAfficheNo = "gone";
    notice.show();
    EXPECT_EQ(notice.dtAfficheDate->text().trimmed(), "");
    EXPECT_EQ(notice.suidbAfficheSubject->text(), "");
}
