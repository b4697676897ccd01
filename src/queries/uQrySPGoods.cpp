/*
 * Lists the goods on promotion of one kind, with columns that follow the kind. The kinds array
 * ties the combo box to PromotionKind by index, and both saleTypeChanged and openGoods read the
 * choice through it. Choosing a kind changes which columns are visible; the rows change when
 * openGoods runs, from FormShow or Search. FormShow resets the choice, then sets the columns, then
 * loads, so all three agree on opening.
 */
#include "uQrySPGoods.h"

#include "Lookups.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"
#include "ui/QueryGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The kinds in the order of the choice.
constexpr PromotionKind kinds[] = {PromotionKind::ByTime, PromotionKind::ByQty, PromotionKind::ByTimeAndQty};

} // namespace

TfrmQrySPGoods::TfrmQrySPGoods(TerminalContext& ctx, QWidget* parent) : TfrmLookup(ctx, parent) {
    setObjectName(QStringLiteral("TfrmQrySPGoods"));
    setWindowTitle(QStringLiteral("Sales promotion goods list"));
    edtCode = MakeEdit(this, "edtCode");
    edtBarCode = MakeEdit(this, "edtBarCode");
    edtName = MakeEdit(this, "edtName");
    suiCmbSaleType = new QComboBox(this);
    suiCmbSaleType->setObjectName(QStringLiteral("suiCmbSaleType"));
    // Same order and count as kinds: index 2 here must be ByTimeAndQty there. A fourth item
    // without a fourth array element would make the lookups read past the end.
    suiCmbSaleType->addItems({QStringLiteral("sales promotion by time"),
                              QStringLiteral("sales promotion by qty"),
                              QStringLiteral("sales promotion by time and qty")});
    suiBtQuery = MakeButton(this, "suiBtQuery", QStringLiteral("Search"));
    btnExport = MakeButton(this, "btnExport", QStringLiteral("Export"));
    dbgGoods = makeGrid("dbgGoods");
    dbgGoods->setColumns({
        {QStringLiteral("GoodsCode"), QStringLiteral("Goods Code")},
        {QStringLiteral("BarCode"), QStringLiteral("Bar Code")},
        {QStringLiteral("GoodsName"), QStringLiteral("Goods Name")},
        {QStringLiteral("Model"), QStringLiteral("Model")},
        {QStringLiteral("BaseUnit"), QStringLiteral("Unit")},
        {QStringLiteral("SRefPrice"), QStringLiteral("Price"), LookupColumn::Number},
        {QStringLiteral("SalesPrice"), QStringLiteral("Promote price"), LookupColumn::Number},
        {QStringLiteral("SBeginDate"), QStringLiteral("Beginning time"), LookupColumn::Date},
        {QStringLiteral("SEndDate"), QStringLiteral("Ending time"), LookupColumn::Date},
        {QStringLiteral("SalesQty"), QStringLiteral("promotion quantity"), LookupColumn::Number},
        {QStringLiteral("FinishSaleQty"), QStringLiteral("Already sales promotion quantity"),
         LookupColumn::Number},
    });
    lblStatus = makeStatusLabel();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow({{QStringLiteral("Goods Code"), edtCode},
                                 {QStringLiteral("Bar Code"), edtBarCode},
                                 {QStringLiteral("Goods Name"), edtName},
                                 {QStringLiteral("Sales Promotion type"), suiCmbSaleType}},
                                suiBtQuery));
    layout->addWidget(dbgGoods, 1);
    layout->addLayout(bottomRow(QStringLiteral("Current work mode\uFF1A"), lblStatus, {btnExport}));
    resize(1020, 560);

    connect(suiBtQuery, &QPushButton::clicked, this, [this] { openGoods(true); });
    connect(btnExport, &QPushButton::clicked, this, [this] { exportGrid(dbgGoods); });
    // Connected after the items are added: addItems moves the index from -1 to 0, and
    // saleTypeChanged needs dbgGoods, which does not exist at that point.
    connect(suiCmbSaleType, &QComboBox::currentIndexChanged, this, [this] { saleTypeChanged(); });
}

void TfrmQrySPGoods::FormShow() {
    checkRight(7);
    lblStatus->setText(ctx.Mode == WorkMode::LinkedNet ? QStringLiteral("linked-net sale")
                                                       : QStringLiteral("off-net sale"));
    suiCmbSaleType->setCurrentIndex(0);
    // Called directly because currentIndexChanged stays silent when the index was 0 already, as on
    // the first showing; the columns would then not be set for the kind.
    saleTypeChanged();
    openGoods(false);
}

void TfrmQrySPGoods::saleTypeChanged() {
    // qMax turns an index of -1 (no selection) into 0, so the lookup stays inside the array and
    // falls back to ByTime.
    const PromotionKind kind = kinds[qMax(0, suiCmbSaleType->currentIndex())];
    // ByTime gives dates true and quantities false, ByQty the reverse, and ByTimeAndQty sets both.
    const bool dates = kind != PromotionKind::ByQty, quantities = kind != PromotionKind::ByTime;
    dbgGoods->setColumnShown(QStringLiteral("SBeginDate"), dates);
    dbgGoods->setColumnShown(QStringLiteral("SEndDate"), dates);
    dbgGoods->setColumnShown(QStringLiteral("SalesQty"), quantities);
    dbgGoods->setColumnShown(QStringLiteral("FinishSaleQty"), quantities);
}

void TfrmQrySPGoods::openGoods(bool withTexts) {
    GoodsFilter filter;
    if (withTexts)
        filter = {edtCode->text(), edtBarCode->text(), edtName->text()};
    // The kind applies even when the texts do not: opening the form asks for ByTime goods, not for
    // all promotions.
    const PromotionKind kind = kinds[qMax(0, suiCmbSaleType->currentIndex())];
    guarded([&] { dbgGoods->open(PromotionGoodsQuery(ctx.workConnection(), filter, kind)); });
}
