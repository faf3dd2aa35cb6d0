// The POSIX serial layer's own: what it keeps per open port, and which
// device a port's name opens.
#ifndef TARNEL_PLATFORM_COMM_POSIX_H
#define TARNEL_PLATFORM_COMM_POSIX_H

#include <cstdint>
#include <string>

#include "comm.h"

struct TPort {
    std::uint32_t iMagic;
    int iFd;
    COMMTIMEOUTS iTimeouts;
};

// The device a port name stands for: a device's path (ClassifyDevice) is its
// node; COMn and \\.\COMn name the device in TARNEL_COMn, or /dev/ttyS<n-1>.
// False for any other name.
bool DevicePath(const char* aName, std::string* aPath);

// The port behind a handle, or null when the handle is not one of ours.
TPort* PortOf(HANDLE aHandle);

// aClose (close itself, but in tests) on the descriptor, with the kernel's
// closing wait ended by a SIGALRM every aMillis until aClose returns.
int CloseWithin(int aFd, long aMillis, int (*aClose)(int));

#endif
