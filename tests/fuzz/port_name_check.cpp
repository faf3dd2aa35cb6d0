#include "port_name_check.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "line/device-text.h"

namespace {

const char KDeviceNamespace[] = "\\\\.\\COM";

bool IsNumberFrom10(const char* aDigits) {
    if (aDigits[0] < '1' || aDigits[0] > '9' || aDigits[1] == '\0') return false;
    for (const char* p = aDigits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// COM at the start, or after \\.\, in any case.
bool InComNameForm(const std::string& aDevice) {
    const std::string rest = aDevice.compare(0, 4, "\\\\.\\") == 0 ? aDevice.substr(4) : aDevice;
    return strncasecmp(rest.c_str(), "COM", 3) == 0;
}

bool HasScheme(const std::string& aDevice) {
    return strncasecmp(aDevice.c_str(), "rfc2217://", 10) == 0 || strncasecmp(aDevice.c_str(), "socket://", 9) == 0;
}

bool NamesAdapter(const std::string& aDevice) { return strncasecmp(aDevice.c_str(), "usb:", 4) == 0; }

}  // namespace

void CheckPortName(const std::string& aDevice, const char* aName, const std::string& aContext) {
    const std::string detail = aContext + ": device " + Quoted(aDevice) + " gave " + Quoted(aName);
    const std::size_t length = std::strlen(aName);
    const TDeviceKind kind = ClassifyDevice(aDevice.c_str());
    FUZZ_CHECK((kind == EDeviceNetwork) == HasScheme(aDevice), detail);
    FUZZ_CHECK((kind == EDeviceAdapter) == NamesAdapter(aDevice), detail);
#ifndef _WIN32
    // Only a COM name's form is read as a COM port; any other text names its
    // node, wherever "COM" stands in it (ttyVCOM3, XCOM7).
    if (kind != EDeviceNetwork && kind != EDeviceAdapter) FUZZ_CHECK((kind == EDevicePath) == !InComNameForm(aDevice), detail);
#endif
    if (kind != EDeviceComPort) {
        // The path itself, or what of it fits the port's name.
        FUZZ_CHECK(aDevice.compare(0, length, aName) == 0 && (length == aDevice.size() || length == 63), detail);
        return;
    }
    FUZZ_CHECK(length < 64, detail);

    long long number = 0;
    if (const char* com = std::strstr(aDevice.c_str(), "COM")) number = std::strtoll(com + 3, nullptr, 10);

    if (number >= 1 && number <= 9) {
        FUZZ_CHECK(std::string(aName) == "COM" + std::to_string(number), detail);
    } else if (number >= 10 && number <= INT_MAX) {
        FUZZ_CHECK(std::string(aName) == KDeviceNamespace + std::to_string(number), detail);
    } else if (number > INT_MAX) {
        // Beyond any real port; the form is what matters.
        FUZZ_CHECK(std::strncmp(aName, KDeviceNamespace, sizeof KDeviceNamespace - 1) == 0 &&
                       IsNumberFrom10(aName + sizeof KDeviceNamespace - 1),
                   detail);
    } else {
        FUZZ_CHECK(std::string(aName) == "COM1", detail);
    }
}
