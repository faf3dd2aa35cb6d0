// A scripted server on the loopback for the network line's tests.
#ifndef TARNEL_TESTS_SCRIPTED_PEER_H
#define TARNEL_TESTS_SCRIPTED_PEER_H

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "../support/loopback.h"
#include "line/telnet.h"

// The script runs on the peer's serving thread with the accepted socket, which is closed for it
// when it returns, so returning is how a script ends its connection.
typedef std::function<void(int)> TScript;

// Accepts connections on 127.0.0.1 and runs the script on each, in turn.
class TPeer {
public:
    explicit TPeer(TScript aScript) : iScript(std::move(aScript)) {
        int port = 0;
        iListen = ListenOnLoopback(8, port);
        iPort = static_cast<std::uint16_t>(port);
        iThread = std::thread([this] { Serve(); });
    }
    // join waits for a running script to return, so each script must end by itself; iStop is only
    // seen between connections.
    ~TPeer() {
        iStop = true;
        iThread.join();
        close(iListen);
    }
    std::string Device(const char* aScheme = "rfc2217") const {
        return std::string(aScheme) + "://127.0.0.1:" + std::to_string(iPort);
    }
    int Connections() const { return iConnections; }
    // Waits until the scripts of this many connections have ended.
    void WaitFinished(int aCount) {
        // Tries up to 300 times 10 ms, about three seconds, and does not report whether the count
        // was reached; iFinished rises only after a script returned and its socket was closed.
        for (int i = 0; i < 300 && iFinished < aCount; ++i) usleep(10000);
    }
    // A copy taken under the lock, as the serving thread may be recording at the same time; bytes
    // from all connections build up together and are never cleared.
    TBytes Received() {
        std::lock_guard<std::mutex> lock(iMutex);
        return iReceived;
    }
    void Record(const std::uint8_t* aBytes, std::size_t aCount) {
        std::lock_guard<std::mutex> lock(iMutex);
        iReceived.insert(iReceived.end(), aBytes, aBytes + aCount);
    }

private:
    void Serve() {
        while (!iStop) {
            pollfd fd = {iListen, POLLIN, 0};
            // The 20 ms poll lets the loop see iStop; clients are served one at a time, so the
            // next is accepted only once the current script has ended.
            if (poll(&fd, 1, 20) <= 0) continue;
            const int client = accept(iListen, nullptr, nullptr);
            if (client < 0) continue;
            const int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ++iConnections;
            iScript(client);
            close(client);
            ++iFinished;
        }
    }

    TScript iScript;
    int iListen = -1;
    std::uint16_t iPort = 0;
    std::atomic<bool> iStop{false};
    std::atomic<int> iConnections{0};
    std::atomic<int> iFinished{0};
    std::mutex iMutex;
    TBytes iReceived;
    std::thread iThread;
};

inline TBytes B(std::initializer_list<int> aBytes) {
    TBytes out;
    for (int b : aBytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// The result of send is ignored; MSG_NOSIGNAL makes a closed client an error return rather than
// SIGPIPE.
inline void Send(int aFd, const TBytes& aBytes) { send(aFd, aBytes.data(), aBytes.size(), MSG_NOSIGNAL); }
inline void Send(int aFd, const std::string& aText) { send(aFd, aText.data(), aText.size(), MSG_NOSIGNAL); }

// Reads for the time, recording into the peer; false when the client closed.
inline bool Take(TPeer& aPeer, int aFd, int aMillis) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMillis);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd fd = {aFd, POLLIN, 0};
        // A poll timeout or error does not end the loop before the deadline; only recv returning 0
        // or less makes the result false.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        std::uint8_t buffer[512];
        const ssize_t n = recv(aFd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        aPeer.Record(buffer, static_cast<std::size_t>(n));
    }
}

// The server's code is the client's plus 100, so Answer(12, B({1})) gives 255 250 44 112 1 255
// 240; the value is not escaped, so it must hold no 255.
inline TBytes Answer(int aCode, const TBytes& aValue) {
    TBytes out = B({255, 250, 44, aCode + 100});
    out.insert(out.end(), aValue.begin(), aValue.end());
    out.push_back(255);
    out.push_back(240);
    return out;
}

// A server's agreement with the tool's request; aRate the rate it puts in force.
inline TBytes Agreement(std::uint32_t aRate = 115200, bool aPurge = true) {
    // Agrees to BINARY both ways and to the com port option, then answers rate, data size, parity,
    // stop size and control in turn; 115200 is 0x0001C200, sent as 0 1 194 0.
    TBytes out = B({255, 253, 0, 255, 251, 0, 255, 253, 44});
    for (const TBytes& a : {Answer(1, B({int(aRate >> 24), int(aRate >> 16 & 255), int(aRate >> 8 & 255),
                                         int(aRate & 255)})),
                            Answer(2, B({8})), Answer(3, B({1})), Answer(4, B({1})), Answer(5, B({1}))}) {
        out.insert(out.end(), a.begin(), a.end());
    }
    if (aPurge) {
        const TBytes purge = Answer(12, B({1}));
        out.insert(out.end(), purge.begin(), purge.end());
    }
    return out;
}

inline long long MillisSince(std::chrono::steady_clock::time_point aStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - aStart).count();
}

inline bool Contains(const TBytes& aHaystack, const TBytes& aNeedle) {
    return std::search(aHaystack.begin(), aHaystack.end(), aNeedle.begin(), aNeedle.end()) != aHaystack.end();
}


#endif
