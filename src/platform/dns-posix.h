// Names of hosts through the name servers of /etc/resolv.conf, asked over
// UDP within a deadline: the static tool cannot use the C library's
// resolver, whose plug-ins are loaded at run time and whose waits have no
// bound.
#ifndef TARNEL_PLATFORM_DNS_POSIX_H
#define TARNEL_PLATFORM_DNS_POSIX_H

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An address the name has: 4 bytes for IPv4, 16 for IPv6.
struct TDnsAddress {
    int iFamily;  // AF_INET or AF_INET6
    std::uint8_t iBytes[16];
};

const std::uint16_t KDnsTypeA = 1;
const std::uint16_t KDnsTypeAaaa = 28;

// The query for one name and type, with recursion asked for; empty when the
// name cannot be asked (an empty label, one over 63 bytes, over 253 in all).
std::vector<std::uint8_t> DnsQuery(std::uint16_t aId, const std::string& aName, std::uint16_t aType);

enum TDnsReply {
    EDnsAnswer,      // an answer to the query, addresses or none
    EDnsNoName,      // the name does not exist
    EDnsUnusable,    // not the answer to this query, truncated, or a server failure
};

// The addresses of the given type in the answer to query aId.
TDnsReply DnsParse(const std::uint8_t* aReply, std::size_t aSize, std::uint16_t aId, std::uint16_t aType,
                   std::vector<TDnsAddress>* aOut);

// Asks one server for both types of the name, until the deadline (MonotonicUs).
TDnsReply DnsAsk(const sockaddr_storage& aServer, socklen_t aLength, const std::string& aName,
                 std::int64_t aDeadline, std::vector<TDnsAddress>* aOut);

// The name's addresses from the servers in /etc/resolv.conf, tried in turn,
// a name without a dot in the first search domain first.
std::vector<TDnsAddress> DnsLookup(const char* aName, std::int64_t aDeadline);

#endif
