/*
 * Registers this terminal to a shop that is still free. Whenever the dialog is shown it reads the
 * free shops into the combo box. Ok, or Enter in the box, reads the chosen shop's details, asks
 * for confirmation and then tries to register it. The dialog is accepted only after RegisterShop
 * has returned true; until then a refusal, a No or a Failure leaves it open for another try.
 */
#include "uSelectShop.h"

#include "Cashiers.h"
#include "config/Failure.h"
#include "data/RecordSet.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSelectShop::TfrmSelectShop(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmSelectShop"));
    setWindowTitle(QStringLiteral("Choose Shop"));
    suiCmbShop = new QComboBox(this);
    suiCmbShop->setObjectName(QStringLiteral("suiCmbShop"));
    suibtOk = MakeButton(this, "suibtOk", QStringLiteral("Ok"));
    suibtCancel = MakeButton(this, "suibtCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Shop Name"), suiCmbShop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suibtOk, suibtCancel}));
    resize(360, 120);
    connect(suibtOk, &QPushButton::clicked, this, [this] { suibtOkClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Stores the shop name as the item's text and ShopNo as its data, which suibtOkClick reads back.
// The box is emptied before the query, so a Failure leaves no outdated choice in it. A null
// IsRegist counts as 0, that is, as not registered.
void TfrmSelectShop::loadShops() {
    suiCmbShop->clear();
    const RecordSet shops = RecordSet::Open(
        ctx.dm.conServer(),
        QStringLiteral("SELECT ShopNo, ShopName FROM QTShop WHERE COALESCE(IsRegist,0)=0 ORDER BY ShopNo"));
    for (int r = 0; r < shops.rowCount(); ++r)
        suiCmbShop->addItem(shops.value(r, QStringLiteral("ShopName")).toString(),
                            shops.value(r, QStringLiteral("ShopNo")));
    // With no free shop the index is -1, which suibtOkClick answers with a hint.
    suiCmbShop->setCurrentIndex(shops.isEmpty() ? -1 : 0);
}

void TfrmSelectShop::FormShow() {
    // Reset at each showing, so cancelling a reopened dialog does not keep the true of an earlier
    // choice.
    blnSelect = false;
    try {
        loadShops();
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("Reading the shops has failed! Reason: ") + e.message());
    }
    suiCmbShop->setFocus();
}

void TfrmSelectShop::suibtOkClick() {
    if (suiCmbShop->currentIndex() < 0) {
        ShowHint(ctx, QStringLiteral("Please choose shop!"));
        suiCmbShop->setFocus();
        return;
    }
    try {
        const ShopChoice shop = ReadShopChoice(ctx, suiCmbShop->currentData().toString());
        const QString question = QStringLiteral("You are choosing the shop[") + shop.ShopName +
                                 QStringLiteral("],") + QStringLiteral(" it's warehouse is[") +
                                 shop.StoreName + QStringLiteral("]\r Do you confirm it?");
        if (ShowBox(ctx, QStringLiteral("Hint"), question, MessageIcon::Question, true) != Answer::Yes)
            return;
        // Another terminal can take the shop while the question is open, so the list may be
        // outdated by now. The reload shows what is still free; if it throws, the catch below
        // reports it.
        if (!RegisterShop(ctx, shop)) {
            ShowHint(ctx, QStringLiteral("The shop[") + shop.ShopName +
                              QStringLiteral(
                                  "] has just been chosen by another pos machine, please choose again!"));
            loadShops();
            suiCmbShop->setFocus();
            return;
        }
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("Choosing the shop has failed! Reason: ") + e.message());
        return;
    }
    blnSelect = true;
    accept();
}

// Returning true marks Enter in the box as handled; other keys, and Enter elsewhere, go to the
// base class.
bool TfrmSelectShop::FormKeyDown(QKeyEvent* event) {
    const bool enter = IsEnterKey(event);
    if (enter && focusWidget() == suiCmbShop) {
        suibtOkClick();
        return true;
    }
    return TfrmRootDialog::FormKeyDown(event);
}
