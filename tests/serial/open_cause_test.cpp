// The cause a failed open is shown with: one text for each system code and
// kind of device, on either platform's reading of the codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "line/open-cause.h"

namespace {

// Gives the facts a POSIX open gathers about a device node. The user is always "ann", and the
// group is "dialout" unless one is passed. Both membership flags are false by default, so a plain
// call describes a user outside the node's group. The "not in the group" row depends on exactly
// these defaults to produce its usermod advice.
TDeviceFacts Node(TNodeType aType, const std::string& aPath, const std::string& aGroup = "dialout",
                  bool aInGroup = false, bool aListed = false) {
    TDeviceFacts facts;
    facts.iNode = aType;
    facts.iPath = aPath;
    facts.iGroup = aGroup;
    facts.iUser = "ann";
    facts.iInGroup = aInGroup;
    facts.iListedInGroup = aListed;
    return facts;
}

// One row of the table below. iDevice is the text the user named: it goes to ClassifyDevice for
// the kind and to OpenCauseText as the name shown. iWhat only labels a failing row in the trace.
struct TCauseCase {
    const char* iWhat;
    DWORD iError;
    const char* iDevice;
    TCausePlatform iPlatform;
    TDeviceFacts iFacts;
    std::string iCause;
};

// The shared end of the "not a terminal" texts. Each row puts its own description of what was
// opened in front of it.
const std::string KNoSerial = "no serial port; name the port's device";

TEST(OpenCause, EachCodeAndKindHasItsText) {
    // Default facts, for rows where no node was examined: Windows ports and network devices.
    const TDeviceFacts none;
    // A character device in dialout that the user is not in, shared by several rows.
    const TDeviceFacts usb = Node(ENodeCharDevice, "/dev/ttyUSB0");
    // The last two rows carry codes with the 0x20000000 bit set. The first has a C text, so its
    // cause is that text. The second has none, so it is shown with the bit removed: 0x2000FFFE
    // becomes 0xFFFE, printed as 65534.
    const TCauseCase cases[] = {
        {"nothing known", 0, "/dev/ttyUSB0", ECausePosix, usb, ""},
        {"unplugged", ERROR_FILE_NOT_FOUND, "/dev/ttyUSB0", ECausePosix, usb,
         "no such device: check the name, or plug the adapter in"},
        {"a COM name's node", ERROR_FILE_NOT_FOUND, "COM3", ECausePosix, Node(ENodeUnknown, "/dev/ttyS2"),
         "no such device: /dev/ttyS2 is not there; check the name, or plug the adapter in"},
        {"a missing folder on the way", ERROR_PATH_NOT_FOUND, "ttyX/y", ECausePosix, Node(ENodeUnknown, "/dev/ttyX/y"),
         "no such device: /dev/ttyX/y is not there; check the name, or plug the adapter in"},
        {"a missing COM port", ERROR_FILE_NOT_FOUND, "COM9", ECauseWindows, none,
         "not found: there is no such port; check its number, or plug the adapter in"},
        {"a node without its device", ERROR_DEV_NOT_EXIST, "/dev/ttyS3", ECausePosix, Node(ENodeCharDevice, "/dev/ttyS3"),
         "no such device: nothing answers behind the device; plug the adapter in, or check the name"},
        {"not in the group", ERROR_ACCESS_DENIED, "/dev/ttyUSB0", ECausePosix, usb,
         "permission denied: the device belongs to group dialout, and user ann is not in it; add the user to the "
         "group with usermod -a -G dialout ann, then log in again"},
        {"joined since login", ERROR_ACCESS_DENIED, "/dev/ttyUSB0", ECausePosix,
         Node(ENodeCharDevice, "/dev/ttyUSB0", "dialout", false, true),
         "permission denied: the device belongs to group dialout, which user ann joined after this session "
         "began; log in again"},
        {"in the group, but the mode", ERROR_ACCESS_DENIED, "COM1", ECausePosix,
         Node(ENodeCharDevice, "/dev/ttyS0", "uucp", true),
         "permission denied: /dev/ttyS0 belongs to group uucp, whose permissions do not let user ann read and "
         "write it"},
        {"no group known", ERROR_ACCESS_DENIED, "/dev/ttyUSB0", ECausePosix, Node(ENodeUnknown, "/dev/ttyUSB0", ""),
         "permission denied: user ann may not read and write the device"},
        {"a folder", ERROR_ACCESS_DENIED, "/tmp", ECausePosix, Node(ENodeFolder, "/tmp"),
         "not a terminal: a folder, " + KNoSerial},
        {"held on Windows", ERROR_ACCESS_DENIED, "COM3", ECauseWindows, none,
         "access denied: usually another program has the port open; close it, or wait until it is done"},
        {"held", ERROR_SHARING_VIOLATION, "/dev/ttyUSB0", ECausePosix, usb,
         "held by another program: the port was still in use after a second's wait; close that program, which "
         "fuser -v /dev/ttyUSB0 names"},
        {"held, Wine's code", ERROR_SHARING_VIOLATION, "COM3", ECauseWindows, none,
         "held by another program: close it, or wait until it is done"},
        {"/dev/null", ERROR_INVALID_FUNCTION, "/dev/null", ECausePosix, Node(ENodeCharDevice, "/dev/null"),
         "not a terminal: the device is " + KNoSerial},
        {"no serial device on Windows", ERROR_INVALID_HANDLE, "COM6", ECauseWindows, none,
         "not a terminal: the device is " + KNoSerial},
        {"a file by COM name", ERROR_INVALID_FUNCTION, "COM3", ECausePosix, Node(ENodeFile, "/tmp/f"),
         "not a terminal: /tmp/f is a file, " + KNoSerial},
        {"no such host", WSAHOST_NOT_FOUND, "socket://x.invalid:7000", ECausePosix, none,
         "no such host: the name is not known; check it"},
        {"the resolver's bound", KErrorLookupTimedOut, "rfc2217://x:7000", ECauseWindows, none,
         "no such host within the time: the name was not resolved within the second allowed; check the name "
         "servers, or give the host's address"},
        {"no name server", WSATRY_AGAIN, "socket://x:7000", ECausePosix, none,
         "no such host for now: no name server answered; check the network, or try again"},
        {"refused", WSAECONNREFUSED, "socket://h:1", ECausePosix, none,
         "refused: nothing listens at that port; start the server, or check the port"},
        {"unreachable", WSAENETUNREACH, "socket://h:1", ECauseWindows, none,
         "unreachable: no route to the host; check the address and the network"},
        {"no answer", WSAETIMEDOUT, "socket://h:1", ECausePosix, none,
         "no answer within the time: the host did not answer within a second; check that it is up and that no "
         "firewall drops the connection"},
        {"Com Port refused", KErrorComPortRefused, "rfc2217://h:1", ECausePosix, none,
         "Telnet agreement refused: the server does not offer the Com Port option; enable it, or use socket:// "
         "for a raw TCP port"},
        {"no agreement", KErrorNoAgreement, "RFC2217://h:1", ECausePosix, none,
         "Telnet agreement not made: the server did not answer the Com Port option within the second allowed; "
         "check that it is an RFC 2217 server, or use socket:// for a raw TCP port"},
        {"never quiet, raw", KErrorNoAgreement, "socket://h:1", ECausePosix, none,
         "no quiet within the time: the server kept sending for the second allowed; check that the port is a "
         "sensor's"},
        {"settings refused", KErrorSettingsRefused, "rfc2217://h:1", ECausePosix, none,
         "settings refused: the server put other settings in force than 115200 baud, 8 data bits, no parity, 1 "
         "stop bit"},
        {"a port that refuses the settings", ERROR_INVALID_PARAMETER, "COM3", ECauseWindows, none,
         "settings refused: the port does not take 115200 baud, 8 data bits, no parity, 1 stop bit"},
        {"a code of neither", 0x20000000u | EPROTO, "/dev/ttyUSB0", ECausePosix, usb, "protocol error"},
        {"a code of no text", 0x2000FFFEu, "/dev/ttyUSB0", ECausePosix, usb, "unknown error 65534"},
    };
    for (const TCauseCase& c : cases) {
        // Names the row in any failure, since several rows share a code.
        SCOPED_TRACE(c.iWhat);
        // The kind comes from the same text that is shown, so a row cannot pair a device name with
        // a kind it would never get.
        const std::string cause = OpenCauseText(c.iError, ClassifyDevice(c.iDevice), c.iDevice, c.iPlatform, c.iFacts);
        EXPECT_EQ(cause, c.iCause);
        // One line, fit for a monitor's status line and a Nagios plugin's.
        EXPECT_EQ(cause.find_first_of("\r\n|"), std::string::npos);
    }
}

// The POSIX layer gives the code Windows gives for the same failure.
TEST(OpenCause, ErrnoIsCarriedIntoWindowsCodes) {
    // Maps each errno to the Windows code that OpenCauseText expects. Several errno values share
    // one code, such as EPERM, EACCES and EISDIR, or ENXIO and ENODEV. EPROTO has no Windows
    // counterpart, so it returns with bit 0x20000000 set. That is the form the "a code of neither"
    // row above turns back into C's "protocol error".
    const struct {
        int iErrno;
        DWORD iCode;
    } cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},   {EISDIR, ERROR_ACCESS_DENIED},   {ENXIO, ERROR_DEV_NOT_EXIST},
        {ENODEV, ERROR_DEV_NOT_EXIST},  {EWOULDBLOCK, ERROR_SHARING_VIOLATION}, {EBUSY, ERROR_SHARING_VIOLATION},
        {ENOTTY, ERROR_INVALID_FUNCTION}, {EINVAL, ERROR_INVALID_PARAMETER}, {EIO, ERROR_GEN_FAILURE},
        {EPROTO, 0x20000000u | EPROTO},
    };
    for (const auto& c : cases) {
        // Labels a failure with the errno number.
        SCOPED_TRACE(c.iErrno);
        EXPECT_EQ(ErrorFromErrno(c.iErrno), c.iCode);
    }
    // FailWithErrno reads errno and returns false. It stores the mapped code where GetLastError
    // finds it, so EACCES reads back as ERROR_ACCESS_DENIED.
    errno = EACCES;
    EXPECT_FALSE(FailWithErrno());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Checks that SetLastError overwrites the stored code, and leaves it cleared.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

}  // namespace
