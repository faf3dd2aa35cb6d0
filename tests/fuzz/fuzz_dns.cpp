// A name server's answer, as the static Linux tool parses it, and names as
// it asks for them.
//
// Input: two bytes of query id, one byte choosing A (even) or AAAA (odd),
// then the answer's bytes; the same bytes after the first three are also
// asked for as a name.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/dns-posix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    if (aSize < 3) return 0;
    const std::uint16_t id = static_cast<std::uint16_t>(aData[0] << 8 | aData[1]);
    const std::uint16_t type = (aData[2] & 1) != 0 ? KDnsTypeAaaa : KDnsTypeA;
    const std::uint8_t* reply = aData + 3;
    const std::size_t size = aSize - 3;

    std::vector<TDnsAddress> found;
    const TDnsReply result = DnsParse(reply, size, id, type, &found);
    FUZZ_CHECK(result == EDnsAnswer || found.empty(), "addresses from a reply that is no answer");
    // Every address is a record of 2 + 10 bytes and its data at the least.
    FUZZ_CHECK(found.size() * (12 + (type == KDnsTypeA ? 4 : 16)) <= size, "more addresses than records");
    for (const TDnsAddress& address : found) {
        FUZZ_CHECK(address.iFamily == (type == KDnsTypeA ? AF_INET : AF_INET6), "an address of the other type");
    }

    const std::string name(reinterpret_cast<const char*>(reply), size);
    const std::vector<std::uint8_t> query = DnsQuery(id, name, type);
    if (!query.empty()) {
        std::string bare = name;
        if (!bare.empty() && bare.back() == '.') bare.pop_back();
        FUZZ_CHECK(query.size() == 12 + bare.size() + 2 + 4, "query of " + Quoted(name));
        std::vector<TDnsAddress> nothing;
        FUZZ_CHECK(DnsParse(query.data(), query.size(), id, type, &nothing) == EDnsUnusable && nothing.empty(),
                   "a query read as its own answer");
    }
    return 0;
}
