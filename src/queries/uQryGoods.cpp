/*
 * Shows the goods catalogue in a grid with three optional text filters and an export button.
 * FormShow checks the right, shows the work mode and opens the list unfiltered; Search opens it
 * again with what the edits hold. Both go through openGoods, which asks for the working connection
 * anew at each run.
 */
#include "uQryGoods.h"

#include "Lookups.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"
#include "ui/QueryGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmQryGoods::TfrmQryGoods(TerminalContext& ctx, QWidget* parent) : TfrmLookup(ctx, parent) {
    setObjectName(QStringLiteral("TfrmQryGoods"));
    setWindowTitle(QStringLiteral("Look Goods "));
    edtCode = MakeEdit(this, "edtCode");
    edtBarCode = MakeEdit(this, "edtBarCode");
    edtName = MakeEdit(this, "edtName");
    suiBtQuery = MakeButton(this, "suiBtQuery", QStringLiteral("Search"));
    btnExport = MakeButton(this, "btnExport", QStringLiteral("Export"));
    dbgGoods = makeGrid("dbgGoods");
    // The first text in each entry is the field name and has to match what GoodsQuery returns; the
    // second is the title on screen.
    dbgGoods->setColumns({
        {QStringLiteral("GoodsCode"), QStringLiteral("Goods Code")},
        {QStringLiteral("BarCode"), QStringLiteral("Bar Code")},
        {QStringLiteral("GoodsName"), QStringLiteral("Goods Name")},
        {QStringLiteral("Model"), QStringLiteral("Model")},
        {QStringLiteral("BaseUnit"), QStringLiteral("Unit")},
        {QStringLiteral("ProduceArea"), QStringLiteral("Producing area")},
        {QStringLiteral("ProduceName"), QStringLiteral("Manufacturer ")},
        {QStringLiteral("MinSPrice"), QStringLiteral("Minmum selling price"), LookupColumn::Number},
        {QStringLiteral("SRefPrice"), QStringLiteral("Standard selling price "), LookupColumn::Number},
        {QStringLiteral("MemberPrice"), QStringLiteral("Member Price"), LookupColumn::Number},
    });
    lblStatus = makeStatusLabel();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow({{QStringLiteral("Goods Code"), edtCode},
                                 {QStringLiteral("Bar Code"), edtBarCode},
                                 {QStringLiteral("Goods Name"), edtName}},
                                suiBtQuery));
    layout->addWidget(dbgGoods, 1);
    layout->addLayout(bottomRow(QStringLiteral("Current Mode\uFF1A"), lblStatus, {btnExport}));
    resize(980, 560);

    connect(suiBtQuery, &QPushButton::clicked, this, [this] { openGoods(true); });
    connect(btnExport, &QPushButton::clicked, this, [this] { exportGrid(dbgGoods); });
}

void TfrmQryGoods::FormShow() {
    checkRight(7);
    lblStatus->setText(workModeText());
    openGoods(false);
}

void TfrmQryGoods::openGoods(bool withTexts) {
    GoodsFilter filter;
    // Without texts the filter stays default-constructed, whatever the edits hold. Otherwise its
    // members are filled by position: code, bar code, name. All three come from text edits, so a
    // changed member order in GoodsFilter could still compile and search the wrong fields.
    if (withTexts)
        filter = {edtCode->text(), edtBarCode->text(), edtName->text()};
    guarded([&] { dbgGoods->open(GoodsQuery(ctx.workConnection(), filter)); });
}
