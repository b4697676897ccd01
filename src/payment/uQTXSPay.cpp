#include "uQTXSPay.h"

#include "CardNumberMask.h"
#include "PayField.h"
#include "PaymentFigures.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "data/Money.h"
#include "devices/CashBox.h"
#include "devices/PoleDisplay.h"
#include "devices/Receipt.h"
#include "devices/uReportDesign.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"
#include "uBankCardPay.h"
#include "uCardPay.h"
#include "ui/Controls.h"
#include "ui/uRootInput.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int deductionRight = 15;

// A text at the bottom of the dialog that acts like its function key when clicked.
class ClickLabel : public QLabel {
  public:
    ClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : QLabel(text, parent), onClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        QFont underlined = font();
        underlined.setUnderline(true);
        setFont(underlined);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onClick();
    }

  private:
    std::function<void()> onClick;
};

QLabel* caption(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Money as the dialog compares and shows it: first rounded to six places, which takes away the
// binary residue of the subtraction (87.345 - 87.35 is -0.0049999999999955 in doubles), then to
// cents. A payment short by half a cent or more so always gives a negative change.
double cents(double value) {
    return RoundAmount(RoundAmount(value, 6), 2);
}

int signInCents(double value) {
    return CompareCents(cents(value), 0);
}

// What a cashier has begun to type and not finished: a sign, a decimal point or both.
bool unfinishedFigure(const QString& text) {
    const QString point = QLocale::system().decimalPoint();
    for (const QString& start : {QStringLiteral("-"), QStringLiteral("."), QStringLiteral("-.")})
        if (text == start || text == QString(start).replace(QLatin1Char('.'), point))
            return true;
    return false;
}

} // namespace

TfrmQTXSPay::TfrmQTXSPay(TerminalContext& ctx, SaleBill& bill, QWidget* parent)
    : TfrmRootDialog(parent), ctx(ctx), bill(bill) {
    setObjectName(QStringLiteral("TfrmQTXSPay"));
    setWindowTitle(QStringLiteral("Gathering"));

    QFont digits = font();
    digits.setPointSize(26);
    digits.setBold(true);
    QFont captions = font();
    captions.setPointSize(14);
    captions.setBold(true);

    suiEdtAmount = MakeEdit(this, "suiEdtAmount");
    suiEdtReciveAmount = MakeEdit(this, "suiEdtReciveAmount");
    suiEdtBackAmount = MakeEdit(this, "suiEdtBackAmount");
    for (QLineEdit* field : {suiEdtAmount, suiEdtReciveAmount, suiEdtBackAmount}) {
        field->setFont(digits);
        field->setMinimumWidth(300);
    }
    // A letter typed into the payment is refused at its key, never by a box that would take the
    // keys typed after it.
    MakePayField(suiEdtReciveAmount);
    // The amount due and the change are the dialog's to write.
    for (QLineEdit* field : {suiEdtAmount, suiEdtBackAmount}) {
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::NoFocus);
    }

    Label6 = new ClickLabel(QStringLiteral("Bank Card Payment/Voucher      [F4]"), this,
                            [this] { labelClicked(&TfrmQTXSPay::bankCardPayFlow); });
    Label6->setObjectName(QStringLiteral("Label6"));
    Label4 = new ClickLabel(QStringLiteral("Decimal Deduction       [F5]"), this,
                            [this] { labelClicked(&TfrmQTXSPay::deductionFlow); });
    Label4->setObjectName(QStringLiteral("Label4"));
    lblCardPay = caption(this, "lblCardPay", QStringLiteral("Saving Card Payment   [F2]"));
    suiBtSave = MakeButton(this, "suiBtSave", QStringLiteral("OK [F12]"));
    suiBtCancel = MakeButton(this, "suiBtCancel", QStringLiteral("Cance [Esc]"));

    auto* fields = new QGridLayout;
    const std::pair<QLabel*, QLineEdit*> rows[] = {
        {caption(this, "Label1", QStringLiteral("  Account Receivable:")), suiEdtAmount},
        {caption(this, "Label2", QStringLiteral("   Client's Payment:")), suiEdtReciveAmount},
        {caption(this, "Label3", QStringLiteral("Change:")), suiEdtBackAmount},
    };
    int row = 0;
    for (const auto& [label, field] : rows) {
        label->setFont(captions);
        fields->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        fields->addWidget(field, row++, 1);
    }
    auto* functions = new QHBoxLayout;
    functions->setSpacing(24);
    for (QLabel* label : {Label6, Label4, lblCardPay})
        functions->addWidget(label);
    functions->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(functions);
    layout->addLayout(ButtonRow({suiBtSave, suiBtCancel}));
    setTabOrder(suiEdtReciveAmount, suiBtSave);
    setTabOrder(suiBtSave, suiBtCancel);

    connect(suiEdtReciveAmount, &QLineEdit::textChanged, this,
            [this] { guarded(&TfrmQTXSPay::suiEdtReciveAmountChange); });
    connect(suiBtSave, &QPushButton::clicked, this, [this] { guarded(&TfrmQTXSPay::suiBtSaveClick); });
    connect(suiBtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmQTXSPay::cardMode() const {
    return ctx.CurrentCard.CardKind == 2;
}

double TfrmQTXSPay::billAmount() const {
    return bill.dtsMain.value(0, QStringLiteral("Amount")).toDouble();
}

double TfrmQTXSPay::dueAmount() const {
    return amountDue;
}

void TfrmQTXSPay::setDue(double amount) {
    // Kept as a number, not read back from the field: a figure too large for a payment field
    // must never read as 0.
    amountDue = cents(amount);
    suiEdtAmount->setText(PayText(amountDue));
}

void TfrmQTXSPay::guarded(void (TfrmQTXSPay::*handler)()) {
    try {
        (this->*handler)();
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    } catch (const std::exception& e) {
        ShowError(ctx, QString::fromLocal8Bit(e.what()));
    }
}

void TfrmQTXSPay::labelClicked(void (TfrmQTXSPay::*flow)()) {
    if (blnFinish) { // the bill is saved: nothing changes any more
        accept();
        return;
    }
    guarded(flow);
}

void TfrmQTXSPay::FormShow() {
    blnFinish = false;
    const double receivable = bill.dtsMain.value(0, QStringLiteral("RealAmount")).toDouble();
    setDue(receivable);
    suiEdtReciveAmount->setReadOnly(cardMode());
    lblCardPay->setVisible(cardMode());
    if (cardMode()) {
        setReceived(CardPayAmount + CashAmount);
    } else {
        suiEdtReciveAmount->clear();
        suiEdtBackAmount->clear();
    }
    suiEdtReciveAmount->setFocus();
    VoucherCode.clear();
}

void TfrmQTXSPay::setReceived(double received) {
    {
        const QSignalBlocker quiet(suiEdtReciveAmount);
        suiEdtReciveAmount->setText(PayText(received));
    }
    suiEdtReciveAmountChange();
}

void TfrmQTXSPay::suiEdtReciveAmountChange() {
    const QString text = suiEdtReciveAmount->text().trimmed();
    if (text.isEmpty() || unfinishedFigure(text)) {
        suiEdtBackAmount->clear();
        return;
    }
    double received = 0;
    if (!ReadMoneyField(text, received)) {
        ShowHint(ctx, QStringLiteral("The client's payment: of you input is not a figure!"));
        suiEdtReciveAmount->clear();
        suiEdtReciveAmount->setFocus();
        return;
    }
    const double change = cents(received - dueAmount());
    ctx.LastReceivedAmount = received;
    ctx.LastChangeAmount = change;
    suiEdtBackAmount->setText(PayText(change));
}

void TfrmQTXSPay::cardPayFlow() {
    TfrmCardPay cardPay(ctx, this);
    // The split is of what is due now, after any deduction: the card never pays more.
    cardPay.fltRealAmount = dueAmount();
    cardPay.exec();
    if (!cardPay.blnOK)
        return;
    CardPayAmount = cardPay.fltCardAmount;
    CashAmount = cardPay.fltCashAmount;
    // The card dialog splits the whole bill between the card and cash: parts taken through F4
    // before no longer apply.
    BankCardNo.clear();
    VoucherCode.clear();
    BankCardAmount = 0;
    CashCardAmount = 0;
    setReceived(CardPayAmount + CashAmount);
}

double TfrmQTXSPay::cardPart() const {
    return cardMode() ? CardPayAmount : 0;
}

void TfrmQTXSPay::bankCardPayFlow() {
    // With a stored-value card the card part is paid already; the rest is split here.
    const double card = cardPart();
    TfrmBankCardPay bankCardPay(ctx, this);
    bankCardPay.fltRealAmount = cents(dueAmount() - card);
    bankCardPay.exec();
    if (!bankCardPay.blnOK)
        return;
    // The number is never kept whole, not even in the open bill.
    BankCardNo = MaskedCardNumber(bankCardPay.strBankNo);
    VoucherCode = bankCardPay.VoucherNo;
    CashCardAmount = bankCardPay.fltCardCashAmount;
    BankCardAmount = bankCardPay.fltBankCardAmount;
    CashAmount = bankCardPay.fltCashAmount;
    setReceived(card + BankCardAmount + CashAmount + CashCardAmount);
}

void TfrmQTXSPay::deductionFlow() {
    if (!HasRight(ctx, ctx.LoginCashier.CashierNo, deductionRight)) {
        ShowHint(ctx, QStringLiteral("Sorry, You are not authorized to decimal deduction!"));
        return;
    }
    TfrmRootInput input(ctx, this);
    input.setWindowTitle(QStringLiteral("decimal deduction"));
    input.lblMsg->setText(QStringLiteral("Amount"));
    input.intDataType = 3;
    input.exec();
    double deduction = 0;
    if (!ReadMoneyField(input.strResult, deduction) || signInCents(deduction) == 0)
        return;
    // Always taken from the bill's amount: a second deduction replaces the first.
    const QString refusal = DeductionRefusal(billAmount(), deduction);
    if (!refusal.isEmpty()) {
        ShowHint(ctx, refusal);
        return;
    }
    const double due = cents(billAmount() - deduction);
    setDue(due);
    if (cardMode() && CardPartWithin(CardPayAmount, due) != CardPayAmount) {
        // The card pays at most what is due now; the cash handed over stays as it was.
        CardPayAmount = CardPartWithin(CardPayAmount, due);
        setReceived(CardPayAmount + BankCardAmount + CashAmount + CashCardAmount);
        return;
    }
    suiEdtReciveAmountChange();
}

void TfrmQTXSPay::suiBtSaveClick() {
    if (blnFinish) {
        accept();
        return;
    }
    const QString receivedText = suiEdtReciveAmount->text().trimmed();
    if (receivedText.isEmpty()) { // the customer pays exactly: the next OK saves
        suiEdtReciveAmount->setText(suiEdtAmount->text());
        suiEdtReciveAmount->selectAll();
        return;
    }
    double received = 0;
    if (!ReadMoneyField(receivedText, received)) {
        ShowHint(ctx, QStringLiteral("The client's payment: of you input is not a figure!"));
        suiEdtReciveAmount->clear();
        suiEdtReciveAmount->setFocus();
        return;
    }
    const double due = dueAmount();
    const double change = cents(received - due);
    const QString refusal = PaymentRefusal(due, received, {cardPart(), BankCardAmount, CashCardAmount});
    if (!refusal.isEmpty()) {
        ShowHint(ctx, refusal);
        suiEdtReciveAmount->setFocus();
        suiEdtReciveAmount->selectAll();
        return;
    }
    if (!saveBill(due, change)) {
        ShowError(ctx, QStringLiteral("Saving the bill has failed!"));
        if (ctx.Mode == WorkMode::LinkedNet && !IsServerAlive(ctx.dm.conServer()) && onNetworkFault)
            onNetworkFault();
        return;
    }
    ctx.LastReceivedAmount = cents(change + due);
    ctx.LastChangeAmount = change;
    blnFinish = true;
    if (driveDevices(received, change))
        accept();
}

bool TfrmQTXSPay::saveBill(double due, double change) {
    try {
        // The time first: a failed query leaves the header untouched.
        const QDateTime orderDate = CurrentTime(ctx);
        RecordSet& header = bill.dtsMain;
        const auto set = [&header](const char* field, const QVariant& value) {
            header.setValue(0, QLatin1String(field), value);
        };
        // Every payment column is written on every OK: nothing of an earlier, failed attempt stays.
        const double card = cardPart();
        set("OrderDate", orderDate);
        set("RealAmount", due);
        set("CardAmount", card);
        set("BankCardNo", BankCardNo);
        set("CardNo1", VoucherCode);
        set("BankCardAmount", BankCardAmount);
        set("Card1Amount", CashCardAmount);
        // The net cash kept, whatever cash was handed over: the cash handed over less the change.
        const double cash = cents(due - card - BankCardAmount - CashCardAmount);
        set("CashAmount", cash);
        if (cardMode())
            CashAmount = cash;
        // The bill's amount may carry more decimals than the cents of the amount due.
        set("AdjustAmount", RoundAmount(billAmount() - due, std::max(ctx.ShopOpts.AmountPoint, 2)));
        set("BackAmount", change);
        return SavePosBill(ctx, header, bill.dtsDetail, true);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    } catch (const std::exception& e) {
        ShowError(ctx, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool TfrmQTXSPay::driveDevices(double received, double change) {
    const auto on = [this](const char* key) { // read afresh: only "Y" switches a device on
        return ReadIniValue(ctx.IniFilePath, QStringLiteral("HardWareSet"), QLatin1String(key)) ==
               QLatin1String("Y");
    };
    // A device that fails leaves the bill saved: its error is shown, the later steps are skipped and
    // the dialog stays open until the next key.
    try {
        if (on("HaveScreen"))
            ShowOnPoleDisplay(ctx, PoleReceived, received);
        if (on("HaveCashBox"))
            OpenCashBox(ctx);
        if (on("HavePrinter")) {
            PrinterReportEngine engine(ctx, this);
            PrintSaleReceipt(ctx, engine, bill.dtsMain, bill.dtsDetail);
        }
        if (on("HaveScreen"))
            ShowOnPoleDisplay(ctx, PoleChange, change);
        return true;
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    } catch (const std::exception& e) {
        ShowError(ctx, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool TfrmQTXSPay::FormKeyDown(QKeyEvent* event) {
    if (blnFinish) { // the bill is saved: any key closes
        accept();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_F2:
        if (cardMode())
            guarded(&TfrmQTXSPay::cardPayFlow);
        return true;
    case Qt::Key_F4:
        guarded(&TfrmQTXSPay::bankCardPayFlow);
        return true;
    case Qt::Key_F5:
        guarded(&TfrmQTXSPay::deductionFlow);
        return true;
    case Qt::Key_F12:
        guarded(&TfrmQTXSPay::suiBtSaveClick);
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QWidget* focused = focusWidget();
        if (focused == suiEdtReciveAmount) {
            suiBtSave->setFocus();
            return true;
        }
        if (auto* button = qobject_cast<QPushButton*>(focused)) {
            button->click();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
