/*
 * Lays out a sale as fixed-width text or passes it to the report engine's receipt template, and
 * prints ready-made text lines as well. PrintSaleReceipt picks the route from HardWareSet; on the
 * text route TextReceiptLines builds the lines, withLineEnds turns them into device bytes and
 * WriteToPrintPort sends them. A missing or unusable port is shown as a hint and ends the call
 * normally, whereas a port that fails during writing throws Failure through to the caller.
 */
#include "Receipt.h"

#include "DeviceText.h"
#include "PrintPort.h"
#include "ReportTemplate.h"
#include "config/IniFile.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "data/StoredDate.h"
#include "payment/CardNumberMask.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QDateTime>
#include <QLocale>

namespace {

const QString hardware = QStringLiteral("HardWareSet");
const QString options = QStringLiteral("Options");
const QString portNotSetUp = QStringLiteral("You have not set up the printer Port! ");

QString hardwareSetting(const TerminalContext& ctx, const char* key) {
    return ReadIniValue(ctx.IniFilePath, hardware, QLatin1String(key));
}

QString option(const TerminalContext& ctx, const char* key) {
    return ReadIniValue(ctx.IniFilePath, options, QLatin1String(key));
}

// Only the exact text "1" switches an option on; "Y" or "true" counts as off.
bool optionOn(const TerminalContext& ctx, const char* key) {
    return option(ctx, key) == QLatin1String("1");
}

// A figure the receipt computes (not one it reads): rounded to the shop's amount decimals, so a
// difference of doubles prints as 0 and not as 1.77635683940025e-15.
QString computed(const TerminalContext& ctx, double value) {
    const double rounded = RoundAmount(value, ctx.ShopOpts.AmountPoint);
    // Negative zero equals 0, so this also keeps a minus sign from being printed before a zero.
    return GeneralNumber(rounded == 0 ? 0.0 : rounded);
}

QVariant fieldOf(const RecordSet& set, int row, const char* name) {
    const QString field = QLatin1String(name);
    return row >= 0 && row < set.rowCount() && set.hasField(field) ? set.value(row, field) : QVariant();
}

// The plain text form of a field: numbers in the general number format, text as it stands.
QString textOf(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return GeneralNumber(value.toDouble() == 0 ? 0.0 : value.toDouble());
    return value.toString();
}

// The system locale's separator between hours and minutes (":" where the format has none).
QString timeSeparator() {
    // With "HH.mm.ss" the first loop stops at 0, the second at 2, and the result is ".". A letter
    // straight after the hours, or nothing at all, gives ":".
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    qsizetype i = 0;
    while (i < format.size() && format.at(i) != u'h' && format.at(i) != u'H')
        ++i;
    while (i < format.size() && (format.at(i) == u'h' || format.at(i) == u'H'))
        ++i;
    return i < format.size() && !format.at(i).isLetter() ? QString(format.at(i)) : QStringLiteral(":");
}

QString centred(const QString& text, int width) {
    // Counted in printer columns: a text of 10 columns in a width of 40 gets 15 blanks. An odd
    // blank is dropped on the left, and text wider than the paper starts at the edge uncut.
    const int blanks = (width - DeviceTextWidth(text)) / 2;
    return QString(std::max(blanks, 0), QLatin1Char(' ')) + text;
}

QByteArray withLineEnds(const QStringList& lines, const QString& codePage) {
    QString text;
    // The last line gets its CR LF too, so the printer's next job starts on a new line.
    for (const QString& line : lines)
        text += line + QLatin1String("\r\n");
    return EncodeForDevice(text, codePage);
}

} // namespace

QStringList TextReceiptLines(TerminalContext& ctx, int width, const RecordSet& header,
                             const RecordSet& lines) {
    const bool showDiscount = optionOn(ctx, "PrintDiscount");
    const int qtyWidth = 4, priceWidth = 6, discWidth = showDiscount ? 4 : 0, amountWidth = 7;
    // Goods get what the fixed columns leave: on 40 columns 23, or 19 with the discount column; on
    // 30 columns 13, or 9.
    const int goodsWidth = std::max(width - qtyWidth - priceWidth - discWidth - amountWidth, 0);

    const QString content = option(ctx, "PrintContent");
    const char* goodsField = "GoodsNAme";
    // Each of the three headings is eight columns long; the heading row below subtracts that 8
    // when it pads to goodsWidth.
    QString goodsHeading = QStringLiteral("  Name  ");
    if (content == QLatin1String("Code+Qty+Price+Amount")) {
        goodsField = "GoodsCode";
        goodsHeading = QStringLiteral("  Code  ");
    } else if (content == QLatin1String("Bar Code+Qty+Price+Amount")) {
        goodsField = "BarCode";
        goodsHeading = QStringLiteral("Bar Code");
    }

    // A current row outside the set, such as one left past the end, falls back to row 0. With an
    // empty header fieldOf still finds no row, and the fields print empty.
    const int h =
        header.currentRow() >= 0 && header.currentRow() < header.rowCount() ? header.currentRow() : 0;
    const auto head = [&](const char* name) { return fieldOf(header, h, name); };
    const QString rule(width, QLatin1Char('-'));

    QStringList out;
    out << centred(option(ctx, "Header"), width);
    const QString headerExplain = option(ctx, "HeaderExplain");
    if (!headerExplain.trimmed().isEmpty())
        out << centred(headerExplain, width);
    QString cashier = QStringLiteral("Cashier:") + ctx.LoginCashier.CashierName;
    if (optionOn(ctx, "PrintOrderNo"))
        cashier += QStringLiteral("Bill No.:") + textOf(head("OrderNo"));
    out << cashier;
    // An invalid date-time turns into empty text, so the labels "Date:" and " Time:" are then
    // printed with nothing after them.
    const QDateTime orderDate = StoredDateTime(head("OrderDate"));
    const QString sep = timeSeparator();
    // The separator is put into the format first, giving for example "hh.mm.ss". Without an AM/PM
    // mark in the format, hh runs over 24 hours.
    out << QStringLiteral("Date:") + orderDate.toString(QStringLiteral("yyyy-MM-dd")) +
               QStringLiteral(" Time:") + orderDate.toString(QStringLiteral("hh%1mm%1ss").arg(sep));
    // Guide and cardholder come from ctx and not from the header, so they are whoever is current
    // at the time of printing.
    if (optionOn(ctx, "PrintPOSEmployee"))
        out << QStringLiteral("Guide:") + ctx.CurrentGuide.EmployeeName;
    if (optionOn(ctx, "PrintCardNo") && !ctx.CurrentCard.CardCode.isEmpty())
        out << QStringLiteral("Cardholder:") + ctx.CurrentCard.HolderName + QStringLiteral(" Card Id:") +
                   ctx.CurrentCard.CardCode;
    out << rule;
    out << goodsHeading + QString(std::max(goodsWidth - 8, 0), QLatin1Char(' ')) + QStringLiteral(" Qty") +
               QStringLiteral("  ") + QStringLiteral("Price") +
               (showDiscount ? QStringLiteral("Disc") + QStringLiteral("  ") : QString()) +
               QStringLiteral(" Amount");

    double discountTotal = 0;
    for (int row = 0; row < lines.rowCount(); ++row) {
        const QVariant discount = fieldOf(lines, row, "Discount");
        const double quantity = fieldOf(lines, row, "Quantity").toDouble();
        const double price = fieldOf(lines, row, "Price").toDouble();
        const double amount = fieldOf(lines, row, "Amount").toDouble();
        // What the line would cost at its price, less what was charged: 3 pieces at 10 charged at
        // 27 add 3. The sum stays unrounded here and is rounded once, by computed().
        discountTotal += price * quantity - amount;

        // Cut by columns, not characters: of twelve Chinese characters, 24 columns, eleven fit
        // into 23, and the padding adds the blank that is left over.
        const QString goods = CutToWidth(textOf(fieldOf(lines, row, goodsField)).trimmed(), goodsWidth);
        // The padding never shortens, so a price of more than six columns shifts the rest of its
        // row to the right and keeps all its digits.
        QString line = PadRightToWidth(goods, goodsWidth) +
                       PadRightToWidth(textOf(fieldOf(lines, row, "Quantity")), qtyWidth) +
                       PadLeftToWidth(textOf(fieldOf(lines, row, "Price")), priceWidth);
        if (showDiscount) {
            // 100 means the full price was charged, and the column stays blank, as it does for a
            // null discount. The blanks are still added so that the amounts line up.
            const bool none = !discount.isNull() && discount.toDouble() == 100;
            line += PadLeftToWidth(none ? QString() : textOf(discount).trimmed(), discWidth);
        }
        out << line + PadLeftToWidth(textOf(fieldOf(lines, row, "Amount")), amountWidth);
    }
    out << rule;

    QString receivable = QStringLiteral("Account Receivable: ") + textOf(head("RealAmount"));
    if (optionOn(ctx, "PrintDisAmount"))
        receivable += QStringLiteral("Discount amount: ") + computed(ctx, discountTotal);
    out << receivable;
    // The payment is worked out from the bill and the change: 87.5 charged and 12.5 given back
    // print as 100.
    out << QStringLiteral("Client Payment: ") +
               computed(ctx, head("RealAmount").toDouble() + head("BackAmount").toDouble()) +
               QStringLiteral("  Change: ") + textOf(head("BackAmount"));
    // The split into cash and card depends on the card code stored with the bill, not on
    // ctx.CurrentCard as the cardholder line does.
    if (!textOf(head("CardCode")).isEmpty())
        out << QStringLiteral("Cash Pay: ") + textOf(head("CashAmount")) + QStringLiteral("Card Pay: ") +
                   textOf(head("CardAmount"));
    // Printed as it is stored: masked (a header from anywhere else is masked here).
    const QString bankCard = textOf(head("BankCardNo")).trimmed();
    if (!bankCard.isEmpty())
        out << QStringLiteral("Bank Card: ") + MaskedCardNumber(bankCard);
    out << option(ctx, "Footer");
    out << option(ctx, "FooterExplain");
    // Each empty string ends up as a bare CR LF, which feeds the paper seven lines past the
    // footer.
    for (int i = 0; i < 7; ++i)
        out << QString();
    return out;
}

void PrintTextReceipt(TerminalContext& ctx, const QString& port, int width, const RecordSet& header,
                      RecordSet& lines) {
    // Checked before any line is built, so `lines` keeps its current row when the port is refused.
    if (!PrintPortUsable(ctx.Settings, port)) {
        ShowHint(ctx, portNotSetUp);
        return;
    }
    const QStringList text = TextReceiptLines(ctx, width, header, lines);
    // Moved before the write, so the row is at the end even when WriteToPrintPort throws. This is
    // why `lines` is not const.
    lines.setCurrentRow(lines.rowCount()); // walked to its end, as the printout leaves it
    WriteToPrintPort(ctx, port, withLineEnds(text, ctx.Settings.DeviceCodePage), QStringLiteral("Receipt"));
}

ReportVariables ReceiptVariables(TerminalContext& ctx, const RecordSet& header) {
    ReportVariables variables = SetReportVariables(ctx);
    // An empty header gives empty text, while a null amount in an existing row gives "0.00". Row 0
    // is used here, whatever the header's current row is.
    const auto money = [&header](const char* field) {
        return header.isEmpty() ? QString()
                                : FormatAmount(header.value(0, QLatin1String(field)).toDouble(), 2);
    };
    variables.append({QStringLiteral("Amount charged"), money("RealAmount")});
    variables.append({QStringLiteral("Deduction"), money("AdjustAmount")});
    return variables;
}

void PrintTemplateReceipt(TerminalContext& ctx, ReportEngine& engine, const RecordSet& header,
                          const RecordSet& lines) {
    PrintReportTemplate(ctx, engine, ReceiptTemplate, ReceiptVariables(ctx, header), lines);
}

void DesignReceiptTemplate(TerminalContext& ctx, ReportEngine& engine, const RecordSet& header,
                           const RecordSet& lines) {
    // Uses the same template and variables as PrintTemplateReceipt, so a name offered while
    // designing is also filled when printing. A new variable belongs in ReceiptVariables, where
    // both get it.
    DesignReportTemplate(ctx, engine, ReceiptTemplate, ReceiptVariables(ctx, header), lines);
}

void PrintSaleReceipt(TerminalContext& ctx, ReportEngine& engine, const RecordSet& header, RecordSet& lines) {
    if (hardwareSetting(ctx, "HavePrinter") != QLatin1String("Y"))
        return;
    const QString model = hardwareSetting(ctx, "PrintModel");
    if (model == QLatin1String("0")) {
        const QString port = hardwareSetting(ctx, "PrintPort");
        if (port.isEmpty()) {
            ShowHint(ctx, portNotSetUp);
            return;
        }
        // Every PaperType other than "0" is laid out for the narrower 30 columns.
        const int width = hardwareSetting(ctx, "PaperType") == QLatin1String("0") ? 40 : 30;
        PrintTextReceipt(ctx, port, width, header, lines);
    } else if (model == QLatin1String("1")) {
        PrintTemplateReceipt(ctx, engine, header, lines);
    } else {
        ShowHint(ctx, QStringLiteral("Unkonw print type,unable to print!"));
    }
}

// Prints lines the caller has already laid out: PrintModel and PaperType are not looked at, so
// they go out as text even when receipts use the template.
void PrintTextLines(TerminalContext& ctx, const QStringList& lines) {
    if (hardwareSetting(ctx, "HavePrinter") != QLatin1String("Y"))
        return;
    const QString port = hardwareSetting(ctx, "PrintPort");
    if (!PrintPortUsable(ctx.Settings, port)) {
        ShowHint(ctx, portNotSetUp);
        return;
    }
    WriteToPrintPort(ctx, port, withLineEnds(lines, ctx.Settings.DeviceCodePage),
                     QStringLiteral("Hand over"));
}
