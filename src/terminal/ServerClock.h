#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <optional>

// The book's time as last read from it, carried on by this PC's clock, so that a linked-net bill
// needs no round trip of its own for the time: every answer of the book that tells its time sets
// the clock again. A reading goes stale after some minutes, and at once when this PC's wall clock
// and its steady clock part (the clock was set, or the PC slept): the time is then read afresh.
class ServerClock {
  public:
    void learn(const QDateTime& serverTime);
    std::optional<QDateTime> now() const;

  private:
    qint64 offsetMs = 0; // the book's time less this PC's wall clock
    QDateTime learntAt;  // this PC's wall clock when learnt
    QElapsedTimer since; // the steady clock since then
};
