// TCP connections over POSIX sockets. Names go through the C library's
// resolver, so that /etc/nsswitch.conf (files, mDNS, systemd-resolved),
// search domains and ndots work as for every other program on the machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "socket.h"

namespace {

// One lookup on the C library's own thread. An open that gives up on it at
// its deadline cannot stop that thread, so the lookup is then never freed:
// the late answer lands in memory that is still ours, and process exit does
// not wait for it.
struct TLookup {
    gaicb iRequest;
    addrinfo iHints;
    char iHost[256];
    char iService[8];
    TLookup* iNext;
};

// Abandoned lookups stay reachable, which tells leak checkers they are kept
// on purpose.
TLookup* gAbandoned = nullptr;

// The host's addresses for TCP at the port, in the resolver's order of
// preference; nullptr when it has none or none came by the deadline
// (microseconds on MonotonicUs), with the failure's kind. The caller frees
// them with freeaddrinfo.
addrinfo* Resolve(const char* aHost, std::uint16_t aPort, std::int64_t aDeadline, TConnectFailure* aFailure) {
    const std::size_t hostLength = std::strlen(aHost);
    TLookup* lookup = static_cast<TLookup*>(std::calloc(1, sizeof(TLookup)));
    if (lookup == nullptr || hostLength >= sizeof lookup->iHost) {
        std::free(lookup);
        return nullptr;
    }
    std::memcpy(lookup->iHost, aHost, hostLength + 1);
    std::snprintf(lookup->iService, sizeof lookup->iService, "%u", static_cast<unsigned>(aPort));
    lookup->iHints.ai_family = AF_UNSPEC;
    lookup->iHints.ai_socktype = SOCK_STREAM;
    lookup->iHints.ai_protocol = IPPROTO_TCP;
    lookup->iHints.ai_flags = AI_NUMERICSERV;
    lookup->iRequest.ar_name = lookup->iHost;
    lookup->iRequest.ar_service = lookup->iService;
    lookup->iRequest.ar_request = &lookup->iHints;
    gaicb* list[1] = {&lookup->iRequest};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        std::free(lookup);
        return nullptr;
    }
    for (;;) {
        const int state = gai_error(&lookup->iRequest);
        if (state != EAI_INPROGRESS) {
            addrinfo* found = state == 0 ? lookup->iRequest.ar_result : nullptr;
            if (state == EAI_AGAIN) *aFailure = EConnectLookupFailed;
            if (state != 0 && lookup->iRequest.ar_result != nullptr) freeaddrinfo(lookup->iRequest.ar_result);
            std::free(lookup);
            return found;
        }
        const std::int64_t left = aDeadline - MonotonicUs();
        if (left <= 0) {
            *aFailure = EConnectLookupTimedOut;
            break;
        }
        const timespec wait = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        gai_suspend(list, 1, &wait);
    }
    const int cancelled = gai_cancel(&lookup->iRequest);
    if (cancelled == EAI_CANCELED || cancelled == EAI_ALLDONE) {
        if (cancelled == EAI_ALLDONE && gai_error(&lookup->iRequest) == 0) freeaddrinfo(lookup->iRequest.ar_result);
        std::free(lookup);
    } else {
        lookup->iNext = gAbandoned;
        gAbandoned = lookup;
    }
    return nullptr;
}

// Waits for the events until the deadline (microseconds on MonotonicUs);
// a deadline passed still looks once. 1 ready, 0 not, -1 failed.
int WaitFor(int aFd, short aEvents, std::int64_t aDeadline, short* aRevents) {
    for (;;) {
        pollfd fd = {aFd, aEvents, 0};
        std::int64_t left = aDeadline - MonotonicUs();
        if (left < 0) left = 0;
        const timespec timeout = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        const int ready = ppoll(&fd, 1, &timeout, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready;
        *aRevents = fd.revents;
        return 1;
    }
}

// One address: 1 connected, 0 refused, -1 unreachable, -2 otherwise failed
// or out of time.
int ConnectOne(const addrinfo& aAddress, std::int64_t aDeadline, int* aFd) {
    const int fd = socket(aAddress.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return -2;
    // Tool and port never share a descriptor number with standard output.
    int use = fd;
    if (fd <= 2) {
        use = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (use < 0) return -2;
    }
    // Commands are a few bytes each, and each is awaited: none may wait for
    // the acknowledgement of the one before.
    const int on = 1;
    setsockopt(use, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int rc = connect(use, aAddress.ai_addr, aAddress.ai_addrlen);
    int error = rc == 0 ? 0 : errno;
    if (error == EINPROGRESS || error == EINTR) {
        short revents = 0;
        const int ready = WaitFor(use, POLLOUT, aDeadline, &revents);
        socklen_t length = sizeof error;
        if (ready <= 0 || getsockopt(use, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = ETIMEDOUT;
    }
    if (error != 0) {
        close(use);
        if (error == ECONNREFUSED) return 0;
        return error == ENETUNREACH || error == EHOSTUNREACH || error == EADDRNOTAVAIL ? -1 : -2;
    }
    *aFd = use;
    return 1;
}

}  // namespace

void SocketPause(std::uint32_t aMillis) {
    timespec pause = {static_cast<time_t>(aMillis / 1000), static_cast<long>(aMillis % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

TSocket SocketConnect(const char* aHost, std::uint16_t aPort, std::uint32_t aMillis, TConnectFailure* aFailure) {
    const std::int64_t deadline = MonotonicUs() + static_cast<std::int64_t>(aMillis) * 1000;
    *aFailure = EConnectNoHost;
    addrinfo* addresses = Resolve(aHost, aPort, deadline, aFailure);
    TSocket result = KNoSocket;
    for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
        int fd = -1;
        const int rc = ConnectOne(*a, deadline, &fd);
        if (rc > 0) {
            result = fd;
            break;
        }
        *aFailure = rc == 0 ? EConnectRefused : rc == -1 ? EConnectUnreachable : EConnectTimedOut;
        if (MonotonicUs() >= deadline) break;
    }
    if (addresses != nullptr) freeaddrinfo(addresses);
    return result;
}

int SocketReceive(TSocket aSocket, std::uint8_t* aBuffer, int aCount, std::int64_t aMicros) {
    const int fd = static_cast<int>(aSocket);
    const std::int64_t deadline = MonotonicUs() + (aMicros > 0 ? aMicros : 0);
    for (;;) {
        const ssize_t n = recv(fd, aBuffer, static_cast<std::size_t>(aCount), 0);
        if (n > 0) {
#ifdef TCP_QUICKACK
            // A server that sends with Nagle's algorithm (ser2net) holds a
            // short packet until the one before is acknowledged; an
            // acknowledgement delayed by 40 ms would cost as much per reply.
            // The kernel leaves quick mode on its own, so it is asked again.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
            return static_cast<int>(n);
        }
        if (n == 0) return -1;  // the peer closed
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        short revents = 0;
        const int ready = WaitFor(fd, POLLIN, deadline, &revents);
        if (ready < 0) return -1;
        if (ready == 0) return 0;
    }
}

bool SocketSend(TSocket aSocket, const std::uint8_t* aBytes, std::size_t aCount, std::uint32_t aMillis) {
    const int fd = static_cast<int>(aSocket);
    const std::int64_t deadline = MonotonicUs() + static_cast<std::int64_t>(aMillis) * 1000;
    std::size_t sent = 0;
    while (sent < aCount) {
        // A connection the peer has reset must fail this call, not end the
        // program with SIGPIPE.
        const ssize_t n = send(fd, aBytes + sent, aCount - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        short revents = 0;
        if (WaitFor(fd, POLLOUT, deadline, &revents) <= 0) return false;
    }
    return true;
}

int SocketSendNow(TSocket aSocket, const std::uint8_t* aBytes, std::size_t aCount) {
    if (aCount > 65536) aCount = 65536;
    for (;;) {
        const ssize_t n = send(static_cast<int>(aSocket), aBytes, aCount, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void SocketClose(TSocket aSocket) {
    if (aSocket != KNoSocket) close(static_cast<int>(aSocket));
}
