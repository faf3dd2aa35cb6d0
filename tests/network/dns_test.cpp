// Names through the name servers, as the static Linux tool asks them: the
// query, the answer's parsing, and a server on the loopback.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/dns-posix.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace {

typedef std::vector<std::uint8_t> TMessage;

TMessage B(std::initializer_list<int> aBytes) {
    TMessage out;
    for (int b : aBytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

TMessage Cat(std::initializer_list<TMessage> aParts) {
    TMessage out;
    for (const TMessage& part : aParts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The question of "pi.lan", type A, class IN.
const TMessage KQuestion = B({2, 'p', 'i', 3, 'l', 'a', 'n', 0, 0, 1, 0, 1});

TMessage Header(int aId, int aFlags, int aQuestions, int aAnswers) {
    return B({aId >> 8, aId & 255, aFlags >> 8, aFlags & 255, 0, aQuestions, 0, aAnswers, 0, 0, 0, 0});
}

// A record under a pointer to the question's name.
TMessage Record(int aType, const TMessage& aData) {
    return Cat({B({0xC0, 12, aType >> 8, aType & 255, 0, 1, 0, 0, 1, 0, 0, static_cast<int>(aData.size())}), aData});
}

std::string Addresses(const std::vector<TDnsAddress>& aAddresses) {
    std::string out;
    for (const TDnsAddress& a : aAddresses) {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(a.iFamily, a.iBytes, text, sizeof text);
        out += std::string(out.empty() ? "" : " ") + text;
    }
    return out;
}

}  // namespace

TEST(Dns, TheQueryAsksForOneNameWithRecursion) {
    EXPECT_EQ(DnsQuery(0x1234, "pi.lan", KDnsTypeA), Cat({Header(0x1234, 0x0100, 1, 0), KQuestion}));
    EXPECT_EQ(DnsQuery(0x1234, "pi.lan.", KDnsTypeA), DnsQuery(0x1234, "pi.lan", KDnsTypeA));
    const TMessage aaaa = DnsQuery(7, "x", KDnsTypeAaaa);
    EXPECT_EQ(TMessage(aaaa.end() - 4, aaaa.end()), B({0, 28, 0, 1}));
    for (const std::string& name : {std::string(""), std::string("."), std::string("a..b"), std::string(".a"),
                                    std::string(64, 'a') + ".lan", std::string(254, 'a')}) {
        EXPECT_TRUE(DnsQuery(1, name, KDnsTypeA).empty()) << name;
    }
    EXPECT_FALSE(DnsQuery(1, std::string(63, 'a') + ".lan", KDnsTypeA).empty());
}

TEST(Dns, AnswersGiveTheirAddressesOfTheTypeAsked) {
    struct TCase {
        const char* iWhat;
        TMessage iReply;
        std::uint16_t iType;
        TDnsReply iResult;
        std::string iAddresses;
    };
    const TMessage a = Record(1, B({10, 1, 2, 3}));
    const TMessage cname = Record(5, B({4, 'h', 'o', 's', 't', 0}));
    const std::vector<TCase> cases = {
        {"one address", Cat({Header(9, 0x8180, 1, 1), KQuestion, a}), KDnsTypeA, EDnsAnswer, "10.1.2.3"},
        {"an alias, then two addresses",
         Cat({Header(9, 0x8180, 1, 3), KQuestion, cname, a, Record(1, B({10, 1, 2, 4}))}), KDnsTypeA, EDnsAnswer,
         "10.1.2.3 10.1.2.4"},
        {"IPv6", Cat({Header(9, 0x8180, 1, 1), KQuestion, Record(28, B({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}))}),
         KDnsTypeAaaa, EDnsAnswer, "fd00::20"},
        {"no address of that type", Cat({Header(9, 0x8180, 1, 1), KQuestion, a}), KDnsTypeAaaa, EDnsAnswer, ""},
        {"a name spelt out in the record", Cat({Header(9, 0x8180, 1, 1), KQuestion, TMessage(KQuestion.begin(), KQuestion.end() - 4), B({0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 9, 9, 9})}),
         KDnsTypeA, EDnsAnswer, "10.9.9.9"},
        {"no such name", Cat({Header(9, 0x8183, 1, 0), KQuestion}), KDnsTypeA, EDnsNoName, ""},
        {"server failure", Cat({Header(9, 0x8182, 1, 0), KQuestion}), KDnsTypeA, EDnsUnusable, ""},
        {"another query's answer", Cat({Header(8, 0x8180, 1, 1), KQuestion, a}), KDnsTypeA, EDnsUnusable, ""},
        {"a query, not an answer", Cat({Header(9, 0x0100, 1, 1), KQuestion, a}), KDnsTypeA, EDnsUnusable, ""},
        {"truncated", Cat({Header(9, 0x8380, 1, 1), KQuestion, a}), KDnsTypeA, EDnsUnusable, ""},
        {"short", B({0, 9, 0x81, 0x80, 0, 1}), KDnsTypeA, EDnsUnusable, ""},
        {"record past the end", Cat({Header(9, 0x8180, 1, 1), KQuestion, TMessage(a.begin(), a.end() - 1)}), KDnsTypeA,
         EDnsUnusable, ""},
        {"a label past the end", Cat({Header(9, 0x8180, 1, 0), B({5, 'a', 'b'})}), KDnsTypeA, EDnsUnusable, ""},
        {"a label too long", Cat({Header(9, 0x8180, 1, 0), B({64, 'a', 0, 0, 1, 0, 1})}), KDnsTypeA, EDnsUnusable, ""},
    };
    for (const TCase& c : cases) {
        std::vector<TDnsAddress> found;
        EXPECT_EQ(DnsParse(c.iReply.data(), c.iReply.size(), 9, c.iType, &found), c.iResult) << c.iWhat;
        EXPECT_EQ(Addresses(found), c.iAddresses) << c.iWhat;
    }
}

// A name server on the loopback that runs a script on each query.
class CNameServer {
public:
    explicit CNameServer(std::function<void(int, const TMessage&, const sockaddr_in&)> aScript)
        : iScript(std::move(aScript)) {
        iFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(iFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(iFd, reinterpret_cast<sockaddr*>(&address), &length);
        std::memset(&iAddress, 0, sizeof iAddress);
        std::memcpy(&iAddress, &address, sizeof address);
        iThread = std::thread([this] {
            while (!iStop) {
                pollfd fd = {iFd, POLLIN, 0};
                if (poll(&fd, 1, 20) <= 0) continue;
                std::uint8_t buffer[512];
                sockaddr_in from = {};
                socklen_t fromLength = sizeof from;
                const ssize_t n = recvfrom(iFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (n > 0) iScript(iFd, TMessage(buffer, buffer + n), from);
            }
        });
    }
    ~CNameServer() {
        iStop = true;
        iThread.join();
        close(iFd);
    }
    const sockaddr_storage& Address() const { return iAddress; }

private:
    std::function<void(int, const TMessage&, const sockaddr_in&)> iScript;
    int iFd = -1;
    sockaddr_storage iAddress;
    std::atomic<bool> iStop{false};
    std::thread iThread;
};

// Answers each query with its own question and, for A, one address.
void AnswerWithAddress(int aFd, const TMessage& aQuery, const sockaddr_in& aFrom) {
    TMessage reply = aQuery;
    reply[2] = 0x81;
    reply[3] = 0x80;
    const bool a = aQuery[aQuery.size() - 3] == 1;
    if (a) {
        reply[7] = 1;
        const TMessage record = Record(1, B({192, 0, 2, 7}));
        reply.insert(reply.end(), record.begin(), record.end());
    }
    sendto(aFd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&aFrom), sizeof aFrom);
}

TEST(Dns, AServerIsAskedForBothTypesWithinTheDeadline) {
    CNameServer server(AnswerWithAddress);
    std::vector<TDnsAddress> found;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DnsAsk(server.Address(), sizeof(sockaddr_in), "pi.lan", MonotonicUs() + 1000000, &found), EDnsAnswer);
    EXPECT_EQ(Addresses(found), "192.0.2.7");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    CNameServer silent([](int, const TMessage&, const sockaddr_in&) {});
    found.clear();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(DnsAsk(silent.Address(), sizeof(sockaddr_in), "pi.lan", MonotonicUs() + 200000, &found), EDnsUnusable);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::milliseconds(400));
    EXPECT_TRUE(found.empty());

    CNameServer none([](int aFd, const TMessage& aQuery, const sockaddr_in& aFrom) {
        TMessage reply = aQuery;
        reply[2] = 0x81;
        reply[3] = 0x83;
        sendto(aFd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&aFrom), sizeof aFrom);
    });
    EXPECT_EQ(DnsAsk(none.Address(), sizeof(sockaddr_in), "pi.lan", MonotonicUs() + 1000000, &found), EDnsNoName);
}
