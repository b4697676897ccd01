/*
 * Runs a modal split of the amount due into voucher, bank card and cash, and leaves the parts in
 * public fields that the caller reads once blnOK is set. Enter drives the work: in the voucher or
 * bank card field it puts the remainder into cash, and in the cash field it demands an exact total
 * before moving on to OK. Where voucher codes are in use, the voucher field is locked and takes
 * its amount from a code lookup. Until OK copies them out, the parts exist only as field texts.
 */
#include "uBankCardPay.h"

#include "PayField.h"
#include "PaymentFigures.h"
#include "data/Money.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "uVoucherCode.h"
#include "ui/Controls.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmBankCardPay::TfrmBankCardPay(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmBankCardPay"));
    setWindowTitle(QStringLiteral("Bank Card Payment/Voucher"));
    lblRealAmount = new QLabel(this);
    lblRealAmount->setObjectName(QStringLiteral("lblRealAmount"));
    lblPayToTal = new QLabel(this);
    lblPayToTal->setObjectName(QStringLiteral("lblPayToTal"));
    suEdtCashCard = MakeEdit(this, "suEdtCashCard");
    suiEdtCardPay = MakeEdit(this, "suiEdtCardPay");
    suiEdtCash = MakeEdit(this, "suiEdtCash");
    for (QLineEdit* field : {suEdtCashCard, suiEdtCardPay, suiEdtCash})
        MakePayField(field);
    suiBtNo = MakeButton(this, "suiBtNo", QStringLiteral("Code[F6]"));
    suiButton1 = MakeButton(this, "suiButton1", QStringLiteral("OK[F5]"));
    suiButton2 = MakeButton(this, "suiButton2", QStringLiteral("Cancel[Esc]"));
    auto* voucher = new QHBoxLayout;
    voucher->addWidget(suEdtCashCard, 1);
    voucher->addWidget(suiBtNo);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Account receivable:"), lblRealAmount);
    form->addRow(QStringLiteral("Voucher:"), voucher);
    form->addRow(QStringLiteral("Bank Card:"), suiEdtCardPay);
    form->addRow(QStringLiteral("Cash:"), suiEdtCash);
    form->addRow(QStringLiteral("Total received:"), lblPayToTal);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suiButton1, suiButton2}));
    // Enter and Tab walk voucher, bank card, cash, then the Code button.
    setTabOrder(suEdtCashCard, suiEdtCardPay);
    setTabOrder(suiEdtCardPay, suiEdtCash);
    setTabOrder(suiEdtCash, suiBtNo);
    connect(suiBtNo, &QPushButton::clicked, this, [this] { suiBtNoClick(); });
    connect(suiButton1, &QPushButton::clicked, this, [this] { suiButton1Click(); });
    connect(suiButton2, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmBankCardPay::codeMode() const {
    return ctx.ShopOpts.VoucherAllowed;
}

void TfrmBankCardPay::FormShow() {
    VoucherNo.clear();
    lblRealAmount->setText(PayText(fltRealAmount));
    lblPayToTal->setText(PayText(fltRealAmount));
    for (QLineEdit* field : {suEdtCashCard, suiEdtCardPay, suiEdtCash})
        field->setText(QStringLiteral("0"));
    suiBtNo->setVisible(codeMode());
    // With codes in use the amount cannot be typed: after the starting 0 it comes from
    // suiBtNoClick, which sets it together with VoucherNo, so the two belong to the same lookup.
    suEdtCashCard->setReadOnly(codeMode());
    suEdtCashCard->setEnabled(!codeMode());
    suiEdtCardPay->setFocus();
    suiEdtCardPay->selectAll();
}

// An empty field already reads as 0; writing the 0 into it makes the screen show the figure that
// is counted.
void TfrmBankCardPay::fillEmptyFields() {
    for (QLineEdit* field : {suEdtCashCard, suiEdtCardPay, suiEdtCash})
        if (field->text().trimmed().isEmpty())
            field->setText(QStringLiteral("0"));
}

// Stops at the first field that is no figure, so on false the later outputs keep their old values
// and the caller must give up. Amounts come back rounded to cents.
bool TfrmBankCardPay::readFields(double& voucher, double& bank, double& cash) {
    for (auto [field, value] :
         {std::pair{suEdtCashCard, &voucher}, {suiEdtCardPay, &bank}, {suiEdtCash, &cash}}) {
        if (!ReadMoneyField(field->text(), *value)) {
            ShowError(ctx, NotAFigureMessage(field->text()));
            field->setFocus();
            field->selectAll();
            return false;
        }
    }
    return true;
}

// Holds the field in which Enter was pressed against the amount due, then gives cash what both
// parts leave. With 50 due, a voucher of 20 and 10 by bank card, cash becomes 20.00.
void TfrmBankCardPay::partEnter(QLineEdit* field) {
    fillEmptyFields();
    double voucher = 0, bank = 0, cash = 0;
    if (!readFields(voucher, bank, cash))
        return;
    const bool isVoucher = field == suEdtCashCard;
    if (CompareCents(isVoucher ? voucher : bank, fltRealAmount) > 0) {
        ShowHint(ctx,
                 isVoucher
                     ? QStringLiteral("The Voucher  amount can not be greater than Account receivable!\uFF01")
                     : QStringLiteral("The banck card  amount can not be greater than Account receivable!"));
        field->setFocus();
        field->selectAll();
        return;
    }
    suiEdtCash->setText(PayText(fltRealAmount - voucher - bank));
    suiEdtCash->setFocus();
    suiEdtCash->selectAll();
}

// Enter moves on to OK only when the three parts meet the amount due: with 50 due, 20 + 10 + 20
// passes, while 20 + 10 + 25 leads back to the cash field.
void TfrmBankCardPay::cashEnter() {
    fillEmptyFields();
    double voucher = 0, bank = 0, cash = 0;
    if (!readFields(voucher, bank, cash))
        return;
    // An exact total, in cents.
    if (CompareCents(voucher + bank + cash, fltRealAmount) != 0) {
        ShowHint(ctx, QStringLiteral(
                          "Payment is not enough! The account receivable minus total received can not be "
                          "greater than 100!"));
        suiEdtCash->setFocus();
        suiEdtCash->selectAll();
        return;
    }
    suiButton1->setFocus();
}

void TfrmBankCardPay::suiBtNoClick() {
    if (!codeMode())
        return;
    TfrmVoucherCode code(ctx, this);
    code.exec();
    // An empty code means that no voucher was chosen; an earlier code and its amount then stay.
    if (code.strVoucherCode.isEmpty())
        return;
    VoucherNo = code.strVoucherCode;
    // Cash is not recomputed here; that happens at the next Enter in the bank card field.
    suEdtCashCard->setText(GeneralNumber(code.fltVoucherAmount));
}

// The results are written after all three reads succeed, so one bad figure leaves them and blnOK
// unchanged and keeps the dialog open.
void TfrmBankCardPay::suiButton1Click() {
    double voucher = 0, bank = 0, cash = 0;
    if (!readFields(voucher, bank, cash))
        return;
    fltBankCardAmount = bank;
    fltCashAmount = cash;
    fltCardCashAmount = voucher;
    blnOK = true;
    accept();
}

bool TfrmBankCardPay::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        suiButton1Click();
        return true;
    }
    // F6 counts as handled even while the Code button is hidden.
    if (event->key() == Qt::Key_F6 && event->modifiers() == Qt::NoModifier) {
        if (suiBtNo->isVisible())
            suiBtNoClick();
        return true;
    }
    if (IsEnterKey(event)) {
        QWidget* focused = focusWidget();
        if (focused == suEdtCashCard || focused == suiEdtCardPay) {
            // The cast holds because the focused widget was just found to be one of the two edit
            // fields.
            partEnter(static_cast<QLineEdit*>(focused));
            return true;
        }
        if (focused == suiEdtCash) {
            cashEnter();
            return true;
        }
        if (auto* button = qobject_cast<QPushButton*>(focused)) {
            button->click();
            return true;
        }
    }
    return TfrmRootDialog::FormKeyDown(event);
}
