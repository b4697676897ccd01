#include "uFunKeySet.h"

#include "KeyNames.h"
#include "config/Failure.h"
#include "data/RepeatedStatement.h"
#include "data/Sql.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"
#include "ui/DbGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString newKeyField = QStringLiteral("NewKeyString");
const QString nameField = QStringLiteral("FunName");

// Keys that move about the dialog rather than name a function's key: Enter, Esc and the arrows
// belong to the shared key handling and to the grid's cursor.
bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

} // namespace

TfrmFunKeySet::TfrmFunKeySet(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmFunKeySet"));
    setWindowTitle(QStringLiteral("自定义按键"));
    DBGrid1 = new DbGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The grid only shows the keys: a pressed key is captured as the row's new key, never typed
    // into a cell.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setTabKeyNavigation(false);
    suibtDefault = MakeButton(this, "suibtDefault", QStringLiteral("恢复默认"));
    suibtSave = MakeButton(this, "suibtSave", QStringLiteral("确定"));
    suibtCancel = MakeButton(this, "suibtCancel", QStringLiteral("取消"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(ButtonRow({suibtDefault, suibtSave, suibtCancel}));
    resize(640, 480);
    connect(suibtDefault, &QPushButton::clicked, this, [this] { RestoreDefaults(); });
    connect(suibtSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(suibtCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmFunKeySet::FormShow() {
    try {
        // The row's own number keys the save: nothing makes a function's name unique.
        keys =
            RecordSet::Open(ctx.dm.conClient(), QStringLiteral("Select rowid AS KeyRow, * From FuncKeySet"));
        loaded = true;
    } catch (const Failure& e) {
        keys = RecordSet();
        loaded = false;
        ShowError(ctx, e.message());
    }
    stored = keys;
    DBGrid1->setRecordSet(&keys, {{QStringLiteral("FuncMemo"), QStringLiteral("功能描述")},
                                  {QStringLiteral("KeyString"), QStringLiteral("默认键")},
                                  {newKeyField, QStringLiteral("自定义键"), false},
                                  {QStringLiteral("Memo"), QStringLiteral("备注")},
                                  {nameField, nameField}});
    DBGrid1->setColumnHidden(4, true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    DBGrid1->setFocus();
}

bool TfrmFunKeySet::FormKeyDown(QKeyEvent* event) {
    if (TfrmRootDialog::FormKeyDown(event))
        return true;
    if (focusWidget() != DBGrid1 || isNavigationKey(event->key()))
        return false;
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return false;
    const VirtualKey key = VirtualKeyOf(event->key(), event->modifiers());
    // Each key of a chord arrives on its own, so the whole chord's name is the last one written.
    // Taken here, the key never reaches the grid's own handling (its search by typed letters).
    DBGrid1->model()->setData(current.siblingAtColumn(2),
                              ShortcutName(key.shiftState, key.keyCode).trimmed());
    return true;
}

void TfrmFunKeySet::RestoreDefaults() {
    for (int row = 0; row < keys.rowCount(); ++row)
        keys.setValue(row, newKeyField, QString());
    DBGrid1->refresh();
}

void TfrmFunKeySet::Save() {
    try {
        QSqlDatabase db = ctx.dm.conClient();
        InWriteTransaction(db, [&] {
            if (!loaded) // nothing was read, so nothing can be saved
                throw Failure(QStringLiteral("The function keys were not read"));
            // Only while the row still holds what was read: a change made meanwhile by another
            // program on this terminal is not overwritten unseen.
            RepeatedStatement update(db, QStringLiteral("UPDATE FuncKeySet SET NewKeyString = ? "
                                                        "WHERE rowid = ? AND IFNULL(NewKeyString, '') = ?"));
            for (int row = 0; row < keys.rowCount(); ++row) {
                const QString now = keys.value(row, newKeyField).toString();
                const QString before = stored.value(row, newKeyField).toString();
                if (now == before)
                    continue;
                if (update.exec({now, keys.value(row, QStringLiteral("KeyRow")), before}).numRowsAffected() <
                    1)
                    throw Failure(QStringLiteral("The key of %1 was changed meanwhile")
                                      .arg(keys.value(row, nameField).toString()));
            }
        });
    } catch (const std::exception&) { // whatever went wrong, nothing was written
        ShowError(ctx, QStringLiteral("保存失败！"));
        return;
    }
    stored = keys;
    ShowHint(ctx, QStringLiteral("保存成功！"));
}
