// What a server sends, through the client's Telnet and Com Port Control
// decoder.
//
// Input: the server's bytes. They are decoded whole, then again one byte at
// a time, and both must give the same data, the same answers and the same
// state. Then the input is taken as data: escaped and decoded, it must come
// back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "line/telnet.h"

namespace {

struct TRun {
    TTelnet iTelnet;
    TBytes iData;
    TBytes iReply;
};

TRun Decode(const std::uint8_t* aData, std::size_t aSize, std::size_t aChunk) {
    TRun run;
    TelnetReset(run.iTelnet);
    TBytes greeting;
    TelnetGreeting(run.iTelnet, &greeting);
    TBytes data(aChunk + 1);
    for (std::size_t at = 0; at < aSize; at += aChunk) {
        const std::size_t count = aSize - at < aChunk ? aSize - at : aChunk;
        const std::size_t got = TelnetReceive(run.iTelnet, aData + at, count, data.data(), &run.iReply);
        FUZZ_CHECK(got <= count, "more data than bytes");
        run.iData.insert(run.iData.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return run;
}

std::string Text(const TBytes& aBytes) { return std::string(aBytes.begin(), aBytes.end()); }

// The client says only IAC verb option, and agrees to BINARY and the com
// port option alone.
void CheckReply(const TBytes& aReply) {
    FUZZ_CHECK(aReply.size() % 3 == 0, "reply " + Quoted(Text(aReply)));
    for (std::size_t i = 0; i < aReply.size(); i += 3) {
        const std::uint8_t verb = aReply[i + 1];
        const std::uint8_t option = aReply[i + 2];
        FUZZ_CHECK(aReply[i] == KTelnetIac && verb >= KTelnetWill, "reply " + Quoted(Text(aReply)));
        if (verb == KTelnetDo) FUZZ_CHECK(option == KTelnetBinary, "DO " + std::to_string(option));
        if (verb == KTelnetWill) {
            FUZZ_CHECK(option == KTelnetBinary || option == KTelnetComPort, "WILL " + std::to_string(option));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    const TRun whole = Decode(aData, aSize, aSize > 0 ? aSize : 1);
    const TRun bytes = Decode(aData, aSize, 1);
    FUZZ_CHECK(whole.iData == bytes.iData, "data depends on the reads: " + Quoted(Text(whole.iData)) + " vs " +
                                               Quoted(Text(bytes.iData)));
    FUZZ_CHECK(whole.iReply == bytes.iReply, "answers depend on the reads");
    FUZZ_CHECK(std::memcmp(&whole.iTelnet, &bytes.iTelnet, sizeof whole.iTelnet) == 0, "state depends on the reads");
    CheckReply(whole.iReply);

    // The data, sent through a server in BINARY mode.
    TTelnet binary;
    TelnetReset(binary);
    TBytes unused;
    const std::uint8_t will[] = {KTelnetIac, KTelnetWill, KTelnetBinary};
    std::uint8_t none[4];
    TelnetReceive(binary, will, sizeof will, none, &unused);
    TBytes escaped;
    TelnetEscape(aData, aSize, &escaped);
    TBytes back(escaped.size() + 1);
    const std::size_t got = TelnetReceive(binary, escaped.data(), escaped.size(), back.data(), &unused);
    FUZZ_CHECK(got == aSize && (aSize == 0 || std::memcmp(back.data(), aData, aSize) == 0), "escaping round trip");
    return 0;
}
