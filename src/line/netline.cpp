#include "line/netline.h"

#include <cstring>

#include "exchange/number.h"
#include "platform/clock.h"
#include "platform/read-timeouts.h"
#include "platform/system-error.h"

namespace {

// Resolution and connection, and a server busy with another client, get
// the second a busy local port gets.
const std::uint32_t KOpenWaitMs = 1000;
// A server that answers no purge may still answer control settings late;
// this long after the format's answers they count as not coming.
const std::int64_t KControlGraceUs = 100000;
// A busy server is asked again after this pause.
const std::uint32_t KRetryPauseMs = 20;
// What a server forwards on connecting, bytes that waited in the device, is
// no reply; no purge is sure to reach them: ser2net answers a purge at once
// and forwards what it read from the device up to 20 ms later. So they are
// dropped until the connection has been quiet this long. A raw TCP server
// that keeps its one connection for another client says so meanwhile and
// closes ("Port's device already in use").
const std::int64_t KSettleUs = 30000;
// A read or write the time-outs leave unbounded still ends.
const std::int64_t KLongestWaitUs = 60000000;

// The text's length when it begins with the prefix, in any case; 0 otherwise.
std::size_t Prefix(const char* aText, const char* aPrefix) {
    std::size_t i = 0;
    for (; aPrefix[i] != '\0'; ++i) {
        if (Lower(aText[i]) != aPrefix[i]) return 0;
    }
    return i;
}

bool IsHexChar(char aChar) {
    return IsDigit(aChar) || (Lower(aChar) >= 'a' && Lower(aChar) <= 'f');
}
bool IsNameChar(char aChar) {
    return IsDigit(aChar) || (Lower(aChar) >= 'a' && Lower(aChar) <= 'z') || aChar == '-' || aChar == '.' ||
           aChar == '_';
}

// pyserial's options for these schemes. The client here already bounds its
// waits and goes on without acknowledged control lines, which is what they
// ask for; logging has no place in the tool's output.
bool KnownOption(const char* aName, std::size_t aLength) {
    const char* const known[] = {"logging", "ign_set_control", "poll_modem", "timeout"};
    for (const char* name : known) {
        if (std::strlen(name) == aLength && std::strncmp(name, aName, aLength) == 0) return true;
    }
    return false;
}

bool ValidOptions(const char* aText) {
    while (*aText != '\0') {
        std::size_t name = 0;
        while (aText[name] != '\0' && aText[name] != '=' && aText[name] != '&') ++name;
        if (!KnownOption(aText, name)) return false;
        aText += name;
        if (*aText == '=') {
            ++aText;
            while (*aText != '\0' && *aText != '&') ++aText;
        }
        if (*aText == '&') ++aText;
    }
    return true;
}

// Sends by the deadline (MonotonicUs), after what pends; a command that
// does not go whole in time leaves the stream cut, and ends the line.
bool Send(TNetLine& aLine, const std::uint8_t* aBytes, std::size_t aCount, std::int64_t aDeadline) {
    if (aLine.iEnded) return false;
    if (aCount == 0 && aLine.iPendingCount == 0) return true;
    TBytes out(aLine.iPending, aLine.iPending + aLine.iPendingCount);
    out.insert(out.end(), aBytes, aBytes + aCount);
    aLine.iPendingCount = 0;
    const std::int64_t left = aDeadline - MonotonicUs();
    const std::uint32_t millis = left <= 0 ? 0 : static_cast<std::uint32_t>((left + 999) / 1000);
    if (SocketSend(aLine.iSocket, out.data(), out.size(), millis)) return true;
    aLine.iEnded = true;
    return false;
}

bool Send(TNetLine& aLine, const TBytes& aBytes, std::int64_t aDeadline) {
    return Send(aLine, aBytes.data(), aBytes.size(), aDeadline);
}

// What the connection takes of what pends, without waiting; true when
// nothing pends any more.
bool SendPending(TNetLine& aLine) {
    if (aLine.iPendingCount == 0) return true;
    const int taken = SocketSendNow(aLine.iSocket, aLine.iPending, aLine.iPendingCount);
    if (taken < 0) {
        aLine.iEnded = true;
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(taken);
    std::memmove(aLine.iPending, aLine.iPending + count, aLine.iPendingCount - count);
    aLine.iPendingCount -= count;
    return aLine.iPendingCount == 0;
}

// Answers and acknowledgements never wait: a server that does not read
// them would hold every read for as long as the send waited. One the
// connection cannot take now is dropped whole; a server that reads no
// more needs none, and one that refuses an option asks again.
void Acknowledge(TNetLine& aLine, const TBytes& aReply) {
    if (aLine.iEnded || aReply.empty() || !SendPending(aLine)) return;
    const int taken = SocketSendNow(aLine.iSocket, aReply.data(), aReply.size());
    if (taken < 0) {
        aLine.iEnded = true;
        return;
    }
    const std::size_t rest = aReply.size() - static_cast<std::size_t>(taken);
    if (rest > sizeof aLine.iPending) {
        aLine.iEnded = true;  // never so long: one receive's answers
        return;
    }
    std::memcpy(aLine.iPending, aReply.data() + taken, rest);
    aLine.iPendingCount = rest;
}

std::int64_t MillisUs(std::uint64_t aMillis) { return static_cast<std::int64_t>(aMillis) * 1000; }

// A write's deadline by the line's time-outs, as a port's: a multiplier
// for each byte and a constant; none set is the longest wait.
std::int64_t WriteDeadline(const TNetLine& aLine, std::size_t aCount) {
    const COMMTIMEOUTS& to = aLine.iTimeouts;
    std::uint64_t millis = static_cast<std::uint64_t>(to.WriteTotalTimeoutMultiplier) *
                               static_cast<std::uint64_t>(aCount) + to.WriteTotalTimeoutConstant;
    if (millis == 0 || millis > static_cast<std::uint64_t>(KLongestWaitUs / 1000)) millis = KLongestWaitUs / 1000;
    return MonotonicUs() + MillisUs(millis);
}

// Takes what the connection brings within the wait, at most aMax bytes of
// it. Data goes to the held bytes when aKeep and room allow, and is dropped
// while a purge's answer is awaited: TCP keeps the order, so what came
// before the answer was on its way before the purge. -1 when the
// connection is closed or failed, otherwise the number of bytes taken.
int Pump(TNetLine& aLine, std::int64_t aWaitUs, bool aKeep, std::size_t aMax = sizeof(TNetLine::iHeld)) {
    std::uint8_t raw[sizeof aLine.iHeld];
    std::size_t room = sizeof aLine.iHeld - aLine.iHeldCount;
    if (aMax < room) room = aMax;
    if (room == 0) room = 1;  // the protocol must go on; that byte's data is dropped
    if (aLine.iEnded) return -1;
    const int got = SocketReceive(aLine.iSocket, raw, static_cast<int>(room), aWaitUs);
    if (got < 0) aLine.iEnded = true;
    if (got <= 0) return got;
    if (!aLine.iAddress.iTelnet) {
        const std::size_t space = sizeof aLine.iHeld - aLine.iHeldCount;
        const std::size_t count = static_cast<std::size_t>(got) < space ? static_cast<std::size_t>(got) : space;
        if (aKeep) {
            std::memcpy(aLine.iHeld + aLine.iHeldCount, raw, count);
            aLine.iHeldCount += count;
        }
        return got;
    }
    TBytes reply;
    std::uint8_t data[sizeof aLine.iHeld];
    for (int i = 0; i < got;) {
        // One byte at a time while a purge's answer may be among them.
        const std::size_t step = aLine.iPurgesAwaited > 0 ? 1 : static_cast<std::size_t>(got - i);
        const std::uint32_t answers = aLine.iTelnet.iPurgeAnswers;
        const std::size_t count = TelnetReceive(aLine.iTelnet, raw + i, step, data, &reply);
        i += static_cast<int>(step);
        const bool purging = aLine.iPurgesAwaited > 0;
        if (aLine.iTelnet.iPurgeAnswers != answers && purging) --aLine.iPurgesAwaited;
        if (!aKeep || purging) continue;
        const std::size_t space = sizeof aLine.iHeld - aLine.iHeldCount;
        const std::size_t kept = count < space ? count : space;
        std::memcpy(aLine.iHeld + aLine.iHeldCount, data, kept);
        aLine.iHeldCount += kept;
    }
    // A server that sends with Nagle's algorithm (ser2net) holds its next
    // short packet until this one is acknowledged, and an acknowledgement
    // may wait 40 ms (Linux) or 200 ms (Windows). A Telnet NOP carries it
    // at once; the platform's own quick acknowledgement, where it has one,
    // does the same for raw TCP.
    reply.push_back(KTelnetIac);
    reply.push_back(KTelnetNop);
    Acknowledge(aLine, reply);
    return aLine.iEnded ? -1 : got;
}

// What a read returns; a line feed among it makes what comes with the
// connection's end a line more, not a server's last words.
int Returned(TNetLine& aLine, const std::uint8_t* aBytes, int aCount) {
    if (aCount > 0 && std::memchr(aBytes, '\n', static_cast<std::size_t>(aCount)) != nullptr) aLine.iLineRead = true;
    return aCount;
}

void Drain(TNetLine& aLine) {
    for (int i = 0; i < 64 && Pump(aLine, 0, false) > 0; ++i) {
    }
}

void SetControl(std::uint8_t aValue, TBytes* aOut) {
    ComPortCommand(EComSetControl, &aValue, 1, aOut);
}

enum TAgreement { EAgreed, EBusy, ENoAgreement, ESettingsRefused };

bool FormatAnswered(const TTelnet& aTelnet, const TNetSettings& aSettings) {
    return (aSettings.iBaudRate == 0 || ComAnswered(aTelnet, EComSetBaudRate)) &&
           (aSettings.iDataBits == 0 || ComAnswered(aTelnet, EComSetDataSize)) &&
           (aSettings.iParity == 0 || ComAnswered(aTelnet, EComSetParity)) &&
           (aSettings.iStopBits == 0 || ComAnswered(aTelnet, EComSetStopSize));
}

std::uint8_t ComParity(std::uint8_t aParity) {
    switch (aParity - 1) {
        case ODDPARITY: return KComParityOdd;
        case EVENPARITY: return KComParityEven;
        case MARKPARITY: return 4;
        case SPACEPARITY: return 5;
        default: return KComParityNone;
    }
}

std::uint8_t ComStopBits(std::uint8_t aStopBits) {
    switch (aStopBits - 1) {
        case ONE5STOPBITS: return KComStopOneAndHalf;
        case TWOSTOPBITS: return KComStopTwo;
        default: return KComStopOne;
    }
}

// The options, then the settings, each answered by the server with what it
// put in force. A purge goes last: a server answers in order, so its answer
// says that every answer to come has come (ser2net answers no DTR or RTS
// setting on a device without modem lines), and it empties the server's
// input of what arrived before the tool.
TAgreement Negotiate(TNetLine& aLine, const TNetSettings& aSettings, std::int64_t aDeadline) {
    TTelnet& telnet = aLine.iTelnet;
    TelnetReset(telnet);
    TBytes out;
    TelnetGreeting(telnet, &out);
    if (!Send(aLine, out, aDeadline)) return EBusy;
    while (!telnet.iComPort) {
        if (telnet.iComPortRefused) return ENoAgreement;
        const std::int64_t left = aDeadline - MonotonicUs();
        if (left <= 0) return ENoAgreement;
        if (Pump(aLine, left, false) < 0) return EBusy;
    }

    out.clear();
    if (aSettings.iBaudRate != 0) ComPortBaudRate(aSettings.iBaudRate, &out);
    if (aSettings.iDataBits != 0) {
        const std::uint8_t size = aSettings.iDataBits;
        ComPortCommand(EComSetDataSize, &size, 1, &out);
    }
    if (aSettings.iParity != 0) {
        const std::uint8_t parity = ComParity(aSettings.iParity);
        ComPortCommand(EComSetParity, &parity, 1, &out);
    }
    if (aSettings.iStopBits != 0) {
        const std::uint8_t stop = ComStopBits(aSettings.iStopBits);
        ComPortCommand(EComSetStopSize, &stop, 1, &out);
    }
    SetControl(KComControlNoFlow, &out);
    SetControl(KComControlDtrOn, &out);
    SetControl(KComControlRtsOn, &out);
    ComPortCommand(EComPurgeData, &KComPurgeReceive, 1, &out);
    if (!Send(aLine, out, aDeadline)) return EBusy;

    std::int64_t formatAt = -1;
    for (;;) {
        const std::int64_t now = MonotonicUs();
        if (formatAt < 0 && FormatAnswered(telnet, aSettings)) formatAt = now;
        if (telnet.iPurgeAnswers > 0 && formatAt >= 0) break;
        if (formatAt >= 0 && now - formatAt >= KControlGraceUs) break;
        if (now >= aDeadline) return ENoAgreement;
        std::int64_t wait = aDeadline - now;
        if (formatAt >= 0 && formatAt + KControlGraceUs - now < wait) wait = formatAt + KControlGraceUs - now;
        if (Pump(aLine, wait, false) < 0) return EBusy;
    }
    aLine.iPurgeAnswers = telnet.iPurgeAnswers > 0;

    if ((aSettings.iBaudRate != 0 && telnet.iBaudRate != aSettings.iBaudRate) ||
        (aSettings.iDataBits != 0 && telnet.iDataSize != aSettings.iDataBits) ||
        (aSettings.iParity != 0 && telnet.iParity != ComParity(aSettings.iParity)) ||
        (aSettings.iStopBits != 0 && telnet.iStopSize != ComStopBits(aSettings.iStopBits))) {
        return ESettingsRefused;
    }
    return EAgreed;
}

// What comes before the first command is no reply; a close is a busy server.
TAgreement Settle(TNetLine& aLine, std::int64_t aDeadline) {
    std::int64_t until = MonotonicUs() + KSettleUs;
    for (;;) {
        const std::int64_t now = MonotonicUs();
        if (now >= until) return EAgreed;
        if (now >= aDeadline) return ENoAgreement;
        const int got = Pump(aLine, until - now, false);
        if (got < 0) return EBusy;
        if (got > 0) until = MonotonicUs() + KSettleUs;
    }
}

}  // namespace

bool ParseNetDevice(const char* aDevice, TNetAddress* aAddress) {
    std::memset(aAddress, 0, sizeof *aAddress);
    const char* p = aDevice;
    if (std::size_t n = Prefix(p, "rfc2217://")) {
        aAddress->iTelnet = true;
        p += n;
    } else if (std::size_t m = Prefix(p, "socket://")) {
        p += m;
    } else {
        return false;
    }

    const char* host = p;
    std::size_t hostLength = 0;
    const char* zone = nullptr;
    std::size_t zoneLength = 0;
    if (*p == '[') {
        host = ++p;
        while (IsHexChar(*p) || *p == ':' || *p == '.') ++p;
        hostLength = static_cast<std::size_t>(p - host);
        if (std::memchr(host, ':', hostLength) == nullptr) return false;
        // A link-local address needs its interface: "%eth0", or "%25eth0"
        // as a URL escapes the percent sign.
        if (*p == '%') {
            p += Prefix(p, "%25") != 0 ? 3 : 1;
            zone = p;
            while (IsNameChar(*p)) ++p;
            zoneLength = static_cast<std::size_t>(p - zone);
            if (zoneLength == 0) return false;
        }
        if (*p++ != ']') return false;
    } else {
        while (IsNameChar(*p)) ++p;
        hostLength = static_cast<std::size_t>(p - host);
    }
    const std::size_t textLength = hostLength + (zone != nullptr ? 1 + zoneLength : 0);
    if (hostLength == 0 || textLength >= sizeof aAddress->iHost) return false;
    std::memcpy(aAddress->iHost, host, hostLength);
    if (zone != nullptr) {
        aAddress->iHost[hostLength] = '%';
        std::memcpy(aAddress->iHost + hostLength + 1, zone, zoneLength);
    }

    if (*p++ != ':' || !IsDigit(*p)) return false;
    unsigned long port = 0;
    for (int digits = 0; IsDigit(*p); ++p) {
        if (++digits > 5) return false;
        port = port * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (port == 0 || port > 65535) return false;
    aAddress->iPort = static_cast<std::uint16_t>(port);

    if (*p == '\0') return true;
    return *p == '?' && ValidOptions(p + 1);
}

namespace {

DWORD ConnectError(TConnectFailure aFailure) {
    switch (aFailure) {
        case EConnectRefused: return WSAECONNREFUSED;
        case EConnectTimedOut: return WSAETIMEDOUT;
        case EConnectLookupTimedOut: return KErrorLookupTimedOut;
        case EConnectLookupFailed: return WSATRY_AGAIN;
        case EConnectUnreachable: return WSAENETUNREACH;
        case EConnectNoHost: break;
    }
    return WSAHOST_NOT_FOUND;
}

// The open's result, with its cause where the thread's errors are kept, as
// the serial calls leave theirs.
TNetOpen Opened(TNetOpen aResult, DWORD aError) {
    if (aResult != ENetOpened) SetLastError(aError);
    return aResult;
}

}  // namespace

TNetOpen NetOpen(TNetLine& aLine, const char* aDevice, const TNetSettings& aSettings) {
    std::memset(&aLine, 0, sizeof aLine);
    aLine.iSocket = KNoSocket;
    aLine.iTimeouts = COMMTIMEOUTS{1, 0, 1, 0, 0};
    if (!ParseNetDevice(aDevice, &aLine.iAddress)) return Opened(ENetNoPort, KErrorNotNetworkText);

    const std::int64_t deadline = MonotonicUs() + MillisUs(KOpenWaitMs);
    for (;;) {
        const std::int64_t left = deadline - MonotonicUs();
        if (left <= 0) return Opened(ENetNoPort, KErrorServerBusy);
        TConnectFailure failure;
        aLine.iSocket = SocketConnect(aLine.iAddress.iHost, aLine.iAddress.iPort,
                                      static_cast<std::uint32_t>((left + 999) / 1000), &failure);
        if (aLine.iSocket == KNoSocket) return Opened(ENetNoPort, ConnectError(failure));
        aLine.iEnded = false;
        aLine.iHeldCount = 0;
        TAgreement agreement = aLine.iAddress.iTelnet ? Negotiate(aLine, aSettings, deadline) : EAgreed;
        if (agreement == EAgreed) agreement = Settle(aLine, deadline);
        if (agreement == EAgreed) return ENetOpened;
        if (agreement == ESettingsRefused) return Opened(ENetRefused, KErrorSettingsRefused);
        SocketClose(aLine.iSocket);
        aLine.iSocket = KNoSocket;
        if (agreement == ENoAgreement) {
            return Opened(ENetNoPort, aLine.iTelnet.iComPortRefused ? KErrorComPortRefused : KErrorNoAgreement);
        }
        // A server that closes before agreeing serves another client.
        SocketPause(KRetryPauseMs);
    }
}

void NetClose(TNetLine& aLine) {
    if (aLine.iSocket == KNoSocket) return;
    // Unread bytes would make the close a reset.
    Drain(aLine);
    SocketClose(aLine.iSocket);
    aLine.iSocket = KNoSocket;
}

void NetSetTimeouts(TNetLine& aLine, const COMMTIMEOUTS& aTimeouts) { aLine.iTimeouts = aTimeouts; }

// The read time-outs as a serial port has them.
int NetRead(TNetLine& aLine, std::uint8_t* aBuffer, int aCount) {
    if (aCount <= 0) return aCount == 0 ? 0 : -1;
    const TReadWait window = DecodeReadTimeouts(aLine.iTimeouts, static_cast<DWORD>(aCount));
    const bool firstByte = window.iFirstBytes;

    const std::int64_t start = MonotonicUs();
    const std::int64_t total = start + (window.iTotal ? MillisUs(window.iTotalMs) : KLongestWaitUs);

    int got = 0;
    std::int64_t lastByte = start;
    for (;;) {
        if (aLine.iHeldCount > 0) {
            const std::size_t want = static_cast<std::size_t>(aCount - got);
            const std::size_t take = aLine.iHeldCount < want ? aLine.iHeldCount : want;
            std::memcpy(aBuffer + got, aLine.iHeld, take);
            std::memmove(aLine.iHeld, aLine.iHeld + take, aLine.iHeldCount - take);
            aLine.iHeldCount -= take;
            got += static_cast<int>(take);
            lastByte = MonotonicUs();
            if (got == aCount || firstByte) return Returned(aLine, aBuffer, got);
        }
        std::int64_t deadline = total;
        if (window.iInterval && got > 0 && lastByte + MillisUs(window.iIntervalMs) < deadline) {
            deadline = lastByte + MillisUs(window.iIntervalMs);
        }
        const std::int64_t wait = deadline - MonotonicUs();
        const int pumped = Pump(aLine, wait > 0 ? wait : 0, true, static_cast<std::size_t>(aCount - got));
        // A connection that ends within a read takes what came with it: a
        // server's last words ("Port already in use") are no reply. After
        // a line read since the purge, though, those bytes are a line more
        // than the reply, the sign of a reply displaced: they are read, and
        // the next read fails.
        if (pumped < 0) {
            if (!aLine.iLineRead) {
                aLine.iHeldCount = 0;
                return -1;
            }
            const std::size_t want = static_cast<std::size_t>(aCount - got);
            const std::size_t take = aLine.iHeldCount < want ? aLine.iHeldCount : want;
            std::memcpy(aBuffer + got, aLine.iHeld, take);
            aLine.iHeldCount = 0;
            got += static_cast<int>(take);
            return got > 0 ? got : -1;
        }
        // Bytes that carry no data (commands, negotiations, a purge's stale
        // data) never hold the read past its window.
        if (aLine.iHeldCount == 0 && (pumped == 0 || MonotonicUs() >= deadline)) {
            return Returned(aLine, aBuffer, got);
        }
    }
}

int NetWrite(TNetLine& aLine, const std::uint8_t* aBytes, int aCount) {
    if (aCount < 0 || aLine.iEnded) return -1;
    const std::int64_t deadline = WriteDeadline(aLine, static_cast<std::size_t>(aCount));
    TBytes out;
    if (aLine.iAddress.iTelnet) {
        TelnetEscape(aBytes, static_cast<std::size_t>(aCount), &out);
    } else {
        out.assign(aBytes, aBytes + aCount);
    }
    return Send(aLine, out, deadline) ? aCount : -1;
}

// The purge's answer is not waited for: what arrives before it is dropped
// as it comes, so the command goes at once.
void NetPurgeReceived(TNetLine& aLine) {
    if (aLine.iAddress.iTelnet) {
        TBytes out;
        ComPortCommand(EComPurgeData, &KComPurgeReceive, 1, &out);
        // Within a write's window: a purge that cannot go fails the exchange
        // at its command, rather than leave the stale bytes to be read.
        if (Send(aLine, out, WriteDeadline(aLine, out.size())) && aLine.iPurgeAnswers) ++aLine.iPurgesAwaited;
    }
    aLine.iHeldCount = 0;
    aLine.iLineRead = false;
    Drain(aLine);
}

void NetEscape(TNetLine& aLine, DWORD aFunction) {
    if (!aLine.iAddress.iTelnet) return;
    std::uint8_t value = 0;
    switch (aFunction) {
        case SETDTR: value = KComControlDtrOn; break;
        case CLRDTR: value = KComControlDtrOff; break;
        case SETRTS: value = KComControlRtsOn; break;
        case CLRRTS: value = KComControlRtsOff; break;
        default: return;
    }
    TBytes out;
    SetControl(value, &out);
    Send(aLine, out, WriteDeadline(aLine, out.size()));
}

bool NetModemStatus(TNetLine& aLine, DWORD* aStatus) {
    if (!aLine.iAddress.iTelnet) return false;
    // Reports that have come are taken; their data is kept for the next read.
    for (int i = 0; i < 64 && aLine.iHeldCount < sizeof aLine.iHeld && Pump(aLine, 0, true) > 0; ++i) {
    }
    const std::uint8_t state = aLine.iTelnet.iModemState;
    DWORD status = 0;
    if (state & KComModemCts) status |= MS_CTS_ON;
    if (state & KComModemDsr) status |= MS_DSR_ON;
    if (state & KComModemRi) status |= MS_RING_ON;
    if (state & KComModemCd) status |= MS_RLSD_ON;
    *aStatus = status;
    return true;
}
