// The fuzz targets never reach the network: every connection is refused.
#include "platform/socket.h"

TSocket SocketConnect(const char*, std::uint16_t, std::uint32_t, TConnectFailure* aFailure) {
    *aFailure = EConnectRefused;
    return KNoSocket;
}

int SocketReceive(TSocket, std::uint8_t*, int, std::int64_t) { return -1; }

bool SocketSend(TSocket, const std::uint8_t*, std::size_t, std::uint32_t) { return false; }

int SocketSendNow(TSocket, const std::uint8_t*, std::size_t) { return -1; }

void SocketClose(TSocket) {}

void SocketPause(std::uint32_t) {}
