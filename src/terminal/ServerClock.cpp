#include "ServerClock.h"

namespace {

constexpr qint64 StaleAfterMs = 10 * 60 * 1000;
// More than the wall clock's own wander between two readings of a busy till, less than any
// setting of the clock by hand.
constexpr qint64 ClocksPartedMs = 2000;

} // namespace

void ServerClock::learn(const QDateTime& serverTime) {
    if (!serverTime.isValid())
        return;
    learntAt = QDateTime::currentDateTime();
    offsetMs = learntAt.msecsTo(serverTime);
    since.start();
}

std::optional<QDateTime> ServerClock::now() const {
    if (!since.isValid())
        return std::nullopt;
    const QDateTime wall = QDateTime::currentDateTime();
    const qint64 steadyMs = since.elapsed();
    if (steadyMs > StaleAfterMs || qAbs(learntAt.msecsTo(wall) - steadyMs) > ClocksPartedMs)
        return std::nullopt;
    return wall.addMSecs(offsetMs);
}
