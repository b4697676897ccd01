/*
 * Gives the program's dialogs their keyboard handling and window style. The constructor installs
 * the dialog as an event filter on the application; eventFilter picks out key presses meant for
 * this window and hands them to the virtual FormKeyDown, whose true result swallows the key.
 * FormKeyDown moves the focus, closes the dialog or leaves the key to the control. The derived
 * classes differ in window flags, frame and size.
 */
#include "uRoot.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

bool isMultiLine(const QWidget* w) {
    return qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QTreeView*>(w);
}

} // namespace

bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

TfrmRoot::TfrmRoot(QWidget* parent) : QDialog(parent) {
    QFont font(QStringLiteral("Times New Roman"), 9);
    setFont(font);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, GroundColor());
    setPalette(ground);
    setAutoFillBackground(true);
    // A filter on the dialog itself would miss keys delivered to its child controls.
    qApp->installEventFilter(this);
}

TfrmRoot::~TfrmRoot() {
    qApp->removeEventFilter(this);
}

QColor TfrmRoot::GroundColor() {
    return QColor(231, 231, 231);
}

void TfrmRoot::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window coming back from being minimised is shown again by the window system; that is no
    // new show, and what the cashier has entered stays.
    if (!event->spontaneous())
        FormShow();
}

bool TfrmRoot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Several open screens may filter the same application, so a screen ignores keys that belong
    // to another window.
    if (widget->window() != this || !isVisible())
        return false;
    // Key preview: take the key once, when it reaches its first receiver.
    QWidget* appFocus = QApplication::focusWidget();
    // A key that a control ignores travels on to its parents and passes this filter again at each
    // step. Acting at the starting widget alone keeps one press from moving the focus twice.
    QWidget* firstReceiver = appFocus && appFocus->window() == this ? appFocus
                             : focusWidget()                        ? focusWidget()
                                                                    : this;
    if (watched != firstReceiver)
        return false;
    return FormKeyDown(static_cast<QKeyEvent*>(event));
}

bool TfrmRoot::moveFocus(bool forward) {
    QWidget* focused = focusWidget();
    if (!focused)
        return focusNextPrevChild(forward);
    QWidget* next = forward ? focused->nextInFocusChain() : focused->previousInFocusChain();
    // The focus chain is a ring, so the walk ends when it comes back to the starting control.
    while (next && next != focused) {
        if (next->window() == this && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
            next->isVisibleTo(this) && next != this) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
    }
    // The key counts as taken even when no other control can get the focus; otherwise Enter would
    // reach QDialog, which may press a default button.
    return true;
}

bool TfrmRoot::arrowStaysInControl(QWidget* focused, int key, Qt::KeyboardModifiers modifiers) const {
    if (!focused)
        return false;
    if (isMultiLine(focused))
        return true;
    // A closed combo box gives up plain arrows, so walking through the fields does not change its
    // choice.
    if (auto* combo = qobject_cast<QComboBox*>(focused))
        return (modifiers & Qt::AltModifier) || combo->view()->isVisible();
    if (auto* grid = qobject_cast<QTableView*>(focused)) {
        if (!grid->model())
            return false;
        // Row -1, no current cell, counts as the beginning too. Up leaves the grid from there,
        // while Down stays in the grid even on the last row.
        const bool atBeginning = grid->model()->rowCount() == 0 || grid->currentIndex().row() <= 0;
        return !(key == Qt::Key_Up && atBeginning);
    }
    if (auto* list = qobject_cast<QListView*>(focused)) {
        if (!list->model())
            return false;
        // A list lets go at both ends: with 3 rows, Down stays in it on rows 0 and 1 and leaves
        // from row 2. Without a current row both arrows leave.
        const int row = list->currentIndex().row();
        const int last = list->model()->rowCount() - 1;
        return (key == Qt::Key_Up && row > 0) || (key == Qt::Key_Down && row >= 0 && row < last);
    }
    return false;
}

bool TfrmRoot::FormKeyDown(QKeyEvent* event) {
    QWidget* focused = focusWidget();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focused && (qobject_cast<QAbstractItemView*>(focused) || isMultiLine(focused)))
            return false;
        return moveFocus(true);
    case Qt::Key_Escape:
        // reject is virtual, so a dialog that overrides it with an empty body stays open here.
        reject();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (arrowStaysInControl(focused, event->key(), event->modifiers()))
            return false;
        return moveFocus(event->key() == Qt::Key_Down);
    default:
        return false;
    }
}

TfrmRootSui::TfrmRootSui(QWidget* parent) : TfrmRoot(parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    setMinimumSize(130, 50);
}

QColor TfrmRootSui::FrameColor() {
    return QColor(127, 127, 127);
}

void TfrmRootSui::paintEvent(QPaintEvent* event) {
    TfrmRoot::paintEvent(event);
    QPainter painter(this);
    painter.setPen(FrameColor());
    // A one-pixel pen draws the right and bottom edges just outside the rectangle's size, so
    // without the -1 they would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TfrmRootDialog::TfrmRootDialog(QWidget* parent) : TfrmRootSui(parent) {
    // This replaces the flags set by the TfrmRootSui constructor; its minimum size and frame
    // remain.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

TfrmRootFullSreen::TfrmRootFullSreen(QWidget* parent) : TfrmRoot(parent) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    layout->addWidget(Panel1);
    FormCreate();
}

void TfrmRootFullSreen::FormCreate() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    setWindowState(Qt::WindowMaximized);
}
