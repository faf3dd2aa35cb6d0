// Which device texts name a node under /dev rather than a COM port.
#include <strings.h>

#include "comm.h"
#include "device-posix.h"

namespace {

// COM at the start, or after the device-namespace prefix \\.\, in any
// case: the forms in which a port's name is typed.
bool HasComNameForm(const char* aText) {
    if (aText[0] == '\\' && aText[1] == '\\' && aText[2] == '.' && aText[3] == '\\') aText += 4;
    return strncasecmp(aText, "COM", 3) == 0;
}

}  // namespace

// Only a text in a COM name's form names a COM port, read as on Windows
// (COM 7, COM12abc). Any other text names a node under /dev, whether it is
// there or not: "COM" inside a longer name (ttyVCOM3, a by-id name of a
// maker called "Company...") once opened another port's sensor, and a node
// that comes and goes with its connection (rfcomm0) must fail when it is
// gone. The empty text names no device.
bool IsDevicePath(const char* aDevice) { return !HasComNameForm(aDevice); }

std::string DeviceNodePath(const char* aDevice) {
    return aDevice[0] == '/' ? std::string(aDevice) : "/dev/" + std::string(aDevice);
}
