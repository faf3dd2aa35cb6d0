// How the platform names its serial devices.
#ifndef TARNEL_PLATFORM_DEVICE_H
#define TARNEL_PLATFORM_DEVICE_H

// Whether a device's node names it (/dev/ttyUSB0, ttyUSB0), besides the COM
// names every platform takes.
bool DeviceNodesNamed();

#endif
