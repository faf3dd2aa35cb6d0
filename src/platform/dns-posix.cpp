#include "dns-posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "socket.h"

namespace {

const std::uint16_t KClassIn = 1;
const std::uint16_t KFlagResponse = 0x8000;
const std::uint16_t KFlagTruncated = 0x0200;
const std::uint16_t KFlagRecursion = 0x0100;
const unsigned KNoSuchName = 3;
// After one type's answer, how long the other's is still awaited.
const std::int64_t KSecondAnswerUs = 50000;

void Put16(std::vector<std::uint8_t>* aOut, std::uint16_t aValue) {
    aOut->push_back(static_cast<std::uint8_t>(aValue >> 8));
    aOut->push_back(static_cast<std::uint8_t>(aValue & 0xFF));
}

std::uint16_t Get16(const std::uint8_t* aAt) { return static_cast<std::uint16_t>(aAt[0] << 8 | aAt[1]); }

// Past the name at aAt; false when it runs out of the message or is malformed.
bool SkipName(const std::uint8_t* aReply, std::size_t aSize, std::size_t* aAt) {
    std::size_t at = *aAt;
    for (;;) {
        if (at >= aSize) return false;
        const std::uint8_t length = aReply[at];
        if (length == 0) {
            *aAt = at + 1;
            return true;
        }
        if ((length & 0xC0) == 0xC0) {
            if (at + 2 > aSize) return false;
            *aAt = at + 2;
            return true;
        }
        if (length > 63) return false;
        at += 1u + length;
    }
}

std::uint16_t NextId() {
    static std::uint16_t counter = 0;
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(MonotonicUs()) * 2654435761u >> 16) ^ ++counter;
}

struct TServer {
    sockaddr_storage iAddress;
    socklen_t iLength;
};

bool ServerAddress(const char* aText, TServer* aOut) {
    std::memset(aOut, 0, sizeof *aOut);
    sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&aOut->iAddress);
    if (inet_pton(AF_INET, aText, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(53);
        aOut->iLength = sizeof *v4;
        return true;
    }
    sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&aOut->iAddress);
    if (inet_pton(AF_INET6, aText, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(53);
        aOut->iLength = sizeof *v6;
        return true;
    }
    return false;
}

// The servers (at most three, as the C library takes) and the first search
// domain of /etc/resolv.conf; without a server, one on this machine.
void ReadConfiguration(std::vector<TServer>* aServers, std::string* aDomain) {
    if (std::FILE* file = std::fopen("/etc/resolv.conf", "re")) {
        char line[512];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            char key[16];
            char value[256];
            if (std::sscanf(line, "%15s %255s", key, value) != 2) continue;
            TServer server;
            if (std::strcmp(key, "nameserver") == 0 && aServers->size() < 3 && ServerAddress(value, &server)) {
                aServers->push_back(server);
            } else if (std::strcmp(key, "search") == 0 || std::strcmp(key, "domain") == 0) {
                *aDomain = value;
            }
        }
        std::fclose(file);
    }
    TServer local;
    if (aServers->empty() && ServerAddress("127.0.0.1", &local)) aServers->push_back(local);
}

}  // namespace

std::vector<std::uint8_t> DnsQuery(std::uint16_t aId, const std::string& aName, std::uint16_t aType) {
    std::string name = aName;
    if (!name.empty() && name.back() == '.') name.pop_back();
    std::vector<std::uint8_t> query;
    if (name.empty() || name.size() > 253) return query;
    Put16(&query, aId);
    Put16(&query, KFlagRecursion);
    Put16(&query, 1);
    Put16(&query, 0);
    Put16(&query, 0);
    Put16(&query, 0);
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string::npos ? name.size() : dot;
        const std::size_t length = end - start;
        if (length == 0 || length > 63) return std::vector<std::uint8_t>();
        query.push_back(static_cast<std::uint8_t>(length));
        query.insert(query.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                     name.begin() + static_cast<std::ptrdiff_t>(end));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    query.push_back(0);
    Put16(&query, aType);
    Put16(&query, KClassIn);
    return query;
}

TDnsReply DnsParse(const std::uint8_t* aReply, std::size_t aSize, std::uint16_t aId, std::uint16_t aType,
                   std::vector<TDnsAddress>* aOut) {
    if (aSize < 12 || Get16(aReply) != aId) return EDnsUnusable;
    const std::uint16_t flags = Get16(aReply + 2);
    if ((flags & KFlagResponse) == 0 || (flags & KFlagTruncated) != 0) return EDnsUnusable;
    if ((flags & 0xF) == KNoSuchName) return EDnsNoName;
    if ((flags & 0xF) != 0) return EDnsUnusable;
    const unsigned questions = Get16(aReply + 4);
    const unsigned answers = Get16(aReply + 6);
    std::size_t at = 12;
    for (unsigned i = 0; i < questions; ++i) {
        if (!SkipName(aReply, aSize, &at) || at + 4 > aSize) return EDnsUnusable;
        at += 4;
    }
    std::vector<TDnsAddress> found;
    for (unsigned i = 0; i < answers; ++i) {
        if (!SkipName(aReply, aSize, &at) || at + 10 > aSize) return EDnsUnusable;
        const std::uint16_t type = Get16(aReply + at);
        const std::uint16_t klass = Get16(aReply + at + 2);
        const std::size_t length = Get16(aReply + at + 8);
        at += 10;
        if (at + length > aSize) return EDnsUnusable;
        const std::size_t want = aType == KDnsTypeA ? 4 : 16;
        if (type == aType && klass == KClassIn && length == want) {
            TDnsAddress address;
            std::memset(&address, 0, sizeof address);
            address.iFamily = aType == KDnsTypeA ? AF_INET : AF_INET6;
            std::memcpy(address.iBytes, aReply + at, length);
            found.push_back(address);
        }
        at += length;
    }
    aOut->insert(aOut->end(), found.begin(), found.end());
    return EDnsAnswer;
}

TDnsReply DnsAsk(const sockaddr_storage& aServer, socklen_t aLength, const std::string& aName,
                 std::int64_t aDeadline, std::vector<TDnsAddress>* aOut) {
    const std::uint16_t ids[2] = {NextId(), NextId()};
    const std::uint16_t types[2] = {KDnsTypeA, KDnsTypeAaaa};
    const int fd = socket(aServer.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return EDnsUnusable;
    // Connected, so that only the server's datagrams arrive.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&aServer), aLength) != 0) {
        close(fd);
        return EDnsUnusable;
    }
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::uint8_t> query = DnsQuery(ids[i], aName, types[i]);
        if (query.empty() || send(fd, query.data(), query.size(), MSG_NOSIGNAL) < 0) {
            close(fd);
            return EDnsUnusable;
        }
    }
    bool done[2] = {false, false};
    TDnsReply result = EDnsUnusable;
    std::int64_t deadline = aDeadline;
    while (!(done[0] && done[1])) {
        const std::int64_t left = deadline - MonotonicUs();
        if (left <= 0) break;
        pollfd ready = {fd, POLLIN, 0};
        const timespec wait = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        const int rc = ppoll(&ready, 1, &wait, nullptr);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) break;
        std::uint8_t reply[1500];
        const ssize_t got = recv(fd, reply, sizeof reply, 0);
        if (got <= 0) continue;  // a refusal (ICMP) or nothing after all: the time decides
        for (int i = 0; i < 2; ++i) {
            if (done[i]) continue;
            const TDnsReply answer = DnsParse(reply, static_cast<std::size_t>(got), ids[i], types[i], aOut);
            if (answer == EDnsUnusable) continue;
            done[i] = true;
            if (answer == EDnsNoName) {
                close(fd);
                return aOut->empty() ? EDnsNoName : EDnsAnswer;
            }
            result = EDnsAnswer;
            const std::int64_t second = MonotonicUs() + KSecondAnswerUs;
            if (second < deadline) deadline = second;
        }
    }
    close(fd);
    return result;
}

std::vector<TDnsAddress> DnsLookup(const char* aName, std::int64_t aDeadline) {
    std::vector<TServer> servers;
    std::string domain;
    ReadConfiguration(&servers, &domain);
    std::vector<std::string> names;
    if (std::strchr(aName, '.') == nullptr && !domain.empty()) names.push_back(std::string(aName) + "." + domain);
    names.push_back(aName);

    std::vector<TDnsAddress> addresses;
    for (const std::string& name : names) {
        for (std::size_t i = 0; i < servers.size(); ++i) {
            // The time left is shared by the servers still to ask.
            const std::int64_t now = MonotonicUs();
            if (now >= aDeadline) return addresses;
            const std::int64_t share = (aDeadline - now) / static_cast<std::int64_t>(servers.size() - i);
            const TDnsReply reply = DnsAsk(servers[i].iAddress, servers[i].iLength, name, now + share, &addresses);
            if (!addresses.empty()) return addresses;
            if (reply == EDnsNoName || reply == EDnsAnswer) break;  // the next name, not the next server
        }
    }
    return addresses;
}
