#pragma once

#include "data/Sql.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <sys/types.h>
#include <thread>
#include <vector>

// The server process of a connection (its backend), found by asking the connection itself.
inline pid_t BackendOf(const QSqlDatabase& db) {
    QSqlQuery pid = ExecOrThrow(db, "SELECT pg_backend_pid()");
    if (!pid.next())
        throw std::runtime_error("no backend pid");
    return static_cast<pid_t>(pid.value(0).toInt());
}

// The postmaster: the parent of every backend.
inline pid_t PostmasterOf(pid_t backend) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(backend));
    if (!stat.open(QIODevice::ReadOnly))
        throw std::runtime_error("no such process");
    const QByteArray line = stat.readAll();
    // pid (comm) state ppid ...: the command may hold blanks and brackets, so read after the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return static_cast<pid_t>(fields.value(1).toInt());
}

// Server processes stopped with SIGSTOP, their TCP connections kept up by the kernel, as a hung
// server's are. They go on (SIGCONT) when resume() is called or the object ends, and at the latest
// after `safety`, so that a till without a limit of its own comes back instead of hanging the
// test: resumedBySafety() then tells.
class StoppedServer {
  public:
    explicit StoppedServer(std::vector<pid_t> pids, std::chrono::seconds safety = std::chrono::seconds(60))
        : pids(std::move(pids)) {
        for (const pid_t pid : this->pids)
            if (kill(pid, SIGSTOP) != 0)
                throw std::runtime_error("cannot stop the server process");
        timer = std::thread([this, safety] {
            std::unique_lock lock(mutex);
            if (!wake.wait_for(lock, safety, [this] { return resumed; })) {
                bySafety = true;
                resumeLocked();
            }
        });
    }
    ~StoppedServer() {
        resume();
        timer.join();
    }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

    void resume() {
        {
            std::lock_guard lock(mutex);
            resumeLocked();
        }
        wake.notify_all();
    }
    bool resumedBySafety() const { return bySafety; }

  private:
    void resumeLocked() {
        if (resumed)
            return;
        resumed = true;
        for (auto it = pids.rbegin(); it != pids.rend(); ++it)
            kill(*it, SIGCONT);
    }

    std::vector<pid_t> pids;
    std::mutex mutex;
    std::condition_variable wake;
    bool resumed = false;
    std::atomic<bool> bySafety{false};
    std::thread timer;
};
