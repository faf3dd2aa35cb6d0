// The node of a device text that ClassifyDevice reads as a device's path.
#ifndef TARNEL_PLATFORM_DEVICE_POSIX_H
#define TARNEL_PLATFORM_DEVICE_POSIX_H

#include <string>

// A path as it stands, any other text under /dev.
std::string DeviceNodePath(const char* aDevice);

// The device a port name stands for: a device's path (ClassifyDevice) is its
// node; COMn and \\.\COMn name the device in TARNEL_COMn, or /dev/ttyS<n-1>.
// False for any other name.
bool DevicePath(const char* aName, std::string* aPath);

#endif
