// Serial devices are nodes under /dev.
#include "device-posix.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "device.h"
#include "line/device-text.h"
#include "exchange/number.h"

bool DeviceNodesNamed() { return true; }

std::string DeviceNodePath(const char* aDevice) {
    return aDevice[0] == '/' ? std::string(aDevice) : "/dev/" + std::string(aDevice);
}

bool DevicePath(const char* aName, std::string* aPath) {
    if (ClassifyDevice(aName) == EDevicePath) {
        *aPath = DeviceNodePath(aName);
        return true;
    }
    const char* p = aName;
    if (std::strncmp(p, "\\\\.\\", 4) == 0) p += 4;
    if (strncasecmp(p, "COM", 3) != 0) return false;
    const char* number = p + 3;
    if (!IsDigit(number[0]) || number[0] == '0') return false;
    unsigned long long n = 0;
    for (p = number; *p != '\0'; ++p) {
        if (!IsDigit(*p)) return false;
        n = n * 10 + static_cast<unsigned>(*p - '0');
        if (n > 0xFFFFFFFFull) return false;
    }
    const std::string variable = "TARNEL_COM" + std::string(number);
    if (const char* mapped = std::getenv(variable.c_str())) {
        *aPath = mapped;
    } else {
        *aPath = "/dev/ttyS" + std::to_string(n - 1);
    }
    return !aPath->empty();
}
