// Which device texts name a node under /dev rather than a COM port.
#include <strings.h>
#include <unistd.h>

#include "number.h"
#include "comm.h"
#include "device-posix.h"

namespace {

bool HoldsCom(const char* aText) {
    for (; *aText != '\0'; ++aText) {
        if (strncasecmp(aText, "COM", 3) == 0) return true;
    }
    return false;
}

// COMn and \\.\COMn, in any case: a port's name even where /dev should hold
// a node of that name, so that TARNEL_COMn always counts.
bool IsComName(const char* aText) {
    if (aText[0] == '\\' && aText[1] == '\\' && aText[2] == '.' && aText[3] == '\\') aText += 4;
    if (strncasecmp(aText, "COM", 3) != 0) return false;
    for (aText += 3; *aText != '\0'; ++aText) {
        if (!IsDigit(*aText)) return false;
    }
    return true;
}

}  // namespace

// A text with "COM" in it keeps its meaning unless /dev holds it, as by-id
// names of makers called "Company..." do; a text without "COM" never means
// COM1, which would read another port's sensor as this one's. The empty text
// is COM1, as it always was.
bool IsDevicePath(const char* aDevice) {
    if (aDevice[0] == '/') return true;
    if (aDevice[0] == '\0') return false;
    if (!HoldsCom(aDevice)) return true;
    return !IsComName(aDevice) && access(DeviceNodePath(aDevice).c_str(), F_OK) == 0;
}

std::string DeviceNodePath(const char* aDevice) {
    return aDevice[0] == '/' ? std::string(aDevice) : "/dev/" + std::string(aDevice);
}
