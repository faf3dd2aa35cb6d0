// The Telnet and Com Port Control codec: what the client sends, and what it
// makes of what a server sends, without a connection.
#include <gtest/gtest.h>

#include <string>

#include "line/telnet.h"

namespace {

TBytes B(std::initializer_list<int> aBytes) {
    TBytes out;
    for (int b : aBytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

TBytes Text(const std::string& aText) { return TBytes(aText.begin(), aText.end()); }

TBytes Cat(TBytes aLeft, const TBytes& aRight) {
    aLeft.insert(aLeft.end(), aRight.begin(), aRight.end());
    return aLeft;
}

// Telnet command bytes; option 0 is BINARY, 44 the com port option, and a server's com port codes
// are the client's plus 100.
const int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

// The client after its greeting, as on every connection.
TTelnet Greeted() {
    // The greeting's bytes are thrown away; what matters is that the state now records what the
    // client asked, so the server's agreement is not answered again.
    TTelnet telnet;
    TelnetReset(telnet);
    TBytes greeting;
    TelnetGreeting(telnet, &greeting);
    return telnet;
}

struct TReceived {
    TBytes iData;
    TBytes iReply;
};

// Feeds the chunks in turn.
TReceived Receive(TTelnet& aTelnet, const std::vector<TBytes>& aChunks) {
    // Replies build up over all chunks, and the codec's state carries over between calls, so a
    // command split across chunks is finished by a later one; the data buffer is one byte larger
    // than the chunk, and each call is checked to put out no more bytes than it took.
    TReceived r;
    for (const TBytes& chunk : aChunks) {
        TBytes data(chunk.size() + 1);
        const std::size_t n = TelnetReceive(aTelnet, chunk.data(), chunk.size(), data.data(), &r.iReply);
        EXPECT_LE(n, chunk.size());
        r.iData.insert(r.iData.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return r;
}

}  // namespace

TEST(TelnetCodec, TheClientAsksForBinaryBothWaysAndTheComPortOption) {
    TTelnet telnet;
    TelnetReset(telnet);
    TBytes greeting;
    TelnetGreeting(telnet, &greeting);
    // IAC WILL BINARY, IAC DO BINARY, IAC WILL com port, in that order.
    EXPECT_EQ(greeting, B({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}));
}

TEST(TelnetCodec, WhatGoesOutIsEscapedAndFramed) {
    struct TCase {
        const char* iWhat;
        TBytes iOut;
        TBytes iWant;
    };
    TBytes escaped;
    // Each of the three 255 bytes is doubled, so 5 bytes become 8.
    TelnetEscape(B({'G', 255, 'T', 255, 255}).data(), 5, &escaped);
    TBytes baud;
    ComPortBaudRate(115200, &baud);
    TBytes baudEscaped;
    // 0x00FF00FF goes out as 0, 255, 0, 255, and each 255 inside the subnegotiation is doubled so
    // that it cannot be read as IAC.
    ComPortBaudRate(0x00FF00FFu, &baudEscaped);
    TBytes purge;
    ComPortCommand(EComPurgeData, &KComPurgeReceive, 1, &purge);
    TBytes control;
    ComPortCommand(EComSetControl, &KComControlDtrOn, 1, &control);
    const TCase cases[] = {
        {"IAC doubled in data", escaped, B({'G', 255, 255, 'T', 255, 255, 255, 255})},
        {"rate in network order", baud, B({IAC, SB, 44, 1, 0x00, 0x01, 0xC2, 0x00, IAC, SE})},
        {"IAC doubled in a value", baudEscaped, B({IAC, SB, 44, 1, 0x00, 255, 255, 0x00, 255, 255, IAC, SE})},
        {"purge of the receive side", purge, B({IAC, SB, 44, 12, 1, IAC, SE})},
        {"DTR raised", control, B({IAC, SB, 44, 5, 8, IAC, SE})},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.iOut, c.iWant) << c.iWhat;
}

// Data comes out whole wherever the protocol's commands fall, also when a
// command is split between two reads.
TEST(TelnetCodec, DataComesOutWithoutTheProtocol) {
    // Codes 107 and 106 are the server's notices of modem and line state; they must vanish from
    // the data wherever they sit.
    const TBytes modem = B({IAC, SB, 44, 107, 0x30, IAC, SE});
    const TBytes line = B({IAC, SB, 44, 106, 0x60, IAC, SE});
    struct TCase {
        const char* iWhat;
        std::vector<TBytes> iChunks;
        TBytes iData;
    };
    const std::vector<TCase> cases = {
        {"plain", {Text("23.4\r\n")}, Text("23.4\r\n")},
        {"doubled IAC", {B({'a', IAC, IAC, 'b'})}, B({'a', 255, 'b'})},
        {"modem and line state inside", {Cat(Cat(Text("23"), modem), Cat(line, Text(".4\r\n")))}, Text("23.4\r\n")},
        {"suspend and resume inside",
         {Cat(Cat(Text("1"), B({IAC, SB, 44, 108, IAC, SE})), Cat(Text("0"), B({IAC, SB, 44, 109, IAC, SE})))},
         Text("10")},
        {"command split across reads", {Cat(Text("45"), B({IAC, SB, 44})), B({107, 0x10, IAC}), Cat(B({SE}), Text(".6"))},
         Text("45.6")},
        {"IAC at a read's end", {B({'x', IAC}), B({IAC, 'y'})}, B({'x', 255, 'y'})},
        {"NOP and GA", {B({'a', IAC, 241, 'b', IAC, 249, 'c'})}, Text("abc")},
        {"BINARY keeps CR NUL", {B({IAC, WILL, 0, '\r', 0, 'z'})}, B({'\r', 0, 'z'})},
    };
    // A fresh greeted client for each case, so no state carries from one case to the next.
    for (const TCase& c : cases) {
        TTelnet telnet = Greeted();
        EXPECT_EQ(Receive(telnet, c.iChunks).iData, c.iData) << c.iWhat;
    }
}

// A server that refuses BINARY sends a lone carriage return as CR NUL.
TEST(TelnetCodec, TextModeDropsTheNulAfterACarriageReturn) {
    TTelnet telnet = Greeted();
    // After WONT BINARY the NUL after each CR is dropped, also across chunks: the CR ends the
    // first chunk and its NUL starts the second. The NUL after 'b' is kept, giving a CR b 0 CR LF.
    const TReceived r = Receive(telnet, {B({IAC, WONT, 0, 'a', '\r', 0, 'b', 0, '\r'}), B({0, '\n'})});
    EXPECT_EQ(r.iData, B({'a', '\r', 'b', 0, '\r', '\n'}));
}

// What the server answers or reports is recorded, IAC doubling undone.
TEST(TelnetCodec, AnswersAndReportsAreRecorded) {
    TTelnet telnet = Greeted();
    // Answers 101 to 105 fill the agreed settings, 107 sets the modem state to 0xB0, and the two
    // 112 answers to the purge count 2.
    Receive(telnet, {B({IAC, SB, 44, 101, 0x00, 0x01, 0xC2, 0x00, IAC, SE, IAC, SB, 44, 102, 8, IAC, SE}),
                     B({IAC, SB, 44, 103, 1, IAC, SE, IAC, SB, 44, 104, 1, IAC, SE, IAC, SB, 44, 105, 1, IAC, SE}),
                     B({IAC, SB, 44, 107, 0xB0, IAC, SE, IAC, SB, 44, 112, 1, IAC, SE, IAC, SB, 44, 112, 1, IAC, SE})});
    EXPECT_EQ(telnet.iBaudRate, 115200u);
    EXPECT_EQ(telnet.iDataSize, 8);
    EXPECT_EQ(telnet.iParity, KComParityNone);
    EXPECT_EQ(telnet.iStopSize, KComStopOne);
    EXPECT_EQ(telnet.iControl, KComControlNoFlow);
    EXPECT_EQ(telnet.iModemState, 0xB0);
    EXPECT_EQ(telnet.iPurgeAnswers, 2u);
    for (std::uint8_t code : {EComSetBaudRate, EComSetDataSize, EComSetParity, EComSetStopSize, EComSetControl,
                              EComNotifyModemState, EComPurgeData}) {
        EXPECT_TRUE(ComAnswered(telnet, code)) << int(code);
    }
    // No 106 came, so line state stays unanswered.
    EXPECT_FALSE(ComAnswered(telnet, EComNotifyLineState));

    TTelnet escaped = Greeted();
    // Doubled IACs inside the value are undone: 0 IAC IAC 0 IAC IAC is read as 0x00FF00FF.
    Receive(escaped, {B({IAC, SB, 44, 101, 0x00, IAC, IAC, 0x00, IAC, IAC, IAC, SE})});
    EXPECT_EQ(escaped.iBaudRate, 0x00FF00FFu);
}

// Malformed subnegotiations change nothing; the command that cuts one short
// still counts.
TEST(TelnetCodec, MalformedSubnegotiationsAreIgnored) {
    struct TCase {
        const char* iWhat;
        TBytes iIn;
        TBytes iData;
        TBytes iReply;
    };
    const std::vector<TCase> cases = {
        {"rate of three bytes", B({IAC, SB, 44, 101, 0, 1, 2, IAC, SE}), {}, {}},
        {"overlong", Cat(Cat(B({IAC, SB, 44, 101}), TBytes(40, 7)), B({IAC, SE, 'k'})), Text("k"), {}},
        {"another option", B({IAC, SB, 24, 101, 0, 0, 0, 1, IAC, SE}), {}, {}},
        {"a client's code", B({IAC, SB, 44, 1, 0, 0, 0, 1, IAC, SE}), {}, {}},
        {"cut short by WILL", B({IAC, SB, 44, 101, 0, IAC, WILL, 3, 'z'}), Text("z"), B({IAC, DONT, 3})},
    };
    // In every case iAnswered stays 0, so no malformed or foreign subnegotiation counts as an
    // answer; in the last one, WILL 3 ends the subnegotiation and is still refused with DONT 3,
    // and 'z' comes out as data.
    for (const TCase& c : cases) {
        TTelnet telnet = Greeted();
        const TReceived r = Receive(telnet, {c.iIn});
        EXPECT_EQ(r.iData, c.iData) << c.iWhat;
        EXPECT_EQ(r.iReply, c.iReply) << c.iWhat;
        EXPECT_EQ(telnet.iAnswered, 0u) << c.iWhat;
    }
}

// Every option but BINARY and the com port is refused; what the client asked
// for is not answered again, so that two parties never echo each other.
TEST(TelnetCodec, OptionsAreAgreedOrRefusedOnce) {
    struct TCase {
        const char* iWhat;
        bool iGreeted;
        TBytes iIn;
        TBytes iReply;
    };
    const std::vector<TCase> cases = {
        // What ser2net sends on a new connection.
        {"ser2net's opening", true,
         B({IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44}),
         B({IAC, DONT, 3, IAC, WONT, 3, IAC, DONT, 1})},
        {"unasked BINARY", false, B({IAC, WILL, 0, IAC, DO, 0}), B({IAC, DO, 0, IAC, WILL, 0})},
        {"BINARY offered twice", false, B({IAC, WILL, 0, IAC, WILL, 0}), B({IAC, DO, 0})},
        {"BINARY withdrawn", true, B({IAC, WILL, 0, IAC, WONT, 0}), B({IAC, DONT, 0})},
        {"refusals are not answered", true, B({IAC, WONT, 0, IAC, DONT, 0, IAC, WONT, 5, IAC, DONT, 5}), {}},
        {"terminal type asked", true, B({IAC, DO, 24}), B({IAC, WONT, 24})},
    };
    // Ungreeted cases start with nothing asked, so the client must answer BINARY offers itself.
    // For the opening, only the unasked options 3 and 1 are refused; DONT 1 is a refusal and gets
    // no reply, and DO 0, WILL 0 and DO 44 answer the greeting.
    for (const TCase& c : cases) {
        TTelnet telnet;
        TelnetReset(telnet);
        if (c.iGreeted) telnet = Greeted();
        EXPECT_EQ(Receive(telnet, {c.iIn}).iReply, c.iReply) << c.iWhat;
    }

    // A server agreeing to all three requests sets the com port flag, both BINARY flags and the
    // flag that a Telnet peer was seen.
    TTelnet agreed = Greeted();
    Receive(agreed, {B({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44})});
    EXPECT_TRUE(agreed.iComPort && agreed.iServerBinary && agreed.iClientBinary && agreed.iSawTelnet);
    TTelnet refused = Greeted();
    // DONT 44 marks the com port as refused and leaves it off.
    Receive(refused, {B({IAC, DONT, 44})});
    EXPECT_TRUE(refused.iComPortRefused);
    EXPECT_FALSE(refused.iComPort);
}
