#include "line/device-text.h"

#include <cstddef>

#include "exchange/number.h"
#include "platform/device.h"

namespace {

// Whether the text begins with the prefix (written in lower case), in any case.
bool BeginsWith(const char* aText, const char* aPrefix) {
    for (std::size_t i = 0; aPrefix[i] != '\0'; ++i) {
        if (Lower(aText[i]) != aPrefix[i]) return false;
    }
    return true;
}

// COM at the start, or after the device-namespace prefix \\.\, in any
// case: the forms in which a port's name is typed.
bool HasComNameForm(const char* aText) {
    if (aText[0] == '\\' && aText[1] == '\\' && aText[2] == '.' && aText[3] == '\\') aText += 4;
    return BeginsWith(aText, "com");
}

}  // namespace

// A scheme makes a network port, and usb: an adapter, whatever follows it. Otherwise only a text
// in a COM name's form names a COM port (COM 7, COM12abc). Where the
// platform names devices by their nodes, any other text names one, whether
// it is there or not: "COM" inside a longer name (ttyVCOM3, a by-id name of a
// maker called "Company...") once opened another port's sensor, and a node
// that comes and goes with its connection (rfcomm0) must fail when it is
// gone. Windows has no such texts; there a text without "COM" names COM1.
TDeviceKind ClassifyDevice(const char* aDevice) {
    if (BeginsWith(aDevice, "rfc2217://") || BeginsWith(aDevice, "socket://")) return EDeviceNetwork;
    if (BeginsWith(aDevice, "usb:")) return EDeviceAdapter;
    if (HasComNameForm(aDevice) || !DeviceNodesNamed()) return EDeviceComPort;
    return EDevicePath;
}
