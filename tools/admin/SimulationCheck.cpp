/*
 * Gives everything one simulated run puts in the book a name built from the run's tag, then checks
 * the book once the tills are done. The LIKE patterns pick out the run's rows by those same names,
 * so a name and its pattern must change together. CheckSimulatedRun counts what it finds, compares
 * it with what the tills reported, and adds up the differences in one RunCheck.
 */
#include "SimulationCheck.h"

#include "data/RecordSet.h"

#include <cmath>
#include <map>

namespace {
// Pads to the width but never cuts: 35 gives "00Z" and 36 gives "010" at width 3, while a value
// above 46655 would come out longer than three.
QString base36(int value, int width) {
    return QString::number(value, 36).toUpper().rightJustified(width, QLatin1Char('0'));
}
// The till is padded to five decimal digits, so stem "SC", tag "ABC" and till 7 give "SCABC00007".
QString numbered(const char* stem, const QString& tag, int till) {
    return QStringLiteral("%1%2%3").arg(QLatin1String(stem), tag).arg(till, 5, 10, QLatin1Char('0'));
}
} // namespace

QString SimulationNames::prefix(int till) const {
    return tag + base36(till, 3);
}
QString SimulationNames::ownCard(int till) const {
    return numbered("SC", tag, till);
}
QString SimulationNames::sharedCard() const {
    return QStringLiteral("SS") + tag;
}
QString SimulationNames::stallCard() const {
    return QStringLiteral("ST") + tag;
}
QString SimulationNames::voucher(int till, int k) const {
    return numbered("SV", tag, till) + QLatin1Char('_') + QString::number(k);
}
QString SimulationNames::stallVoucher() const {
    return QStringLiteral("SW") + tag;
}
QString SimulationNames::tokenStem(int till) const {
    return QStringLiteral("SIM-%1-%2-").arg(tag).arg(till);
}
QString SimulationNames::tokenPattern() const {
    return QStringLiteral("SIM-") + tag + QStringLiteral("-%");
}
QString SimulationNames::billPattern() const {
    return QStringLiteral("XS") + tag + QLatin1Char('%');
}
// Covers the tills' own cards only; the shared and stall cards begin with other letters, so the
// card query has to name them as well.
QString SimulationNames::ownCardPattern() const {
    return QStringLiteral("SC") + tag + QLatin1Char('%');
}

RunCheck CheckSimulatedRun(const QSqlDatabase& db, const SimulationNames& names,
                           const QMap<QString, QString>& reported, qint64 reportedLines) {
    RunCheck check;
    const QString pattern = names.billPattern();
    std::map<QString, int> onServer;
    const RecordSet bills = RecordSet::Open(
        db, QStringLiteral("SELECT OrderNo, COUNT(*) FROM QTSaleOrder WHERE OrderNo LIKE ? GROUP BY OrderNo"),
        {pattern});
    for (int r = 0; r < bills.rowCount(); ++r)
        onServer[bills.value(r, 0).toString()] = bills.value(r, 1).toInt();
    std::map<QString, int> tokens;
    const RecordSet memos = RecordSet::Open(
        db, QStringLiteral("SELECT Memo, COUNT(*) FROM QTSaleOrder WHERE Memo LIKE ? GROUP BY Memo"),
        {names.tokenPattern()});
    for (int r = 0; r < memos.rowCount(); ++r)
        tokens[memos.value(r, 0).toString()] = memos.value(r, 1).toInt();
    // A bill needs both its number and its token in the book; missing either or both counts as one
    // loss.
    for (auto it = reported.cbegin(); it != reported.cend(); ++it)
        check.lost += onServer.count(it.key()) && tokens.count(it.value()) ? 0 : 1;
    // Only the surplus counts: a number found three times adds 2, one found once adds 0.
    for (const auto& [orderNo, count] : onServer) {
        check.doubled += count - 1;
        check.unreported += reported.contains(orderNo) ? 0 : 1;
    }
    for (const auto& [token, count] : tokens)
        check.doubled += count - 1;
    auto count = [&](const QString& sql) { return RecordSet::Open(db, sql, {pattern}).value(0, 0).toInt(); };
    // Unlike the loops above, this adds one for each repeated bill and line number, however many
    // copies there are.
    check.doubled +=
        count(QStringLiteral("SELECT COUNT(*) FROM (SELECT OrderNo FROM QTSaleOrderDetail WHERE "
                             "OrderNo LIKE ? GROUP BY OrderNo, SerialNo HAVING COUNT(*) > 1) d"));
    // Bills without a voucher are left out, as their empty CardNo1 would otherwise group together
    // as one voucher spent many times.
    check.doubled +=
        count(QStringLiteral("SELECT COUNT(*) FROM (SELECT CardNo1 FROM QTSaleOrder WHERE OrderNo "
                             "LIKE ? AND CardNo1 <> '' GROUP BY CardNo1 HAVING COUNT(*) > 1) v"));
    const qint64 lines =
        RecordSet::Open(db, QStringLiteral("SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo LIKE ?"),
                        {pattern})
            .value(0, 0)
            .toLongLong();
    // Lines of unreported bills are in the count too, so the book may hold more than was reported:
    // 100 reported and 97 found gives 3, 104 found gives 0.
    check.linesLost = static_cast<int>(qMax<qint64>(0, reportedLines - lines));
    // Each card's balance against the card parts of its bills, to the cent.
    const RecordSet cards = RecordSet::Open(
        db,
        QStringLiteral(
            "SELECT c.CardsCode, c.Amount, c.TotalSaleCount, COALESCE(b.paid, 0), COALESCE(b.bills, 0) "
            "FROM QTCards c LEFT JOIN (SELECT CardCode, SUM(CardAmount) paid, COUNT(*) bills FROM "
            "QTSaleOrder WHERE OrderNo LIKE ? GROUP BY CardCode) b ON b.CardCode = c.CardsCode "
            "WHERE c.CardsCode LIKE ? OR c.CardsCode IN (?, ?)"),
        {pattern, names.ownCardPattern(), names.sharedCard(), names.stallCard()});
    for (int r = 0; r < cards.rowCount(); ++r) {
        // Whole cents are compared because doubles seldom hold decimal fractions exactly. Bills of
        // 12.35 on a card must leave 99998765 cents.
        const qint64 balance = std::llround(cards.value(r, 1).toDouble() * 100);
        const qint64 expected = std::llround((SimulationCardBalance - cards.value(r, 3).toDouble()) * 100);
        const bool exact = balance == expected && cards.value(r, 2).toInt() == cards.value(r, 4).toInt();
        check.cardsWrong += exact ? 0 : 1;
        // Stays false when the shared card has no row at all; passed() does not look at it.
        if (cards.value(r, 0).toString() == names.sharedCard())
            check.sharedCardExact = exact;
    }
    return check;
}
