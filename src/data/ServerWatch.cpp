/*
 * Keeps one background thread that polls the sockets of watched connections and breaks off
 * requests that get no answer. WatchServerAnswers registers a connection, and ServerCall marks the
 * time a request is in progress. The thread compares the kernel's count of received bytes from
 * poll to poll; after the limit it sends a cancel, and after a further grace it shuts the socket
 * down. One mutex guards the entries and remembered limits that callers and the thread share.
 */
#include "ServerWatch.h"

#include "EngineHandles.h"

#include <QHash>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <libpq-fe.h>
#include <linux/tcp.h> // the kernel's tcp_info, with its byte counts
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Also the most by which a limit is normally overrun: the cancel goes out at the first poll after
// it.
constexpr auto pollPeriod = std::chrono::milliseconds(200);
// Counted on top of the limit: with 30 seconds the cancel goes out at 30 and the shutdown comes at
// 32.
constexpr auto cancelGrace = std::chrono::seconds(2);

// An entry owns its duplicate descriptor and its cancel object; drop releases both.
struct Watched {
    QString name;
    std::chrono::seconds limit{0};
    int ownSocket = -1; // libpq's descriptor: the connection is gone once it names another file
    int socket = -1;    // our own descriptor of the same socket, which no one else can reuse
    ino_t inode = 0;
    dev_t device = 0;
    PGcancel* cancel = nullptr;
    // Depth of nested ServerCalls; 0 means idle, when silence is normal.
    int calls = 0;
    Clock::time_point silentSince;
    quint64 received = 0;
    bool givenUp = false;
};

quint64 bytesReceived(int socket) {
    // Counts data the kernel took in, whether or not libpq has read it. Bare acknowledgements
    // bring no data and so do not pass for an answer.
    tcp_info info{};
    socklen_t size = sizeof info;
    return getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? info.tcpi_bytes_received : 0;
}

bool stillOwned(const Watched& w) {
    struct stat now {};
    // A closed descriptor makes fstat fail; a number already reused for another file shows a
    // different inode or device.
    return fstat(w.ownSocket, &now) == 0 && now.st_ino == w.inode && now.st_dev == w.device;
}

// Takes over the cancel object and frees it on the new thread. PQcancel works from that object
// alone and does not touch the connection.
void cancelBeside(PGcancel* cancel) {
    std::thread([cancel] {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }).detach();
}

class Watchdog {
  public:
    static Watchdog& instance() {
        static Watchdog dog;
        return dog;
    }

    void watch(const QString& name, pg_conn* conn, int seconds) {
        std::lock_guard lock(mutex);
        // Matched by name as well as by handle, since a reopened connection may have a new handle.
        // keys() returns a copy, so drop may erase during the loop.
        for (pg_conn* key : entries.keys())
            if (key == conn || entries[key].name == name)
                drop(key);
        // Stored before the checks below, so the limit is remembered by name even when this socket
        // is not watched.
        limits.insert(name, seconds);
        const int own = PQsocket(conn);
        struct stat file {};
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (seconds <= 0 || own < 0 || fstat(own, &file) != 0 ||
            getpeername(own, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            (address.ss_family != AF_INET && address.ss_family != AF_INET6))
            return;
        Watched w;
        w.name = name;
        w.limit = std::chrono::seconds(seconds);
        w.ownSocket = own;
        // The duplicate refers to the same TCP connection, so the byte count and the shutdown work
        // through it, even if libpq's number is reused.
        w.socket = fcntl(own, F_DUPFD_CLOEXEC, 0);
        if (w.socket < 0)
            return;
        w.inode = file.st_ino;
        w.device = file.st_dev;
        w.cancel = PQgetCancel(conn);
        entries.insert(conn, w);
        // The thread starts with the first watched connection; the mutex held here keeps two
        // callers from both starting it.
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
    }

    int limitOf(const QString& name) {
        std::lock_guard lock(mutex);
        return limits.value(name, 0);
    }

    void begin(pg_conn* conn) {
        std::lock_guard lock(mutex);
        const auto it = entries.find(conn);
        // The count rises for nested calls too, but only the outermost one starts the silence
        // clock and takes the byte count.
        if (it == entries.end() || it->calls++ > 0)
            return;
        it->silentSince = Clock::now();
        it->received = bytesReceived(it->socket);
    }

    void end(pg_conn* conn) {
        std::lock_guard lock(mutex);
        const auto it = entries.find(conn);
        // Watching again inside a call makes a new entry with count 0, so the call's end must not
        // take it below zero.
        if (it != entries.end() && it->calls > 0)
            --it->calls;
    }

    ~Watchdog() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (pg_conn* key : entries.keys())
                drop(key);
        }
        // The lock is released before the join, because run needs the mutex to wake and see
        // stopping.
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

  private:
    // The caller holds the mutex. Only the duplicate is closed; libpq's own descriptor stays with
    // libpq.
    void drop(pg_conn* key) {
        const auto it = entries.find(key);
        if (it == entries.end())
            return;
        close(it->socket);
        if (it->cancel)
            PQfreeCancel(it->cancel);
        entries.erase(it);
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            // Waiting releases the mutex, which is when callers get to begin, end and watch. An
            // early wake-up only polls sooner.
            wake.wait_for(lock, pollPeriod);
            const Clock::time_point now = Clock::now();
            for (pg_conn* key : entries.keys()) {
                Watched& w = entries[key];
                // Tested before the idle check, so the duplicate of a closed connection is
                // released even when no request is running. w is invalid after drop.
                if (!stillOwned(w)) {
                    drop(key);
                    continue;
                }
                if (w.givenUp || w.calls == 0)
                    continue;
                const quint64 received = bytesReceived(w.socket);
                if (received != w.received) { // the server is answering
                    w.received = received;
                    w.silentSince = now;
                    continue;
                }
                if (now - w.silentSince < w.limit)
                    continue;
                if (w.cancel) { // made once, on the connection's own thread
                    cancelBeside(w.cancel);
                    // The thread now owns it; without this, drop would free it a second time.
                    w.cancel = nullptr;
                } else if (now - w.silentSince >= w.limit + cancelGrace) {
                    // Closing the duplicate would not wake a call waiting on libpq's descriptor;
                    // shutdown acts on the connection itself.
                    shutdown(w.socket, SHUT_RDWR);
                    w.givenUp = true;
                }
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;
    QHash<pg_conn*, Watched> entries;
    QHash<QString, int> limits;
};

} // namespace

void WatchServerAnswers(const QSqlDatabase& db, int seconds) {
    if (pg_conn* conn = PostgresHandle(db))
        Watchdog::instance().watch(db.connectionName(), conn, seconds);
}

void WatchServerAnswers(const QSqlDatabase& db) {
    // limitOf has released the mutex before watch takes it, which matters because the mutex is not
    // recursive. An unknown name gives 0, so nothing is watched.
    WatchServerAnswers(db, Watchdog::instance().limitOf(db.connectionName()));
}

ServerCall::ServerCall(pg_conn* conn) : conn(conn) {
    if (conn)
        Watchdog::instance().begin(conn);
}

ServerCall::ServerCall(const QSqlDatabase& db) : ServerCall(PostgresHandle(db)) {}

ServerCall::~ServerCall() {
    // The handle is used here only as a key to look up the entry.
    if (conn)
        Watchdog::instance().end(conn);
}

void CancelServerRequest(pg_conn* conn) {
    if (PGcancel* cancel = PQgetCancel(conn))
        cancelBeside(cancel);
}

bool ServerConnectionLost(const QSqlDatabase& db) {
    pg_conn* conn = PostgresHandle(db);
    // libpq notices a shut socket only when it next uses it, so the answer is meaningful after the
    // interrupted call has returned.
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}
