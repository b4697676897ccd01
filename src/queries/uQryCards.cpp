/*
 * Lists member cards of the type picked in the combo box and lets a new card be issued in
 * linked-net mode. Showing the form and pressing Search both go through openCards, which builds a
 * CardFilter and opens the grid on the working connection. Once the issuing dialog closes, the
 * query the grid already holds is run again, so the grid's model doubles as the memory of the last
 * request.
 */
#include "uQryCards.h"

#include "Lookups.h"
#include "cards/uQTAddCards.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"
#include "ui/QueryGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmQryCards::TfrmQryCards(TerminalContext& ctx, QWidget* parent) : TfrmLookup(ctx, parent) {
    setObjectName(QStringLiteral("TfrmQryCards"));
    setWindowTitle(QStringLiteral("member cards data"));
    edtCode = MakeEdit(this, "edtCode");
    edtHoldName = MakeEdit(this, "edtHoldName");
    suicmbCardType = new QComboBox(this);
    suicmbCardType->setObjectName(QStringLiteral("suicmbCardType"));
    // chosenType goes by position: index 1 is the saving card. Reordering these items would swap
    // the types without any compile error.
    suicmbCardType->addItems({QStringLiteral("Common card"), QStringLiteral("Saving card")});
    suiBtQuery = MakeButton(this, "suiBtQuery", QStringLiteral("Search"));
    btnExport = MakeButton(this, "btnExport", QStringLiteral("Export"));
    btnAddCards = MakeButton(this, "btnAddCards", QStringLiteral("Add member cards"));
    dbgCards = makeGrid("dbgCards");
    dbgCards->setColumns({
        {QStringLiteral("CardsCode"), QStringLiteral("Card Id")},
        {QStringLiteral("HolderNAme"), QStringLiteral("Cardholder ")},
        {QStringLiteral("CardType"), QStringLiteral("Card Type")},
        {QStringLiteral("SalesType"), QStringLiteral("Concession method")},
        {QStringLiteral("Sex"), QStringLiteral("Sex")},
        {QStringLiteral("BirhtDate"), QStringLiteral("Birth of date"), LookupColumn::Date},
        {QStringLiteral("Telephone"), QStringLiteral("Tel")},
        {QStringLiteral("Address"), QStringLiteral("Address")},
        {QStringLiteral("SendDate"), QStringLiteral("The date of delivering card"), LookupColumn::Date},
        {QStringLiteral("SendOperator"), QStringLiteral("Delivering person")},
        {QStringLiteral("Amount"), QStringLiteral("Surplus money inside the card"), LookupColumn::Number},
        {QStringLiteral("TotalSaleAmount"), QStringLiteral("Accumulative total of consumption "),
         LookupColumn::Number},
        {QStringLiteral("PointTotal"), QStringLiteral("Total mark"), LookupColumn::Number},
    });
    lblStatus = makeStatusLabel();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow({{QStringLiteral("Card Id"), edtCode},
                                 {QStringLiteral("Cardholder name"), edtHoldName},
                                 {QStringLiteral("Card type"), suicmbCardType}},
                                suiBtQuery));
    layout->addWidget(dbgCards, 1);
    layout->addLayout(bottomRow(QStringLiteral("Current mode\uFF1A"), lblStatus, {btnExport, btnAddCards}));
    resize(1020, 560);

    connect(suiBtQuery, &QPushButton::clicked, this, [this] { openCards(true); });
    connect(btnExport, &QPushButton::clicked, this, [this] { exportGrid(dbgCards); });
    connect(btnAddCards, &QPushButton::clicked, this, [this] { btnAddCardsClick(); });
}

void TfrmQryCards::FormShow() {
    checkRight(14);
    lblStatus->setText(workModeText());
    // The reset comes before the query because openCards reads the type from the combo box; each
    // showing therefore starts with common cards.
    suicmbCardType->setCurrentIndex(0);
    openCards(false);
}

QString TfrmQryCards::chosenType() const {
    // An index of -1, which a combo box has when nothing is selected, counts as a common card.
    return suicmbCardType->currentIndex() == 1 ? SavingCardType : CommonCardType;
}

void TfrmQryCards::openCards(bool search) {
    CardFilter filter;
    filter.cardType = chosenType();
    // Opening the form sets exactType and leaves id and name empty; a search clears it and takes
    // the two texts as typed. The card type is passed in both cases.
    filter.exactType = !search;
    if (search) {
        filter.cardsCode = edtCode->text();
        filter.holderName = edtHoldName->text();
    }
    guarded([&] { dbgCards->open(CardsQuery(ctx.workConnection(), filter)); });
}

void TfrmQryCards::btnAddCardsClick() {
    if (ctx.Mode != WorkMode::LinkedNet) {
        ShowHint(ctx,
                 QStringLiteral("This function will take affect only under the [linked-net sale] mode!"));
        return;
    }
    {
        // The inner block destroys the dialog before the list is reloaded. Its result is not
        // looked at, so the list runs again after a cancelled dialog too.
        TfrmQTAddCards issue(ctx, this);
        issue.exec();
    }
    // The list asked for last runs again, with the new card when it belongs there.
    if (dbgCards->queryModel()->query().isValid())
        guarded([&] { dbgCards->open(dbgCards->queryModel()->query()); });
    else
        openCards(false);
}
