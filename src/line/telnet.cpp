/*
 * Implements the client side of Telnet with Com Port Control as a byte-level state machine,
 * without touching the connection. TelnetReceive walks the server's bytes through the parse
 * states, copies data bytes out and appends negotiation answers to aReply. It also records the
 * server's com port reports in TTelnet. The state persists across calls, so a command split
 * between two reads is parsed whole. TelnetReset must come first; TelnetGreeting then marks which
 * options were asked for, so that the server's replies count as answers and not as new requests.
 */
#include "line/telnet.h"

#include <cstring>

namespace {

// iState holds one of these between calls; 0 is EData, which is what TelnetReset's zeroing leaves.
enum TParse : std::uint8_t { EData, EIac, EVerb, ESub, ESubIac };

void Command(std::uint8_t aVerb, std::uint8_t aOption, TBytes* aOut) {
    aOut->push_back(KTelnetIac);
    aOut->push_back(aVerb);
    aOut->push_back(aOption);
}

// The server offers to do an option (WILL) or withdraws it (WONT). Only
// BINARY is welcome from its side. An answer goes out only when the state
// changes, so that two parties never echo each other forever.
void ServerOption(TTelnet& aTelnet, bool aWill, std::uint8_t aOption, TBytes* aReply) {
    if (aOption != KTelnetBinary) {
        if (aWill) Command(KTelnetDont, aOption, aReply);
        return;
    }
    if (aWill) {
        // If we had asked, the server's WILL is its answer and needs none. Without a state change
        // nothing is sent either.
        if (!aTelnet.iServerBinary && !aTelnet.iAskedServerBinary) Command(KTelnetDo, aOption, aReply);
        aTelnet.iServerBinary = true;
    } else {
        if (aTelnet.iServerBinary && !aTelnet.iAskedServerBinary) Command(KTelnetDont, aOption, aReply);
        aTelnet.iServerBinary = false;
    }
    // Any WILL or WONT for BINARY settles our pending request, whichever way it went.
    aTelnet.iAskedServerBinary = false;
}

// The server asks us to do an option (DO) or not to (DONT): BINARY and the
// com port option we do, nothing else.
void ClientOption(TTelnet& aTelnet, bool aDo, std::uint8_t aOption, TBytes* aReply) {
    bool* asked = nullptr;
    bool* inForce = nullptr;
    if (aOption == KTelnetBinary) {
        asked = &aTelnet.iAskedClientBinary;
        inForce = &aTelnet.iClientBinary;
    } else if (aOption == KTelnetComPort) {
        asked = &aTelnet.iAskedComPort;
        inForce = &aTelnet.iComPort;
        // A refusal is remembered separately, because the flags below cannot tell refused from
        // never negotiated.
        if (!aDo) aTelnet.iComPortRefused = true;
    } else {
        // An unknown DONT needs no answer, since such options are never in force.
        if (aDo) Command(KTelnetWont, aOption, aReply);
        return;
    }
    if (aDo) {
        if (!*inForce && !*asked) Command(KTelnetWill, aOption, aReply);
        *inForce = true;
    } else {
        if (*inForce && !*asked) Command(KTelnetWont, aOption, aReply);
        *inForce = false;
    }
    *asked = false;
}

void Subnegotiation(TTelnet& aTelnet) {
    // Only the server's com port answers, at 100 plus the code, are recorded. Overlong or
    // truncated subnegotiations are dropped whole.
    if (aTelnet.iSubOverlong || aTelnet.iSubLength < 2 || aTelnet.iSub[0] != KTelnetComPort) return;
    if (aTelnet.iSub[1] < KComServerOffset) return;
    const unsigned code = aTelnet.iSub[1] - KComServerOffset;
    const std::uint8_t* value = aTelnet.iSub + 2;
    const std::size_t length = aTelnet.iSubLength - 2;
    switch (code) {
        case EComSetBaudRate:
            if (length != 4) return;
            // The four value bytes are big-endian. For example, 00 00 25 80 gives 0x2580, which is
            // 9600.
            aTelnet.iBaudRate = static_cast<std::uint32_t>(value[0]) << 24 | static_cast<std::uint32_t>(value[1]) << 16 |
                                static_cast<std::uint32_t>(value[2]) << 8 | value[3];
            break;
        case EComSetDataSize:
        case EComSetParity:
        case EComSetStopSize:
        case EComSetControl:
        case EComNotifyLineState:
        case EComNotifyModemState:
        case EComPurgeData:
            // A value of the wrong length is ignored, and its answer bit stays clear.
            if (length != 1) return;
            if (code == EComSetDataSize) aTelnet.iDataSize = value[0];
            if (code == EComSetParity) aTelnet.iParity = value[0];
            if (code == EComSetStopSize) aTelnet.iStopSize = value[0];
            if (code == EComSetControl) aTelnet.iControl = value[0];
            if (code == EComNotifyLineState) aTelnet.iLineState = value[0];
            if (code == EComNotifyModemState) aTelnet.iModemState = value[0];
            if (code == EComPurgeData) ++aTelnet.iPurgeAnswers;
            break;
        case EComFlowSuspend: aTelnet.iSuspended = true; break;
        case EComFlowResume: aTelnet.iSuspended = false; break;
        // The mask answers (10, 11) and unknown codes are not recorded. Every recorded code is at
        // most 12, so the shift below stays within 32 bits.
        default: return;
    }
    aTelnet.iAnswered |= 1u << code;
}

void SubByte(TTelnet& aTelnet, std::uint8_t aByte) {
    // iSub holds 12 bytes; a longer body is flagged rather than cut short, so it is never parsed
    // truncated.
    if (aTelnet.iSubLength < sizeof aTelnet.iSub) {
        aTelnet.iSub[aTelnet.iSubLength++] = aByte;
    } else {
        aTelnet.iSubOverlong = true;
    }
}

}  // namespace

void TelnetReset(TTelnet& aTelnet) {
    std::memset(&aTelnet, 0, sizeof aTelnet);
    aTelnet.iState = EData;
}

void TelnetGreeting(TTelnet& aTelnet, TBytes* aOut) {
    // Only options not already in force are asked for, and an asked flag is set exactly when its
    // request was sent.
    if (!aTelnet.iClientBinary) Command(KTelnetWill, KTelnetBinary, aOut);
    if (!aTelnet.iServerBinary) Command(KTelnetDo, KTelnetBinary, aOut);
    if (!aTelnet.iComPort) Command(KTelnetWill, KTelnetComPort, aOut);
    aTelnet.iAskedClientBinary = !aTelnet.iClientBinary;
    aTelnet.iAskedServerBinary = !aTelnet.iServerBinary;
    aTelnet.iAskedComPort = !aTelnet.iComPort;
}

// For example, {0x41, 0xFF} becomes {0x41, 0xFF, 0xFF}.
void TelnetEscape(const std::uint8_t* aData, std::size_t aCount, TBytes* aOut) {
    for (std::size_t i = 0; i < aCount; ++i) {
        aOut->push_back(aData[i]);
        if (aData[i] == KTelnetIac) aOut->push_back(KTelnetIac);
    }
}

// aCode is the client's code (1 to 12), not the server's code plus 100. The option byte and code
// go unescaped; only the value is escaped.
void ComPortCommand(std::uint8_t aCode, const std::uint8_t* aValue, std::size_t aCount, TBytes* aOut) {
    aOut->push_back(KTelnetIac);
    aOut->push_back(KTelnetSb);
    aOut->push_back(KTelnetComPort);
    aOut->push_back(aCode);
    TelnetEscape(aValue, aCount, aOut);
    aOut->push_back(KTelnetIac);
    aOut->push_back(KTelnetSe);
}

void ComPortBaudRate(std::uint32_t aRate, TBytes* aOut) {
    // Big-endian: 9600 becomes 00 00 25 80, matching what Subnegotiation decodes.
    const std::uint8_t value[4] = {static_cast<std::uint8_t>(aRate >> 24), static_cast<std::uint8_t>(aRate >> 16),
                                   static_cast<std::uint8_t>(aRate >> 8), static_cast<std::uint8_t>(aRate)};
    ComPortCommand(EComSetBaudRate, value, sizeof value, aOut);
}

std::size_t TelnetReceive(TTelnet& aTelnet, const std::uint8_t* aIn, std::size_t aCount, std::uint8_t* aData,
                          TBytes* aReply) {
    // Each input byte yields at most one data byte, so the data output never outnumbers aCount.
    std::size_t data = 0;
    for (std::size_t i = 0; i < aCount;) {
        const std::uint8_t byte = aIn[i];
        bool taken = true;
        switch (aTelnet.iState) {
            case EData:
                if (byte == KTelnetIac) {
                    aTelnet.iState = EIac;
                    break;
                }
                // Text mode sends a lone carriage return as CR NUL.
                if (byte == 0 && aTelnet.iAfterCr && !aTelnet.iServerBinary) {
                    aTelnet.iAfterCr = false;
                    break;
                }
                aTelnet.iAfterCr = byte == '\r';
                aData[data++] = byte;
                break;
            case EIac:
                aTelnet.iSawTelnet = true;
                aTelnet.iState = EData;
                // IAC IAC is one data byte, 255. It is not a carriage return, so it clears
                // iAfterCr.
                if (byte == KTelnetIac) {
                    aTelnet.iAfterCr = false;
                    aData[data++] = byte;
                } else if (byte >= KTelnetWill) {
                    aTelnet.iVerb = byte;
                    aTelnet.iState = EVerb;
                } else if (byte == KTelnetSb) {
                    aTelnet.iSubLength = 0;
                    aTelnet.iSubOverlong = false;
                    aTelnet.iState = ESub;
                }
                // Any other command (NOP, GA, a stray SE, ...) means nothing here.
                break;
            case EVerb:
                aTelnet.iState = EData;
                if (aTelnet.iVerb == KTelnetWill || aTelnet.iVerb == KTelnetWont) {
                    ServerOption(aTelnet, aTelnet.iVerb == KTelnetWill, byte, aReply);
                } else {
                    ClientOption(aTelnet, aTelnet.iVerb == KTelnetDo, byte, aReply);
                }
                break;
            case ESub:
                if (byte == KTelnetIac) {
                    aTelnet.iState = ESubIac;
                } else {
                    SubByte(aTelnet, byte);
                }
                break;
            case ESubIac:
                if (byte == KTelnetIac) {
                    SubByte(aTelnet, byte);
                    aTelnet.iState = ESub;
                } else if (byte == KTelnetSe) {
                    Subnegotiation(aTelnet);
                    aTelnet.iState = EData;
                } else {
                    // An unterminated subnegotiation: dropped, and the byte
                    // read again as the command it starts.
                    aTelnet.iState = EIac;
                    taken = false;
                }
                break;
            default: aTelnet.iState = EData; break;
        }
        // A byte not taken is processed again under the new state, without advancing.
        if (taken) ++i;
    }
    return data;
}
