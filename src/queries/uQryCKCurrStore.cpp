/*
 * Shows the stock of one warehouse in a grid, narrowed on request by goods code and name. The
 * constructor builds the controls and wires Search; FormShow then turns on the footer, names the
 * store and runs the first query. Both routes end in openStock, told by its argument whether to
 * read the two edits.
 */
#include "uQryCKCurrStore.h"

#include "Lookups.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"
#include "ui/QueryGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmQryCKCurrStore::TfrmQryCKCurrStore(TerminalContext& ctx, QWidget* parent) : TfrmLookup(ctx, parent) {
    setObjectName(QStringLiteral("TfrmQryCKCurrStore"));
    setWindowTitle(QStringLiteral("Current stock"));
    suiedGoodscode = MakeEdit(this, "suiedGoodscode");
    suiEdtGoodsName = MakeEdit(this, "suiEdtGoodsName");
    suiBtQuery = MakeButton(this, "suiBtQuery", QStringLiteral("Search"));
    dbgStock = makeGrid("dbgStock");
    // GoodsCode has to stay first: the sort mark set below names its column by position, 0, not by
    // field name.
    dbgStock->setColumns({
        {QStringLiteral("GoodsCode"), QStringLiteral("Code")},
        {QStringLiteral("GoodsName"), QStringLiteral("Name")},
        {QStringLiteral("BaseUnit"), QStringLiteral("Unit")},
        {QStringLiteral("Model"), QStringLiteral("Model")},
        {QStringLiteral("Quantity"), QStringLiteral("Quantity"), LookupColumn::Number, true},
    });
    // Listed by code until the cashier marks other titles; the marker shows the order in force.
    dbgStock->queryModel()->setSortMarks({{0, Qt::AscendingOrder}});
    lblStatus = makeStatusLabel();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow(
        {{QStringLiteral("Goods Code"), suiedGoodscode}, {QStringLiteral("Goods Name"), suiEdtGoodsName}},
        suiBtQuery));
    layout->addWidget(dbgStock, 1);
    layout->addLayout(bottomRow(QStringLiteral("\u672C\u5730\u4ED3\u5E93\uFF1A"), lblStatus, {}));
    resize(760, 560);

    // clicked brings a bool of its own, so the lambda passes true explicitly; connected directly,
    // the button's checked state would arrive as withTexts.
    connect(suiBtQuery, &QPushButton::clicked, this, [this] { openStock(true); });
}

void TfrmQryCKCurrStore::FormShow() {
    checkRight(4);
    dbgStock->setFooterVisible(true);
    lblStatus->setText(ctx.TerminalShop.StoreName);
    openStock(false);
}

void TfrmQryCKCurrStore::openStock(bool withTexts) {
    QString code, name;
    // Without texts both strings stay empty, so text left in the edits does not narrow the list
    // when the form is shown.
    if (withTexts) {
        code = suiedGoodscode->text();
        name = suiEdtGoodsName->text();
    }
    // The stock is kept on the server only.
    guarded(
        [&] { dbgStock->open(CurrentStockQuery(ctx.dm.conServer(), ctx.TerminalShop.StoreNo, code, name)); });
}
