/*
 * Drives the shared dialog base, the grid and the input dialog with synthesised key presses and
 * checks focus, results and model contents. Form shows a dialog with a fixed focus order and a
 * three-row record set behind its grid, so a test can press a key on the focused control and then
 * ask where the focus went. The input dialog runs modally instead: a script registered before
 * exec() types inside its event loop, and the outcome is checked once exec() has returned.
 */
#include "support/Fixtures.h"
#include "support/ModalScript.h"
#include "ui/DbGrid.h"
#include "ui/uRoot.h"
#include "ui/uRootInput.h"
#include <QShowEvent>
#include <QSpontaneKeyEvent>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// A dialog with the controls the shared key handling treats differently.
struct Form {
    // Declared before the controls because their initialisers pass its address as parent. As
    // children they belong to it and are deleted with it.
    TfrmRootDialog dialog;
    // Qt's default tab order is the order of creation, so the order of these initialisers decides
    // which field follows which.
    QLineEdit* first = new QLineEdit(&dialog);
    QPlainTextEdit* memo = new QPlainTextEdit(&dialog);
    QComboBox* combo = new QComboBox(&dialog);
    DbGrid* grid = new DbGrid(&dialog);
    QLineEdit* last = new QLineEdit(&dialog);
    RecordSet rows{{{"Code", QMetaType(QMetaType::QString)}, {"Amount", QMetaType(QMetaType::Double)}}};

    Form() {
        auto* layout = new QVBoxLayout(&dialog);
        for (QWidget* w : QList<QWidget*>{first, memo, combo, grid, last})
            layout->addWidget(w);
        combo->addItems({"one", "two", "three"});
        for (int i = 0; i < 3; ++i) {
            // setField() names no row, so it relies on the appended row being the current one. The
            // amounts come out as 1.5, 3.0 and 4.5.
            rows.appendRow();
            rows.setField("Code", QString("c%1").arg(i));
            rows.setField("Amount", 1.5 * (i + 1));
        }
        grid->setRecordSet(&rows, {{"Code", "Code"}, {"Amount", "Amount", false, true}});
        dialog.show();
        // Focus changes take full effect in the active window, so the dialog is activated before a
        // test calls setFocus().
        QApplication::setActiveWindow(&dialog);
    }
    // Asks the dialog, not QApplication, so the answer does not depend on which window is active.
    QWidget* focused() const { return dialog.focusWidget(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), key, modifiers);
    }
};

} // namespace

TEST(BaseForms, EnterWalksTheFieldsAndWrapsButStaysInMemos) {
    Form f;
    f.last->setFocus();
    f.press(Qt::Key_Return);
    EXPECT_EQ(f.focused(), f.first); // wraps from the last field to the first
    f.press(Qt::Key_Return);
    EXPECT_EQ(f.focused(), f.memo);
    // Return between the two letters has to become the line break in "a\nb" instead of moving the
    // focus.
    QTest::keyClicks(f.memo, "a");
    f.press(Qt::Key_Return);
    QTest::keyClicks(f.memo, "b");
    EXPECT_EQ(f.focused(), f.memo);
    EXPECT_EQ(f.memo->toPlainText(), "a\nb");
}

TEST(BaseForms, ArrowsStayInGridsUntilTheFirstRecordAndInOpenCombos) {
    Form f;
    f.grid->setFocus();
    f.grid->setCurrentIndex(f.grid->recordModel()->index(0, 0));
    // Two presses reach row 2, the last one; the other three would leave the grid if Down moved on
    // from there.
    for (int i = 0; i < 5; ++i)
        f.press(Qt::Key_Down);
    EXPECT_EQ(f.focused(), f.grid); // Down never leaves the grid
    EXPECT_EQ(f.grid->currentIndex().row(), 2);
    f.press(Qt::Key_Up);
    f.press(Qt::Key_Up);
    EXPECT_EQ(f.focused(), f.grid);
    EXPECT_EQ(f.grid->currentIndex().row(), 0);
    f.press(Qt::Key_Up); // on the first record Up leaves for the previous field
    EXPECT_EQ(f.focused(), f.combo);

    f.press(Qt::Key_Down, Qt::AltModifier); // Alt+Down opens the list instead of moving on
    EXPECT_TRUE(f.combo->view()->isVisible());
    // The list is closed and the focus put back on the combo, so that the next Up is handled as a
    // key on a closed combo.
    f.combo->hidePopup();
    f.combo->setFocus();
    f.press(Qt::Key_Up);
    EXPECT_EQ(f.focused(), f.memo);
}

TEST(BaseForms, EscClosesAsCancelled) {
    Form f;
    f.first->setFocus();
    f.press(Qt::Key_Escape);
    EXPECT_FALSE(f.dialog.isVisible());
    EXPECT_EQ(f.dialog.result(), QDialog::Rejected);
}

TEST(DbGrid, FooterSumsAndSortMarksInMarkingOrder) {
    Form f;
    EXPECT_FALSE(f.grid->footerVisible());
    f.grid->setFooterVisible(true);
    EXPECT_EQ(f.grid->footerText(0), "Total");
    EXPECT_EQ(f.grid->footerText(1), "9.00");
    // Row 0 rises from 1.5 to 10.0, so the sum becomes 10.0 + 3.0 + 4.5 = 17.50; it is read after
    // refresh().
    f.rows.setValue(0, "Amount", 10.0);
    f.grid->refresh();
    EXPECT_EQ(f.grid->footerText(1), "17.50");

    RecordSetModel* model = f.grid->recordModel();
    model->markSort(1, false); // by amount, ascending
    // The amounts are now 10.0, 3.0 and 4.5: ascending puts c1 first, descending c0.
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "c1");
    model->markSort(1, false); // again: descending
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "c0");
    EXPECT_TRUE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().contains(QChar(0x25BC)));
    model->markSort(0, true); // a second mark keeps the first
    ASSERT_EQ(model->sortMarks().size(), 2);
    EXPECT_EQ(model->sortMarks()[0].first, 1);
    EXPECT_TRUE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().endsWith("2"));
    // Read-only columns refuse edits; editable ones write through to the record set.
    EXPECT_FALSE(model->setData(model->index(0, 0), "x", Qt::EditRole));
    EXPECT_TRUE(model->setData(model->index(0, 1), 4.0, Qt::EditRole));
    // recordRow() maps the sorted row back to the record set. The check also needs the edit to
    // leave the order alone: at 4.0, c0 would otherwise drop behind c2 with 4.5.
    EXPECT_DOUBLE_EQ(f.rows.value(model->recordRow(0), "Amount").toDouble(), 4.0);
}

TEST(RootInput, DataTypesCheckWhatIsTyped) {
    struct Case {
        int type;
        QString text;
        QString hint; // empty: accepted
    };
    // 99999999999 is all digits but exceeds 2147483647, the largest 32-bit int, so type 1 refuses
    // it. Type 3 has its bound between 999999999.99 and 1000000000.
    const QList<Case> cases{
        {0, "", "Input can not be empty!"},
        {0, "abc", ""},
        {1, "12", ""},
        {1, "1.5", "you did not input integer !"},
        {1, "ab", "you did not input integer !"},
        {1, "99999999999", "you did not input integer !"},
        {2, "free text", ""},
        {2, "", "Input can not be empty!"},
        {3, "12" + QLocale::system().decimalPoint() + "50", ""},
        {3, "x1", "You did not import figure!"},
        {3, "-0.35", ""},
        {3, "nan", "You did not import figure!"},
        {3, "inf", "You did not import figure!"},
        {3, "-inf", "You did not import figure!"},
        {3, "1e400", "You did not import figure!"},
        {3, "1000000000", "You did not import figure!"}, // a slip of the keys, as in the payment fields
        {3, "999999999.99", ""},
        {3, "1" + QLocale::system().groupSeparator() + "000", "You did not import figure!"}, // no grouping
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps earlier hints out of prompter.shown, whose size is
        // checked below.
        TerminalFixture t(false, false);
        TfrmRootInput input(*t.ctx);
        input.setWindowTitle("Take cash fron cash drawer");
        input.intDataType = c.type;
        ModalScript script;
        script.on("TfrmRootInput", [&](QWidget* dialog) {
            // Types 0, 1 and 3 open with "0" selected, type 2 empty.
            EXPECT_EQ(ModalScript::child<QLineEdit>(dialog, "suiEdtInput")->text(), c.type == 2 ? "" : "0");
            ModalScript::type(dialog, "suiEdtInput", c.text);
            // A refused entry leaves the dialog open after its hint; without the click on Cancel
            // exec() would not return.
            ModalScript::key(dialog, Qt::Key_Return);
            if (!c.hint.isEmpty())
                ModalScript::click(dialog, "suibtCancel");
        });
        input.exec();
        EXPECT_EQ(input.blnSave, c.hint.isEmpty()) << c.type << " " << c.text.toStdString();
        if (c.hint.isEmpty()) {
            EXPECT_EQ(input.strResult, c.text);
            EXPECT_TRUE(t.prompter.shown.isEmpty());
        } else {
            ASSERT_EQ(t.prompter.shown.size(), 1);
            EXPECT_EQ(t.prompter.shown[0].text, c.hint);
            EXPECT_EQ(t.prompter.shown[0].caption, "Hint");
        }
    }
}

TEST(DbGrid, FiguresAlignRight) {
    Form f;
    RecordSetModel* model = f.grid->recordModel();
    // Masked with AlignRight because the role's value may carry a vertical alignment too.
    EXPECT_EQ(model->data(model->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(model->data(model->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              0);
}

TEST(BaseForms, ComingBackFromMinimisedIsNoNewShow) {
    struct Counting : TfrmRootDialog {
        int shows = 0;
        void FormShow() override { ++shows; }
    } dialog;
    dialog.show();
    EXPECT_EQ(dialog.shows, 1);
    QShowEvent restored;
    // Qt offers no public setter for the spontaneous flag; this class from its test library can
    // set it.
    QSpontaneKeyEvent::setSpontaneous(&restored); // as the window system sends it
    // event() is protected in QWidget but public in QObject. The cast passes the access check, and
    // the virtual call still reaches the dialog.
    static_cast<QObject&>(dialog).event(&restored);
    EXPECT_EQ(dialog.shows, 1);
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.shows, 2);
}
