// Windows names serial ports by their COM names alone.
#include "device.h"

bool DeviceNodesNamed() { return false; }
