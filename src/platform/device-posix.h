// The node of a device text that ClassifyDevice reads as a device's path.
#ifndef TARNEL_PLATFORM_DEVICE_POSIX_H
#define TARNEL_PLATFORM_DEVICE_POSIX_H

#include <string>

// A path as it stands, any other text under /dev.
std::string DeviceNodePath(const char* aDevice);

#endif
