// TCP connections for the network lines, behind one interface on every
// platform.
#ifndef TARNEL_PLATFORM_SOCKET_H
#define TARNEL_PLATFORM_SOCKET_H

#include <cstddef>
#include <cstdint>

typedef std::intptr_t TSocket;
const TSocket KNoSocket = -1;

enum TConnectFailure {
    EConnectNoHost,         // the name resolves to nothing, or the sockets are unavailable
    EConnectRefused,        // a host answered that nothing listens there
    EConnectTimedOut,       // nothing came of it within the time
    EConnectLookupTimedOut, // the resolver had no answer within the time
    EConnectLookupFailed,   // the resolver could not ask now (no name server answered)
    EConnectUnreachable,    // no route to the host or its network
};

// Connects to HOST (a name or a numeric IPv4 or IPv6 address, without
// brackets) at the port, trying each of its addresses in turn, resolution
// included within aMillis. KNoSocket on failure, with its kind.
TSocket SocketConnect(const char* aHost, std::uint16_t aPort, std::uint32_t aMillis, TConnectFailure* aFailure);

// Waits up to aMicros (0: not at all) for bytes and reads what is there, at
// most aCount. >0 bytes, 0 nothing within the wait, -1 the connection is
// closed, reset or failed.
int SocketReceive(TSocket aSocket, std::uint8_t* aBuffer, int aCount, std::int64_t aMicros);

// Sends every byte within aMillis; false when the connection failed or did
// not take them in time.
bool SocketSend(TSocket aSocket, const std::uint8_t* aBytes, std::size_t aCount, std::uint32_t aMillis);

// Sends what the connection takes without waiting: the number of bytes
// taken (0 when it is full), or -1 when the connection failed.
int SocketSendNow(TSocket aSocket, const std::uint8_t* aBytes, std::size_t aCount);

void SocketClose(TSocket aSocket);

// A pause between attempts.
void SocketPause(std::uint32_t aMillis);

#endif
