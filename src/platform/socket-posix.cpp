// TCP connections over POSIX sockets.
//
// The tool is linked statically, and the C library's resolver cannot work
// in a static program (it loads its plug-ins at run time), nor can it be
// bounded in time. So a host is a numeric address, a name found in
// /etc/hosts ("localhost" always is), or one the name servers of
// /etc/resolv.conf know (dns-posix.cpp).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dns-posix.h"
#include "socket.h"

namespace {

struct TAddress {
    sockaddr_storage iAddress;
    socklen_t iLength;
};

bool Numeric(const char* aHost, std::uint16_t aPort, TAddress* aOut) {
    std::memset(aOut, 0, sizeof *aOut);
    sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&aOut->iAddress);
    if (inet_pton(AF_INET, aHost, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(aPort);
        aOut->iLength = sizeof *v4;
        return true;
    }
    sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&aOut->iAddress);
    if (inet_pton(AF_INET6, aHost, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(aPort);
        aOut->iLength = sizeof *v6;
        return true;
    }
    return false;
}

bool IsBlank(char aChar) { return aChar == ' ' || aChar == '\t' || aChar == '\r' || aChar == '\n'; }

// The addresses /etc/hosts gives the name, in file order.
void FromHostsFile(const char* aHost, std::uint16_t aPort, std::vector<TAddress>* aOut) {
    std::FILE* file = std::fopen("/etc/hosts", "re");
    if (file == nullptr) return;
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (char* comment = std::strchr(line, '#')) *comment = '\0';
        char* fields[16];
        int count = 0;
        for (char* p = line; *p != '\0' && count < 16;) {
            while (IsBlank(*p)) *p++ = '\0';
            if (*p == '\0') break;
            fields[count++] = p;
            while (*p != '\0' && !IsBlank(*p)) ++p;
        }
        for (int i = 1; i < count; ++i) {
            TAddress address;
            if (strcasecmp(fields[i], aHost) == 0 && Numeric(fields[0], aPort, &address)) {
                aOut->push_back(address);
                break;
            }
        }
    }
    std::fclose(file);
}

std::vector<TAddress> Resolve(const char* aHost, std::uint16_t aPort, std::int64_t aDeadline) {
    std::vector<TAddress> addresses;
    TAddress address;
    if (Numeric(aHost, aPort, &address)) {
        addresses.push_back(address);
        return addresses;
    }
    FromHostsFile(aHost, aPort, &addresses);
    if (!addresses.empty()) return addresses;
    if (strcasecmp(aHost, "localhost") == 0) {
        if (Numeric("127.0.0.1", aPort, &address)) addresses.push_back(address);
        if (Numeric("::1", aPort, &address)) addresses.push_back(address);
        return addresses;
    }
    for (const TDnsAddress& found : DnsLookup(aHost, aDeadline)) {
        std::memset(&address, 0, sizeof address);
        if (found.iFamily == AF_INET) {
            sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&address.iAddress);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(aPort);
            std::memcpy(&v4->sin_addr, found.iBytes, 4);
            address.iLength = sizeof *v4;
        } else {
            sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&address.iAddress);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(aPort);
            std::memcpy(&v6->sin6_addr, found.iBytes, 16);
            address.iLength = sizeof *v6;
        }
        addresses.push_back(address);
    }
    return addresses;
}

// Waits for the events until the deadline (microseconds on SocketClock);
// a deadline passed still looks once. 1 ready, 0 not, -1 failed.
int WaitFor(int aFd, short aEvents, std::int64_t aDeadline, short* aRevents) {
    for (;;) {
        pollfd fd = {aFd, aEvents, 0};
        std::int64_t left = aDeadline - SocketClock();
        if (left < 0) left = 0;
        const timespec timeout = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        const int ready = ppoll(&fd, 1, &timeout, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready;
        *aRevents = fd.revents;
        return 1;
    }
}

// One address: 1 connected, 0 refused, -1 otherwise failed or out of time.
int ConnectOne(const TAddress& aAddress, std::int64_t aDeadline, int* aFd) {
    const int fd = socket(aAddress.iAddress.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return -1;
    // Tool and port never share a descriptor number with standard output.
    int use = fd;
    if (fd <= 2) {
        use = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (use < 0) return -1;
    }
    // Commands are a few bytes each, and each is awaited: none may wait for
    // the acknowledgement of the one before.
    const int on = 1;
    setsockopt(use, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int rc = connect(use, reinterpret_cast<const sockaddr*>(&aAddress.iAddress), aAddress.iLength);
    int error = rc == 0 ? 0 : errno;
    if (error == EINPROGRESS || error == EINTR) {
        short revents = 0;
        const int ready = WaitFor(use, POLLOUT, aDeadline, &revents);
        socklen_t length = sizeof error;
        if (ready <= 0 || getsockopt(use, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = ETIMEDOUT;
    }
    if (error != 0) {
        close(use);
        return error == ECONNREFUSED ? 0 : -1;
    }
    *aFd = use;
    return 1;
}

}  // namespace

std::int64_t SocketClock() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void SocketPause(std::uint32_t aMillis) {
    timespec pause = {static_cast<time_t>(aMillis / 1000), static_cast<long>(aMillis % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

TSocket SocketConnect(const char* aHost, std::uint16_t aPort, std::uint32_t aMillis, TConnectFailure* aFailure) {
    const std::int64_t deadline = SocketClock() + static_cast<std::int64_t>(aMillis) * 1000;
    *aFailure = EConnectNoHost;
    for (const TAddress& address : Resolve(aHost, aPort, deadline)) {
        int fd = -1;
        const int rc = ConnectOne(address, deadline, &fd);
        if (rc > 0) return fd;
        *aFailure = rc == 0 ? EConnectRefused : EConnectTimedOut;
        if (SocketClock() >= deadline) break;
    }
    return KNoSocket;
}

int SocketReceive(TSocket aSocket, std::uint8_t* aBuffer, int aCount, std::int64_t aMicros) {
    const int fd = static_cast<int>(aSocket);
    const std::int64_t deadline = SocketClock() + (aMicros > 0 ? aMicros : 0);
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
    const std::int64_t deadline = SocketClock() + static_cast<std::int64_t>(aMillis) * 1000;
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
