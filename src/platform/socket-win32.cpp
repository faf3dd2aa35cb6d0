// TCP connections over Winsock, loaded when a network line is first opened:
// the executable itself imports KERNEL32 and msvcrt alone, and a run on a
// COM port never loads the network. Names are looked up within the open's
// time where Windows can cancel a lookup (8 and later); older systems wait
// for their resolver.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "socket.h"
#include "library-win32.h"

namespace {

// Declared by newer headers only; WSAAPI matters on 32-bit Windows.
typedef int(WSAAPI* TGetAddrInfoExW)(PCWSTR, PCWSTR, DWORD, LPGUID, const ADDRINFOEXW*, PADDRINFOEXW*, timeval*,
                                     LPOVERLAPPED, LPLOOKUPSERVICE_COMPLETION_ROUTINE, LPHANDLE);
typedef void(WSAAPI* TFreeAddrInfoExW)(PADDRINFOEXW);
typedef int(WSAAPI* TGetAddrInfoExCancel)(LPHANDLE);
typedef int(WSAAPI* TGetAddrInfoExOverlappedResult)(LPOVERLAPPED);

struct TWinsock {
    decltype(&::WSAStartup) iStartup;
    decltype(&::WSAGetLastError) iLastError;
    decltype(&::getaddrinfo) iGetAddrInfo;
    decltype(&::freeaddrinfo) iFreeAddrInfo;
    decltype(&::socket) iSocket;
    decltype(&::connect) iConnect;
    decltype(&::ioctlsocket) iIoctl;
    decltype(&::setsockopt) iSetOption;
    decltype(&::getsockopt) iGetOption;
    decltype(&::select) iSelect;
    decltype(&::send) iSend;
    decltype(&::recv) iRecv;
    decltype(&::closesocket) iClose;
    // All four, or the lookup has no bound.
    TGetAddrInfoExW iGetAddrInfoEx;
    TFreeAddrInfoExW iFreeAddrInfoEx;
    TGetAddrInfoExCancel iCancel;
    TGetAddrInfoExOverlappedResult iResult;
};

TWinsock gWinsock;
bool gWinsockTried = false;
bool gWinsockReady = false;

bool Winsock() {
    if (gWinsockTried) return gWinsockReady;
    gWinsockTried = true;
    HMODULE library = LoadLibraryA("ws2_32.dll");
    if (library == nullptr) return false;
    TWinsock& w = gWinsock;
    const bool found =
        FindFunction(library, "WSAStartup", &w.iStartup) && FindFunction(library, "WSAGetLastError", &w.iLastError) &&
        FindFunction(library, "getaddrinfo", &w.iGetAddrInfo) &&
        FindFunction(library, "freeaddrinfo", &w.iFreeAddrInfo) && FindFunction(library, "socket", &w.iSocket) &&
        FindFunction(library, "connect", &w.iConnect) && FindFunction(library, "ioctlsocket", &w.iIoctl) &&
        FindFunction(library, "setsockopt", &w.iSetOption) && FindFunction(library, "getsockopt", &w.iGetOption) &&
        FindFunction(library, "select", &w.iSelect) && FindFunction(library, "send", &w.iSend) &&
        FindFunction(library, "recv", &w.iRecv) && FindFunction(library, "closesocket", &w.iClose);
    if (!(FindFunction(library, "GetAddrInfoExW", &w.iGetAddrInfoEx) &&
          FindFunction(library, "FreeAddrInfoExW", &w.iFreeAddrInfoEx) &&
          FindFunction(library, "GetAddrInfoExCancel", &w.iCancel) &&
          FindFunction(library, "GetAddrInfoExOverlappedResult", &w.iResult))) {
        w.iGetAddrInfoEx = nullptr;
    }
    WSADATA data;
    gWinsockReady = found && w.iStartup(MAKEWORD(2, 2), &data) == 0;
    return gWinsockReady;
}

timeval Timeval(std::int64_t aMicros) {
    if (aMicros < 0) aMicros = 0;
    timeval t;
    t.tv_sec = static_cast<long>(aMicros / 1000000);
    t.tv_usec = static_cast<long>(aMicros % 1000000);
    return t;
}

// FD_ISSET calls into ws2_32 by import.
bool InSet(const fd_set& aSet, SOCKET aSocket) {
    for (u_int i = 0; i < aSet.fd_count && i < FD_SETSIZE; ++i) {
        if (aSet.fd_array[i] == aSocket) return true;
    }
    return false;
}

// 1 ready, 0 not within the time, -1 failed; aFailed when the socket
// reported an error (a connect that failed).
int WaitFor(SOCKET aSocket, bool aWrite, std::int64_t aDeadline, bool* aFailed) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(aSocket, &ready);
    FD_SET(aSocket, &failed);
    timeval timeout = Timeval(aDeadline - MonotonicUs());
    const int rc = gWinsock.iSelect(0, aWrite ? nullptr : &ready, aWrite ? &ready : nullptr, &failed, &timeout);
    if (rc == SOCKET_ERROR) return -1;
    if (aFailed != nullptr) *aFailed = InSet(failed, aSocket);
    return rc > 0 ? 1 : 0;
}

// One of the host's addresses, whichever lookup found it.
struct TAddress {
    sockaddr_storage iAddress;
    int iLength;
};
const int KMaxAddresses = 16;

int Keep(const sockaddr* aAddress, std::size_t aLength, TAddress* aOut, int aCount) {
    if (aCount >= KMaxAddresses || aAddress == nullptr || aLength > sizeof aOut[aCount].iAddress) return aCount;
    std::memcpy(&aOut[aCount].iAddress, aAddress, aLength);
    aOut[aCount].iLength = static_cast<int>(aLength);
    return aCount + 1;
}

// A lookup Windows runs on: abandoned at the deadline, it is never freed, as
// Windows may still write into it after it was cancelled.
struct TLookup {
    OVERLAPPED iOverlapped;
    ADDRINFOEXW* iResult;
    HANDLE iCancel;
};

// The host's addresses by the deadline, at most KMaxAddresses; how many.
int ResolveBounded(const char* aHost, const char* aService, std::int64_t aDeadline, TAddress* aOut,
                   TConnectFailure* aFailure) {
    wchar_t host[256];
    wchar_t service[8];
    if (MultiByteToWideChar(CP_ACP, 0, aHost, -1, host, 256) == 0 ||
        MultiByteToWideChar(CP_ACP, 0, aService, -1, service, 8) == 0) {
        return 0;
    }
    ADDRINFOEXW hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    TLookup* lookup = static_cast<TLookup*>(std::calloc(1, sizeof(TLookup)));
    if (lookup == nullptr) return 0;
    lookup->iOverlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (lookup->iOverlapped.hEvent == nullptr) {
        std::free(lookup);
        return 0;
    }
    timeval timeout = Timeval(aDeadline - MonotonicUs());
    int rc = gWinsock.iGetAddrInfoEx(host, service, NS_ALL, nullptr, &hints, &lookup->iResult, &timeout,
                                     &lookup->iOverlapped, nullptr, &lookup->iCancel);
    if (rc == WSA_IO_PENDING) {
        const std::int64_t left = aDeadline - MonotonicUs();
        const DWORD wait = left <= 0 ? 0 : static_cast<DWORD>((left + 999) / 1000);
        if (WaitForSingleObject(lookup->iOverlapped.hEvent, wait) != WAIT_OBJECT_0) {
            *aFailure = EConnectLookupTimedOut;
            gWinsock.iCancel(&lookup->iCancel);
            return 0;
        }
        rc = gWinsock.iResult(&lookup->iOverlapped);
    }
    if (rc == WSATRY_AGAIN) *aFailure = EConnectLookupFailed;
    int count = 0;
    if (rc == 0) {
        // Some headers misspell the tag of ai_next's type; it is this one.
        for (const ADDRINFOEXW* a = lookup->iResult; a != nullptr;
             a = reinterpret_cast<const ADDRINFOEXW*>(a->ai_next)) {
            count = Keep(a->ai_addr, a->ai_addrlen, aOut, count);
        }
    }
    if (lookup->iResult != nullptr) gWinsock.iFreeAddrInfoEx(lookup->iResult);
    CloseHandle(lookup->iOverlapped.hEvent);
    std::free(lookup);
    return count;
}

int Resolve(const char* aHost, std::uint16_t aPort, std::int64_t aDeadline, TAddress* aOut,
            TConnectFailure* aFailure) {
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(aPort));
    if (gWinsock.iGetAddrInfoEx != nullptr) return ResolveBounded(aHost, service, aDeadline, aOut, aFailure);
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    const int rc = gWinsock.iGetAddrInfo(aHost, service, &hints, &addresses);
    if (rc == WSATRY_AGAIN) *aFailure = EConnectLookupFailed;
    if (rc != 0) return 0;
    int count = 0;
    for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
        count = Keep(a->ai_addr, a->ai_addrlen, aOut, count);
    }
    if (addresses != nullptr) gWinsock.iFreeAddrInfo(addresses);
    return count;
}

// 1 connected, 0 refused, -1 unreachable, -2 otherwise failed or out of time.
int ConnectOne(const TAddress& aAddress, std::int64_t aDeadline, SOCKET* aOut) {
    SOCKET s = gWinsock.iSocket(aAddress.iAddress.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -2;
    u_long nonBlocking = 1;
    const BOOL on = TRUE;
    gWinsock.iIoctl(s, static_cast<long>(FIONBIO), &nonBlocking);
    gWinsock.iSetOption(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    int error = 0;
    if (gWinsock.iConnect(s, reinterpret_cast<const sockaddr*>(&aAddress.iAddress), aAddress.iLength) == SOCKET_ERROR) {
        error = gWinsock.iLastError();
        if (error == WSAEWOULDBLOCK) {
            bool failed = false;
            const int ready = WaitFor(s, true, aDeadline, &failed);
            error = ready > 0 && !failed ? 0 : WSAETIMEDOUT;
            if (failed) {
                int code = 0;
                int length = sizeof code;
                gWinsock.iGetOption(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
                error = code != 0 ? code : WSAECONNREFUSED;
            }
        }
    }
    if (error != 0) {
        gWinsock.iClose(s);
        if (error == WSAECONNREFUSED) return 0;
        return error == WSAENETUNREACH || error == WSAEHOSTUNREACH || error == WSAEADDRNOTAVAIL ? -1 : -2;
    }
    *aOut = s;
    return 1;
}

}  // namespace

void SocketPause(std::uint32_t aMillis) { Sleep(aMillis); }

TSocket SocketConnect(const char* aHost, std::uint16_t aPort, std::uint32_t aMillis, TConnectFailure* aFailure) {
    *aFailure = EConnectNoHost;
    if (!Winsock()) return KNoSocket;
    const std::int64_t deadline = MonotonicUs() + static_cast<std::int64_t>(aMillis) * 1000;
    TAddress addresses[KMaxAddresses];
    const int count = Resolve(aHost, aPort, deadline, addresses, aFailure);
    for (int i = 0; i < count; ++i) {
        SOCKET s = INVALID_SOCKET;
        const int rc = ConnectOne(addresses[i], deadline, &s);
        if (rc > 0) return static_cast<TSocket>(s);
        *aFailure = rc == 0 ? EConnectRefused : rc == -1 ? EConnectUnreachable : EConnectTimedOut;
        if (MonotonicUs() >= deadline) break;
    }
    return KNoSocket;
}

int SocketReceive(TSocket aSocket, std::uint8_t* aBuffer, int aCount, std::int64_t aMicros) {
    const SOCKET s = static_cast<SOCKET>(aSocket);
    const std::int64_t deadline = MonotonicUs() + (aMicros > 0 ? aMicros : 0);
    for (;;) {
        const int n = gWinsock.iRecv(s, reinterpret_cast<char*>(aBuffer), aCount, 0);
        if (n > 0) return n;
        if (n == 0) return -1;  // the peer closed
        if (gWinsock.iLastError() != WSAEWOULDBLOCK) return -1;
        const int ready = WaitFor(s, false, deadline, nullptr);
        if (ready < 0) return -1;
        if (ready == 0) return 0;
    }
}

bool SocketSend(TSocket aSocket, const std::uint8_t* aBytes, std::size_t aCount, std::uint32_t aMillis) {
    const SOCKET s = static_cast<SOCKET>(aSocket);
    const std::int64_t deadline = MonotonicUs() + static_cast<std::int64_t>(aMillis) * 1000;
    std::size_t sent = 0;
    while (sent < aCount) {
        const std::size_t left = aCount - sent;
        const int chunk = left > 65536 ? 65536 : static_cast<int>(left);
        const int n = gWinsock.iSend(s, reinterpret_cast<const char*>(aBytes + sent), chunk, 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || gWinsock.iLastError() != WSAEWOULDBLOCK) return false;
        bool failed = false;
        if (WaitFor(s, true, deadline, &failed) <= 0 || failed) return false;
    }
    return true;
}

// The socket is non-blocking since its connect.
int SocketSendNow(TSocket aSocket, const std::uint8_t* aBytes, std::size_t aCount) {
    const int chunk = aCount > 65536 ? 65536 : static_cast<int>(aCount);
    const int n = gWinsock.iSend(static_cast<SOCKET>(aSocket), reinterpret_cast<const char*>(aBytes), chunk, 0);
    if (n >= 0) return n;
    return gWinsock.iLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

void SocketClose(TSocket aSocket) {
    if (aSocket != KNoSocket && gWinsockReady) gWinsock.iClose(static_cast<SOCKET>(aSocket));
}
