/*
 * Drives the key-settings dialog with simulated key presses and button clicks, then compares what
 * its grid shows with what the local FuncKeySet table holds. FunKeyDialog owns the terminal and
 * the dialog, and storedKeys turns the table into a map that tests take before and after an
 * action. An edit lives only in the grid until suibtSave is clicked, so a test prepares the table,
 * opens the dialog, presses keys, and then saves or leaves. One test reaches the dialog through
 * the sale screen instead, with the answers scripted beforehand.
 */
#include "SaleScreenFixture.h"
#include "data/Sql.h"
#include "sale/uFunKeySet.h"
#include "support/Fixtures.h"
#include "support/ModalScript.h"
#include "ui/DbGrid.h"

#include <QApplication>
#include <QMap>
#include <QPushButton>
#include <QTest>

namespace {

using Keys = QMap<QString, QString>; // function -> custom key

// The custom keys as the local table holds them.
Keys storedKeys(const QSqlDatabase& db, const QString& table = "FuncKeySet") {
    // The map is keyed by function name, so rows repeating a name collapse into the last one read;
    // the test with repeated names reads its rows itself.
    Keys keys;
    // A table name cannot be bound as a parameter, so it is put into the text; the failing-save
    // test passes the renamed table here. IFNULL makes NULL and '' compare equal in every
    // expectation.
    const RecordSet rows =
        RecordSet::Open(db, QStringLiteral("SELECT FunName, IFNULL(NewKeyString, '') FROM %1").arg(table));
    for (int r = 0; r < rows.rowCount(); ++r)
        keys.insert(rows.value(r, 0).toString(), rows.value(r, 1).toString());
    return keys;
}

// The default modifier lets a case list name a bare key, as in {Qt::Key_F5}.
struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The dialog of the demonstration terminal, shown and active; keys go to whatever has the focus.
struct FunKeyDialog : TerminalFixture {
    TfrmFunKeySet dialog;

    // The base is constructed first, so ctx exists when the dialog takes it, and the dialog is
    // destroyed before the terminal it refers to.
    FunKeyDialog() : TerminalFixture(true), dialog(*ctx) {}
    void open() {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
    }
    // Falls back to the dialog itself when no child has the focus, so a key press still has a
    // receiver.
    QWidget* focused() { return dialog.focusWidget() ? dialog.focusWidget() : &dialog; }
    void press(Press p) { QTest::keyClick(focused(), p.key, p.modifiers); }
    void click(const char* button) { ModalScript::click(&dialog, button); }
    QSqlDatabase db() const { return ctx->dm.conClient(); }
    QString shown(int row) const { return dialog.DBGrid1->model()->index(row, 2).data().toString(); }
    // Column 4 holds the function name. It is read from the model, so it works whether or not the
    // grid displays that column.
    QString function(int row) const { return dialog.DBGrid1->model()->index(row, 4).data().toString(); }
    int currentRow() const { return dialog.DBGrid1->currentIndex().row(); }
};

} // namespace

TEST(FunKeySetDialog, ShowsTheFunctionsWithTheirKeys) {
    FunKeyDialog t;
    t.open();
    EXPECT_EQ(t.dialog.windowTitle(), "自定义按键");
    auto* model = t.dialog.DBGrid1->model();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        if (!t.dialog.DBGrid1->isColumnHidden(c))
            titles << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"功能描述", "默认键", "自定义键", "备注"}));
    // Comparing with the map's size works because each function name occurs once in the
    // demonstration table.
    EXPECT_EQ(model->rowCount(), storedKeys(t.db()).size());
    EXPECT_EQ(model->index(0, 1).data().toString(), "F1");
    EXPECT_EQ(t.function(0), "Help");
    EXPECT_EQ(QApplication::focusWidget(), t.dialog.DBGrid1);
}

TEST(FunKeySetDialog, AKeyPressedOnARowBecomesItsCustomKeyOnceConfirmed) {
    struct Case {
        QList<Press> keys;
        QString name;
    };
    // Case i is played on row i. A modifier pressed alone counts as a key, and a digit with Ctrl
    // is recorded by its shifted character: Ctrl with 1 gives "Ctrl+!".
    const QList<Case> cases{
        {{{Qt::Key_F5}}, "F5"},
        {{{Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier}}, "Ctrl+Alt+F5"},
        {{{Qt::Key_Shift}}, "Shift"},
        {{{Qt::Key_Control}}, "Ctrl"},
        {{{Qt::Key_A}}, "a"},
        {{{Qt::Key_A, Qt::ShiftModifier}}, "Shift+A"},
        {{{Qt::Key_1, Qt::ControlModifier}}, "Ctrl+!"},
        {{{Qt::Key_1}}, "1"},
        {{{Qt::Key_1, Qt::KeypadModifier}}, "1"},
        {{{Qt::Key_Exclam, Qt::ShiftModifier}}, "Shift+!"}, // Shift+1 as Qt reports it
        {{{Qt::Key_F2}, {Qt::Key_F3}}, "F3"},               // the last key wins
    };
    FunKeyDialog t;
    const Keys before = storedKeys(t.db());
    t.open();
    // Starts from the stored keys, so functions whose rows get no key must come through the save
    // unchanged.
    Keys expected = before;
    for (int i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(t.currentRow(), i);
        for (const Press& p : cases[i].keys)
            t.press(p);
        EXPECT_EQ(t.shown(i), cases[i].name) << "row " << i;
        // Captured, not typed: no cell editor took the focus, the cursor stayed on the row.
        EXPECT_EQ(QApplication::focusWidget(), t.dialog.DBGrid1) << "row " << i;
        EXPECT_EQ(t.currentRow(), i);
        expected[t.function(i)] = cases[i].name;
        // Moves to the row of the next case; the assertion at the top of the loop stops the test
        // if the cursor went elsewhere.
        t.press({Qt::Key_Down});
    }
    // Row 11 follows the 11 cases. It shows no key, so the last Down only moved the cursor and was
    // not recorded.
    EXPECT_EQ(t.shown(cases.size()), "");
    EXPECT_EQ(storedKeys(t.db()), before); // nothing written before 确定
    t.click("suibtSave");
    EXPECT_EQ(t.prompter.texts(), QStringList{"保存成功！"});
    EXPECT_TRUE(t.dialog.isVisible());
    EXPECT_EQ(storedKeys(t.db()), expected);
}

TEST(FunKeySetDialog, EnterArrowsAndEscAreNotRecordedAndEscDropsTheEdits) {
    FunKeyDialog t;
    const Keys before = storedKeys(t.db());
    t.open();
    // A real key goes in first, so that any of the following keys, if recorded, would replace "F9"
    // visibly.
    t.press({Qt::Key_F9});
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left, Qt::Key_Right})
        t.press({key});
    // Down and Up leave the row and return to it: the pending F9 must survive the move, and row 1
    // must not pick up either arrow.
    t.press({Qt::Key_Down});
    t.press({Qt::Key_Up});
    EXPECT_EQ(t.currentRow(), 0);
    EXPECT_EQ(t.shown(0), "F9");
    EXPECT_EQ(t.shown(1), "");
    t.press({Qt::Key_Escape});
    EXPECT_FALSE(t.dialog.isVisible());
    EXPECT_EQ(storedKeys(t.db()), before);
    t.open(); // shown again: read afresh, the dropped edit is gone
    EXPECT_EQ(t.shown(0), "");
}

// Both cases press suibtDefault, which empties the grid cells at once. Cancelling then closes the
// dialog with the table untouched, while saving empties every stored key and leaves the dialog
// open.
TEST(FunKeySetDialog, RestoringTheDefaultsTakesEffectOnlyWithOk) {
    struct Case {
        const char* button;
        bool emptied, open;
        QStringList texts;
    };
    const QList<Case> cases{
        {"suibtCancel", false, false, {}},
        {"suibtSave", true, true, {"保存成功！"}},
    };
    for (const Case& c : cases) {
        FunKeyDialog t;
        // Gives every row a custom key derived from its default, so F1 becomes "Ctrl+F1" and there
        // is something to clear.
        ExecOrThrow(t.db(), "UPDATE FuncKeySet SET NewKeyString = 'Ctrl+' || KeyString");
        // One row is NULL instead, so restoring also meets a function that had no custom key.
        ExecOrThrow(t.db(), "UPDATE FuncKeySet SET NewKeyString = NULL WHERE FunName = 'Exit'");
        const Keys before = storedKeys(t.db());
        t.open();
        ASSERT_EQ(t.shown(0), "Ctrl+F1");
        t.click("suibtDefault");
        for (int row = 0; row < t.dialog.DBGrid1->model()->rowCount(); ++row)
            EXPECT_EQ(t.shown(row), "") << c.button << " row " << row;
        t.click(c.button);
        Keys expected = before;
        // Empty strings are enough here, because storedKeys reports NULL and '' alike.
        if (c.emptied)
            for (QString& key : expected)
                key.clear();
        EXPECT_EQ(storedKeys(t.db()), expected) << c.button;
        EXPECT_EQ(t.dialog.isVisible(), c.open) << c.button;
        EXPECT_EQ(t.prompter.texts(), c.texts) << c.button;
    }
}

TEST(FunKeySetDialog, AFailingSaveWritesNothingAndKeepsTheDialogAndItsEditsOpen) {
    struct Case {
        const char* what;
        const char* sabotage; // run behind the dialog, after the edits
        const char* table;    // where the keys are then
        const char* repair;   // after which the same edits save; null when they cannot
        QString guideKeyAfter;
    };
    // Each case hits the save differently. The trigger refuses only the second row, so the first
    // row's update must be undone with it. A changed stored value counts as a conflict and is not
    // overwritten, and repeating the save would not help, hence no repair. The renamed table makes
    // the whole save fail.
    const QList<Case> cases{
        {"the second row's update is refused",
         "CREATE TRIGGER NoGuideKey BEFORE UPDATE ON FuncKeySet WHEN NEW.FunName = 'ShoppingGuide' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
         "FuncKeySet", "DROP TRIGGER NoGuideKey", ""},
        {"another program changed the second row",
         "UPDATE FuncKeySet SET NewKeyString = 'F12' WHERE FunName = "
         "'ShoppingGuide'",
         "FuncKeySet", nullptr, "F12"},
        {"the table is gone", "ALTER TABLE FuncKeySet RENAME TO FuncKeySetAway", "FuncKeySetAway",
         "ALTER TABLE FuncKeySetAway RENAME TO FuncKeySet", ""},
    };
    for (const Case& c : cases) {
        FunKeyDialog t;
        t.open();
        ASSERT_EQ(t.function(0), "Help");
        ASSERT_EQ(t.function(1), "ShoppingGuide");
        t.press({Qt::Key_F5, Qt::ControlModifier});
        t.press({Qt::Key_Down});
        t.press({Qt::Key_F6, Qt::ControlModifier});
        // Runs after the edits and before the save, so the dialog has already read the old values.
        ExecOrThrow(t.db(), c.sabotage);
        // Taken after the sabotage, so it includes the other program's F12; the failed save must
        // leave exactly this state.
        Keys expected = storedKeys(t.db(), c.table);
        t.click("suibtSave");
        EXPECT_EQ(t.prompter.texts(), QStringList{"保存失败！"}) << c.what;
        EXPECT_TRUE(t.dialog.isVisible()) << c.what;
        EXPECT_EQ(storedKeys(t.db(), c.table), expected) << c.what;
        EXPECT_EQ(expected.value("Help"), "") << c.what;
        EXPECT_EQ(expected.value("ShoppingGuide"), c.guideKeyAfter) << c.what;
        EXPECT_EQ(t.shown(0), "Ctrl+F5") << c.what;
        EXPECT_EQ(t.shown(1), "Ctrl+F6") << c.what;
        if (!c.repair)
            continue;
        ExecOrThrow(t.db(), c.repair);
        // Drops the failure message, so the next check sees only the result of the second save.
        t.prompter.shown.clear();
        t.click("suibtSave");
        EXPECT_EQ(t.prompter.texts(), QStringList{"保存成功！"}) << c.what;
        // The edits were not typed again: the second save writes what the grid still held after
        // the failure.
        expected = storedKeys(t.db());
        EXPECT_EQ(expected.value("Help"), "Ctrl+F5") << c.what;
        EXPECT_EQ(expected.value("ShoppingGuide"), "Ctrl+F6") << c.what;
    }
}

TEST(FunKeySetDialog, CtrlJOnTheSaleScreenOpensIt) {
    SaleScreenFixture t;
    ModalScript script;
    // The answers are registered before the key press, because the dialog has opened and closed by
    // the time that press returns. Escape is needed at the end since a successful save leaves the
    // dialog open.
    script.on("TfrmFunKeySet", [](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "自定义按键");
        ModalScript::key(d, Qt::Key_F5, Qt::ShiftModifier);
        ModalScript::click(d, "suibtSave");
        ModalScript::key(d, Qt::Key_Escape);
    });
    t.press(Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(script.unexpected.isEmpty());
    EXPECT_EQ(t.hints(), QStringList{"保存成功！"});
    EXPECT_EQ(storedKeys(t.ctx->dm.conClient()).value("Help"), "Shift+F5");
    EXPECT_EQ(t.screen->focusWidget(), t.screen->suiEdtGoods); // the sale goes on where it was
}

TEST(FunKeySetDialog, EachRowIsSavedAsItselfEvenWhenNamesRepeat) {
    FunKeyDialog t;
    // A second row of the same function, as a table supplied from elsewhere may hold.
    ExecOrThrow(t.db(), "INSERT INTO FuncKeySet(FunName, FuncMemo, KeyString, NewKeyString, Memo) "
                        "VALUES('Help', 'Help again', 'F1', '', '')");
    // Opened after the insert, so both Help rows are in the grid.
    t.open();
    t.press({Qt::Key_F5}); // on the first row
    t.click("suibtSave");
    // Read by rowid, which puts the original row before the added one. An update matched on the
    // function name alone would have given both rows "F5".
    const RecordSet rows = RecordSet::Open(
        t.db(), "SELECT IFNULL(NewKeyString, '') FROM FuncKeySet WHERE FunName = 'Help' ORDER BY rowid");
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.value(0, 0).toString(), "F5");
    EXPECT_EQ(rows.value(1, 0).toString(), "");
    EXPECT_EQ(t.prompter.texts(), QStringList{"保存成功！"});
}

TEST(FunKeySetDialog, NothingReadIsNothingSaved) {
    // The table is away only while the dialog opens. It is back before the save, so the failure
    // comes from having read no rows and not from a missing table.
    FunKeyDialog t;
    ExecOrThrow(t.db(), "ALTER TABLE FuncKeySet RENAME TO FuncKeySetAway");
    t.open();
    ExecOrThrow(t.db(), "ALTER TABLE FuncKeySetAway RENAME TO FuncKeySet");
    // Discards whatever the opening reported, leaving only the save's own message to check.
    t.prompter.shown.clear();
    t.click("suibtSave");
    EXPECT_EQ(t.prompter.texts(), QStringList{"保存失败！"});
}
