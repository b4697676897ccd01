/*
 * Carries TCP connections between local clients and one server, holding each chunk back for a set
 * delay and counting what passes. The accepting thread opens a server connection for each client
 * and starts two pumps on the pair, one per direction; a pump reads, counts and queues, and a
 * writer thread of its own sends. Both pumps share a Link, which remembers who sent last and
 * closes the two sockets when the last of them lets go.
 */
#include "DelayProxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Tries the first address the look-up gives and returns -1 on failure. TCP_NODELAY keeps the
// system from holding back small messages, which would add to the set delay.
int connectTo(const std::string& host, int port) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = socket(found->ai_family, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

// send() may take only part of the data, hence the loop; MSG_NOSIGNAL makes a closed peer an error
// here instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// One client connection and its server connection; the side that last sent decides what a
// client's message counts as.
struct DelayProxy::Link {
    int client = -1, server = -1;
    std::atomic<int> lastFrom{0}; // 0 nothing yet, 1 client, 2 server
    ~Link() {
        if (client >= 0)
            close(client);
        if (server >= 0)
            close(server);
    }
};

DelayProxy::DelayProxy(std::string targetHost, int port, int delay)
    : host(std::move(targetHost)), targetPort(port), delayMs(delay) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so the system picks a free one; getsockname() then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 64);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listenPort = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
}

DelayProxy::~DelayProxy() {
    stopping = true;
    shutdown(listener, SHUT_RDWR);
    close(listener);
    // Joined before the mutex is taken: the accepting thread needs that mutex to add pumps, and
    // once it has ended the list no longer grows.
    acceptor.join();
    std::lock_guard<std::mutex> lock(threadsMutex);
    for (std::thread& t : threads)
        t.join();
}

void DelayProxy::resetCounts() {
    trips = 0;
    toServer = 0;
    toClient = 0;
}

void DelayProxy::acceptLoop() {
    while (!stopping) {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = connectTo(host, targetPort);
        // Dropping the only reference to the Link closes the client's socket too.
        if (link->server < 0)
            continue;
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard<std::mutex> lock(threadsMutex);
        threads.emplace_back([this, link] { pump(link, true); });
        threads.emplace_back([this, link] { pump(link, false); });
    }
}

// Reads one direction and writes each chunk once its delay has passed, in order, from a thread of
// its own, so that what follows is read meanwhile as a real line carries it.
void DelayProxy::pump(std::shared_ptr<Link> link, bool fromClient) {
    const int in = fromClient ? link->client : link->server;
    const int out = fromClient ? link->server : link->client;
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    std::deque<Chunk> queue;
    std::mutex queueMutex;
    std::condition_variable queued;
    bool ended = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(queueMutex);
        for (;;) {
            queued.wait(lock, [&] { return ended || !queue.empty(); });
            if (queue.empty())
                break;
            Chunk chunk = std::move(queue.front());
            queue.pop_front();
            // Unlocked while it sleeps and sends, so the reader can go on queueing. With a delay
            // of 20 ms, chunks read at 0 and 5 ms leave at 20 and 25, not 20 and 40.
            lock.unlock();
            std::this_thread::sleep_until(chunk.due);
            const bool sent = sendAll(out, chunk.bytes.data(), chunk.bytes.size());
            lock.lock();
            if (!sent)
                break;
        }
        // Once the queue has run dry this passes the end of the stream on, while the other
        // direction stays open.
        shutdown(out, SHUT_WR);
    });
    char buffer[65536];
    while (!stopping) {
        pollfd waiting{in, POLLIN, 0};
        const int ready = poll(&waiting, 1, 100);
        if (ready == 0)
            continue;
        const ssize_t n = ready < 0 ? -1 : recv(in, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        if (fromClient) {
            toServer += n;
            // Chunks in a row from the client count once: client, client, server, client makes two
            // trips.
            if (link->lastFrom.exchange(1) != 1)
                ++trips;
        } else {
            toClient += n;
            link->lastFrom = 2;
        }
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back({Clock::now() + std::chrono::milliseconds(delayMs.load()),
                         std::string(buffer, static_cast<size_t>(n))});
        queued.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // The writer still works off the queue after this; it uses local variables of this
        // function, so it is joined before they go.
        ended = true;
        queued.notify_one();
    }
    writer.join();
}
