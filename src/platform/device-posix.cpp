// Serial devices are nodes under /dev.
#include "device-posix.h"
#include "device.h"

bool DeviceNodesNamed() { return true; }

std::string DeviceNodePath(const char* aDevice) {
    return aDevice[0] == '/' ? std::string(aDevice) : "/dev/" + std::string(aDevice);
}
