// A serial line on another machine: rfc2217://HOST:PORT (Telnet with the
// Com Port Control option) or socket://HOST:PORT (the bytes over raw TCP).
#ifndef TARNEL_NETLINE_H
#define TARNEL_NETLINE_H

#include <cstddef>
#include <cstdint>

#include "platform/comm.h"
#include "platform/socket.h"
#include "line/telnet.h"

struct TNetAddress {
    bool iTelnet;       // rfc2217://
    char iHost[256];    // without the brackets of an IPv6 address
    std::uint16_t iPort;
};

// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is 1
// to 65535. What follows a "?" are pyserial's options, joined by "&": the
// names it knows are taken and ignored, any other makes the text invalid.
bool ParseNetDevice(const char* aDevice, TNetAddress* aAddress);

struct TNetLine {
    TSocket iSocket;
    TNetAddress iAddress;
    TTelnet iTelnet;
    COMMTIMEOUTS iTimeouts;
    bool iEnded;                      // the connection closed or failed: it stays so
    bool iPurgeAnswers;               // the server answered the purge of the open
    std::uint32_t iPurgesAwaited;     // purges sent whose answers have not come
    std::uint8_t iHeld[512];          // data taken off the connection, not yet read
    std::size_t iHeldCount;
    bool iLineRead;                   // a read since the last purge returned a line feed
    // The rest of an answer the connection took only in part: it goes
    // before anything else, so that the stream stays well-formed.
    std::uint8_t iPending[1024];
    std::size_t iPendingCount;
};

// The settings to ask for; 0 in a field: leave it as the server has it.
struct TNetSettings {
    std::uint32_t iBaudRate;
    std::uint8_t iDataBits;
    std::uint8_t iParity;     // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY + 1; 0 none asked
    std::uint8_t iStopBits;   // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS + 1; 0 none asked
};

enum TNetOpen {
    ENetOpened,
    ENetNoPort,        // nothing to talk to, or no agreement within the time
    ENetRefused,       // the server put other settings in force than asked
};

// Connects and, over Telnet, agrees on the options and the settings. A
// server that keeps its one connection for another client is tried again
// until the second is over. With ENetRefused the line stays open.
TNetOpen NetOpen(TNetLine& aLine, const char* aDevice, const TNetSettings& aSettings);
void NetClose(TNetLine& aLine);

void NetSetTimeouts(TNetLine& aLine, const COMMTIMEOUTS& aTimeouts);
// As ReadFile and WriteFile with the line's time-outs: bytes, or -1.
int NetRead(TNetLine& aLine, std::uint8_t* aBuffer, int aCount);
int NetWrite(TNetLine& aLine, const std::uint8_t* aBytes, int aCount);
// Drops what was received, here and at the server.
void NetPurgeReceived(TNetLine& aLine);
// SETDTR, CLRDTR, SETRTS, CLRRTS.
void NetEscape(TNetLine& aLine, DWORD aFunction);
// The modem lines as the server last reported them, MS_CTS_ON and MS_DSR_ON
// bits; false when the line cannot tell (raw TCP).
bool NetModemStatus(TNetLine& aLine, DWORD* aStatus);

#endif
