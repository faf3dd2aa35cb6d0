// The POSIX serial layer's own: what it keeps per open port, and which
// device a port's name opens.
#ifndef TARNEL_PLATFORM_COMM_POSIX_H
#define TARNEL_PLATFORM_COMM_POSIX_H

#include <cstdint>
#include <string>

#include "comm.h"
#include "device-posix.h"

struct TPort {
    std::uint32_t iMagic;
    int iFd;
    COMMTIMEOUTS iTimeouts;
};

// The port behind a handle, or null when the handle is not one of ours.
TPort* PortOf(HANDLE aHandle);

// aClose (close itself, but in tests) on the descriptor, with the kernel's
// closing wait ended by a SIGALRM every aMillis until aClose returns.
int CloseWithin(int aFd, long aMillis, int (*aClose)(int));

#endif
