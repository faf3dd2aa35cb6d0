// Why a port did not open, in the tool's words: the one place that reads
// the system's code of a failed open (GetLastError's, which the POSIX layer
// and the network line set as Windows would) with the kind of device, for
// every program that says it.
#ifndef TARNEL_LINE_OPEN_CAUSE_H
#define TARNEL_LINE_OPEN_CAUSE_H

#include <string>

#include "line/device-text.h"
#include "platform/comm.h"
#include "platform/device-facts.h"
#include "platform/system-error.h"

// The cause and, where there is one, the remedy, on one line, for the code
// a failed CSerial::Open left in iLastErrorCode and the device text it was
// given; empty when the code says nothing (0).
std::string OpenCause(DWORD aError, const char* aDevice);

// Whose codes: the same code means another thing on each platform (access
// denied is a port held by another program on Windows, the node's
// permissions elsewhere).
enum TCausePlatform { ECauseWindows, ECausePosix };

// OpenCause with what the platform told of the device given.
std::string OpenCauseText(DWORD aError, TDeviceKind aKind, const char* aDevice, TCausePlatform aPlatform,
                          const TDeviceFacts& aFacts);

#endif
