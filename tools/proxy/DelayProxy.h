#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP proxy on 127.0.0.1 in front of a server that delays every chunk by a fixed time in each
// direction, as a line to a distant book would, and counts what passes: bytes each way and round
// trips (a client's message after the server had the word, or the first of a connection).
class DelayProxy {
  public:
    DelayProxy(std::string targetHost, int targetPort, int delayMs);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int port() const { return listenPort; }
    void setDelay(int ms) { delayMs = ms; }
    void resetCounts();
    std::int64_t roundTrips() const { return trips; }
    std::int64_t bytesToServer() const { return toServer; }
    std::int64_t bytesToClient() const { return toClient; }

  private:
    struct Link;
    void acceptLoop();
    void pump(std::shared_ptr<Link> link, bool fromClient);

    std::string host;
    int targetPort;
    std::atomic<int> delayMs;
    int listener = -1;
    int listenPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<std::int64_t> trips{0}, toServer{0}, toClient{0};
    std::thread acceptor;
    std::mutex threadsMutex;
    std::vector<std::thread> threads;
};
