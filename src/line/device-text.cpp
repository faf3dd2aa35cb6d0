#include "line/device-text.h"

#include "netline.h"
#include "platform/comm.h"

TDeviceKind ClassifyDevice(const char* aDevice) {
    if (IsNetworkDevice(aDevice)) return EDeviceNetwork;
    return IsDevicePath(aDevice) ? EDevicePath : EDeviceComPort;
}
