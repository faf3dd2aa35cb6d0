// Device texts that name a node under /dev; IsDevicePath, in comm.h, tells
// which texts those are.
#ifndef TARNEL_PLATFORM_DEVICE_POSIX_H
#define TARNEL_PLATFORM_DEVICE_POSIX_H

#include <string>

// The node a device text names: a path as it stands, any other text under /dev.
std::string DeviceNodePath(const char* aDevice);

#endif
