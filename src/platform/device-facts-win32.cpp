// Windows tells nothing of a port's owner that a user could act on.
#include "device-facts.h"

bool DeviceFacts(const char*, TDeviceFacts* aFacts) {
    *aFacts = TDeviceFacts();
    return false;
}
