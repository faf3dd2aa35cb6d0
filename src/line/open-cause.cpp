/*
 * Turns the error code of a failed open into a one-line reason with a remedy. OpenCause fixes the
 * platform at compile time, classifies the device text and returns the adapter refusal when there
 * is one. Otherwise it gathers the node's facts, except for network devices, and hands everything
 * to OpenCauseText. That function tries fixed texts in order: network causes, then Windows causes
 * (only on Windows), then the common cause. Only when none applies does it build a text from the
 * facts, and finally it falls back to the system's message or "system error N".
 */
#include "line/open-cause.h"

#include <cstdio>

#include "line/line.h"
#include "exchange/number.h"

namespace {

bool IsTelnet(const char* aDevice) {
    const char* prefix = "rfc2217://";
    for (int i = 0; prefix[i] != '\0'; ++i) {
        if (Lower(aDevice[i]) != prefix[i]) return false;
    }
    return true;
}

// The node, when the text does not show it (COM3 is /dev/ttyS2); else empty.
std::string Node(const char* aDevice, const TDeviceFacts& aFacts) {
    // The comparison is by content, so a device named by its own path gives an empty node and the
    // texts below leave the node out.
    return aFacts.iPath == aDevice ? std::string() : aFacts.iPath;
}

// "the device", or the node by name where the text does not show it.
std::string TheDevice(const char* aDevice, const TDeviceFacts& aFacts) {
    const std::string node = Node(aDevice, aFacts);
    return node.empty() ? "the device" : node;
}

// Texts are picked as pointers and made strings in one place: a string made
// from each literal where it stands is copied in pieces, which split words
// in the binary (lintian reads them).
const char* NetworkCause(DWORD aError, const char* aDevice) {
    switch (aError) {
        case KErrorNotNetworkText:
            return "not a network port: write rfc2217://HOST:PORT or socket://HOST:PORT, PORT from 1 to 65535, and "
                   "after a ? only pyserial's options";
        case WSAHOST_NOT_FOUND: return "no such host: the name is not known; check it";
        case KErrorLookupTimedOut:
            return "no such host within the time: the name was not resolved within the second allowed; "
                   "check the name servers, or give the host's address";
        case WSATRY_AGAIN: return "no such host for now: no name server answered; check the network, or try again";
        case WSAECONNREFUSED: return "refused: nothing listens at that port; start the server, or check the port";
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH: return "unreachable: no route to the host; check the address and the network";
        case WSAETIMEDOUT:
            return "no answer within the time: the host did not answer within a second; check that it is up "
                   "and that no firewall drops the connection";
        case KErrorComPortRefused:
            return "Telnet agreement refused: the server does not offer the Com Port option; enable it, or use "
                   "socket:// for a raw TCP port";
        case KErrorNoAgreement:
            return IsTelnet(aDevice) ? "Telnet agreement not made: the server did not answer the Com Port option "
                                       "within the second allowed; check that it is an RFC 2217 server, or use "
                                       "socket:// for a raw TCP port"
                                     : "no quiet within the time: the server kept sending for the second "
                                       "allowed; check that the port is a sensor's";
        case KErrorServerBusy:
            return "busy: the server closed every connection within the second allowed, as one serving another "
                   "client does; try again when that client is done";
        case KErrorSettingsRefused:
            return "settings refused: the server put other settings in force than 115200 baud, 8 data bits, no "
                   "parity, 1 stop bit";
        default: return nullptr;
    }
}

std::string PermissionCause(const char* aDevice, const TDeviceFacts& aFacts) {
    const std::string device = TheDevice(aDevice, aFacts);
    // An unknown user name reads as "this user"; in the usermod command the placeholder USER
    // stands in instead.
    const std::string user = aFacts.iUser.empty() ? "this user" : "user " + aFacts.iUser;
    if (aFacts.iGroup.empty()) return "permission denied: " + user + " may not read and write " + device;
    const std::string owned = "permission denied: " + device + " belongs to group " + aFacts.iGroup;
    // Checked in order: already in the group in this session means the mode bits are at fault;
    // listed but not in the session means a new login is needed; otherwise the user must be added.
    if (aFacts.iInGroup) return owned + ", whose permissions do not let " + user + " read and write it";
    if (aFacts.iListedInGroup) return owned + ", which " + user + " joined after this session began; log in again";
    return owned + ", and " + user + " is not in it; add the user to the group with usermod -a -G " + aFacts.iGroup +
           " " + (aFacts.iUser.empty() ? "USER" : aFacts.iUser) + ", then log in again";
}

std::string NotTerminal(const char* aDevice, const TDeviceFacts& aFacts) {
    const std::string node = Node(aDevice, aFacts);
    // When the device text is the node itself, "is" stays empty, giving "not a terminal: a folder,
    // no serial port; ...".
    const std::string is = node.empty() ? "" : node + " is ";
    switch (aFacts.iNode) {
        case ENodeFolder: return "not a terminal: " + is + "a folder, no serial port; name the port's device";
        case ENodeFile: return "not a terminal: " + is + "a file, no serial port; name the port's device";
        default: return "not a terminal: " + TheDevice(aDevice, aFacts) + " is no serial port; name the port's device";
    }
}

// Windows' own meanings of the codes, and what reads the same everywhere.
const char* WindowsCause(DWORD aError) {
    switch (aError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "not found: there is no such port; check its number, or plug the adapter in";
        case ERROR_ACCESS_DENIED:
            return "access denied: usually another program has the port open; close it, or wait until it is done";
        case ERROR_SHARING_VIOLATION: return "held by another program: close it, or wait until it is done";
        default: return nullptr;
    }
}

const char* CommonCause(DWORD aError) {
    // In the open sequence only SetCommState gives it.
    if (aError == ERROR_INVALID_PARAMETER) {
        return "settings refused: the port does not take 115200 baud, 8 data bits, no parity, 1 stop bit";
    }
    return nullptr;
}

}  // namespace

std::string OpenCauseText(DWORD aError, TDeviceKind aKind, const char* aDevice, TCausePlatform aPlatform,
                          const TDeviceFacts& aFacts) {
    if (aError == ERROR_SUCCESS) return "";
    // A fixed text wins over everything below. On Windows, ERROR_ACCESS_DENIED on a COM port
    // returns the WindowsCause text and never reaches PermissionCause; on POSIX the same code goes
    // on to the fact-based texts.
    const char* fixed = aKind == EDeviceNetwork ? NetworkCause(aError, aDevice) : nullptr;
    const bool posix = aPlatform == ECausePosix;
    if (fixed == nullptr && !posix) fixed = WindowsCause(aError);
    if (fixed == nullptr) fixed = CommonCause(aError);
    if (fixed != nullptr) return fixed;
    // Only POSIX codes, or Windows codes no fixed table knew, arrive here, and these texts draw on
    // the device facts.
    switch (aError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: {
            const std::string node = Node(aDevice, aFacts);
            return "no such device: " + (node.empty() ? "" : node + " is not there; ") +
                   "check the name, or plug the adapter in";
        }
        case ERROR_DEV_NOT_EXIST:
            return "no such device: nothing answers behind " + TheDevice(aDevice, aFacts) +
                   "; plug the adapter in, or check the name";
        case ERROR_ACCESS_DENIED:
            // A folder or a plain file at the path explains the denial better than permissions do,
            // so it is reported as no terminal.
            if (aFacts.iNode == ENodeFolder || aFacts.iNode == ENodeFile) return NotTerminal(aDevice, aFacts);
            return PermissionCause(aDevice, aFacts);
        case ERROR_SHARING_VIOLATION:
            return "held by another program: the port was still in use after a second's wait; close that program, "
                   "which fuser -v " + (aFacts.iPath.empty() ? std::string(aDevice) : aFacts.iPath) + " names";
        // What the serial calls give on a handle of no serial device.
        case ERROR_INVALID_FUNCTION:
        case ERROR_INVALID_HANDLE: return NotTerminal(aDevice, aFacts);
        default: break;
    }
    // With no message from the system, the number is shown instead; for example, code 1234 gives
    // "system error 1234".
    std::string text = SystemErrorText(aError);
    if (text.empty()) {
        char number[32];
        std::snprintf(number, sizeof number, "system error %lu", static_cast<unsigned long>(aError));
        text = number;
    }
    return text;
}

std::string OpenCause(DWORD aError, const char* aDevice) {
#ifdef _WIN32
    const TCausePlatform platform = ECauseWindows;
#else
    const TCausePlatform platform = ECausePosix;
#endif
    const TDeviceKind kind = ClassifyDevice(aDevice);
    // An adapter's text that found no one port says which adapters it could
    // have meant; one that found its port fails as that port does.
    if (kind == EDeviceAdapter && !AdapterRefusal().empty()) return AdapterRefusal();
    TDeviceFacts facts;
    // Network devices have no node to inspect, so their facts stay default-made and only the code
    // and device text choose the cause.
    if (kind != EDeviceNetwork) DeviceFacts(aDevice, &facts);
    return OpenCauseText(aError, kind, aDevice, platform, facts);
}
