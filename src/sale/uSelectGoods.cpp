/*
 * Lets the cashier pick one goods record out of several hits and returns its row, or -1 when none
 * was chosen. The dialog works on its own copy of the hits. If more can be read, zero-delay timers
 * fetch a page at a time into the caller's record set and append the new rows to the copy. Rows
 * keep their order in both sets, so a row chosen in the copy is valid in the caller's.
 */
#include "uSelectGoods.h"

#include "config/Failure.h"
#include "ui/Controls.h"
#include "ui/DbGrid.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfrmSelectGoods::TfrmSelectGoods(const RecordSet& goods, QWidget* parent)
    : TfrmRootDialog(parent), rows(goods) {
    setObjectName(QStringLiteral("TfrmSelectGoods"));
    setWindowTitle(QStringLiteral("Select Goods"));
    dbgGoods = new DbGrid(this);
    dbgGoods->setObjectName(QStringLiteral("dbgGoods"));
    dbgGoods->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgGoods->setRecordSet(&rows, {{QStringLiteral("GoodsCode"), QStringLiteral("Goods Code")},
                                   {QStringLiteral("BarCode"), QStringLiteral("Bar Code")},
                                   {QStringLiteral("GoodsName"), QStringLiteral("Goods Name")},
                                   {QStringLiteral("Model"), QStringLiteral("Model")},
                                   {QStringLiteral("BaseUnit"), QStringLiteral("Unit")},
                                   {QStringLiteral("SRefPrice"), QStringLiteral("Price ")}});
    suibtChoose = MakeButton(this, "suibtChoose", QStringLiteral("Choose(Enter)"));
    suibtExit = MakeButton(this, "suibtExit", QStringLiteral("Exit(Esc)"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgGoods);
    layout->addLayout(ButtonRow({suibtChoose, suibtExit}));
    resize(720, 360);
    connect(suibtChoose, &QPushButton::clicked, this, [this] { choose(); });
    connect(suibtExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(dbgGoods, &QAbstractItemView::doubleClicked, this, [this] { choose(); });
}

void TfrmSelectGoods::FormShow() {
    blnSelectGoods = false;
    FitGridToWindow(dbgGoods, 2); // the goods names whole while there is room
    dbgGoods->setFocus();
}

int TfrmSelectGoods::chosenRow() const {
    // Leaving with Esc or the exit button keeps the flag down, so the grid's current row is not
    // taken for a choice.
    return blnSelectGoods ? dbgGoods->currentRecordRow() : -1;
}

void TfrmSelectGoods::choose() {
    if (dbgGoods->currentRecordRow() < 0)
        return;
    blnSelectGoods = true;
    accept();
}

bool TfrmSelectGoods::FormKeyDown(QKeyEvent* event) {
    // Enter chooses only from the grid; on a button it keeps its usual meaning.
    if (IsEnterKey(event) && focusWidget() == dbgGoods) {
        choose();
        return true;
    }
    return TfrmRootDialog::FormKeyDown(event);
}

void TfrmSelectGoods::fillInBackground(const RecordSet& hits, std::function<bool(int)> readMore) {
    // Only the address is kept, so the caller's set must outlive the dialog. The first page is
    // read once exec runs the event loop.
    source = &hits;
    more = std::move(readMore);
    QTimer::singleShot(0, this, [this] { fillPage(); });
}

void TfrmSelectGoods::fillPage() {
    // A page at a time between the cashier's keys, so the list can be used while it grows.
    constexpr int pageRows = 1000;
    bool again = false;
    try {
        // If this throws, again stays false and no further page is asked for.
        again = more(pageRows);
    } catch (const Failure& e) { // the hits read so far stay choosable
        setWindowTitle(QStringLiteral("Select Goods (the search stopped: %1)").arg(e.message()));
    }
    // The copy's row count marks where to go on: with 1000 rows here and 2000 in the source, rows
    // 1000 to 1999 are added.
    for (int row = rows.rowCount(); row < source->rowCount(); ++row) {
        const int to = rows.appendRow();
        for (int column = 0; column < source->columnCount(); ++column)
            rows.setValue(to, column, source->value(row, column));
    }
    dbgGoods->recordModel()->rowsAppended();
    if (again)
        QTimer::singleShot(0, this, [this] { fillPage(); });
}

int DialogGoodsChooser::choose(const RecordSet& goodsRows) {
    TfrmSelectGoods dialog(goodsRows, parent);
    if (more)
        dialog.fillInBackground(goodsRows, more);
    dialog.exec();
    return dialog.chosenRow();
}
