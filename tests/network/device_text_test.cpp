// Which device texts name a network port, and what they name.
#include <gtest/gtest.h>

#include <string>

#include "line/device-text.h"
#include "line/netline.h"

TEST(NetworkDeviceText, HostPortAndOptions) {
    struct TCase {
        const char* iText;
        bool iValid;
        bool iTelnet;
        const char* iHost;
        unsigned iPort;
    };
    const TCase cases[] = {
        {"rfc2217://127.0.0.1:2217", true, true, "127.0.0.1", 2217},
        {"socket://127.0.0.1:4001", true, false, "127.0.0.1", 4001},
        {"RFC2217://greenhouse-pi.local:7000", true, true, "greenhouse-pi.local", 7000},
        {"rfc2217://[::1]:2217", true, true, "::1", 2217},
        {"socket://[fe80::1:2]:1", true, false, "fe80::1:2", 1},
        {"rfc2217://host:65535", true, true, "host", 65535},
        // A link-local address with its interface, escaped as in a URL or not.
        {"socket://[fe80::1%25eth0]:2000", true, false, "fe80::1%eth0", 2000},
        {"rfc2217://[fe80::1%eth0]:2000", true, true, "fe80::1%eth0", 2000},
        {"socket://[fe80::1%252]:1", true, false, "fe80::1%2", 1},
        {"socket://[fe80::1%lo]:1", true, false, "fe80::1%lo", 1},
        // pyserial's options are taken and ignored.
        {"rfc2217://host:2217?ign_set_control&timeout=3", true, true, "host", 2217},
        {"socket://host:4001?logging=debug", true, false, "host", 4001},
        {"rfc2217://host:2217?poll_modem", true, true, "host", 2217},
        {"rfc2217://host:2217?", true, true, "host", 2217},
        // Anything else names nothing.
        {"rfc2217://host:2217?baudrate=9600", false, true, "", 0},
        {"rfc2217://host", false, true, "", 0},
        {"rfc2217://host:", false, true, "", 0},
        {"rfc2217://:2217", false, true, "", 0},
        {"rfc2217://host:0", false, true, "", 0},
        {"rfc2217://host:65536", false, true, "", 0},
        {"rfc2217://host:002217", false, true, "", 0},
        {"rfc2217://host:22a", false, true, "", 0},
        {"rfc2217://host:2217/", false, true, "", 0},
        {"rfc2217://::1:2217", false, true, "", 0},
        {"rfc2217://[::1:2217", false, true, "", 0},
        {"rfc2217://[127.0.0.1]:2217", false, true, "", 0},
        {"rfc2217://ho st:2217", false, true, "", 0},
        {"socket://[fe80::1%]:1", false, false, "", 0},
        {"socket://[fe80::1%25]:1", false, false, "", 0},
        {"socket://[fe80::1%eth 0]:1", false, false, "", 0},
        {"socket://[fe80::1%eth0%1]:1", false, false, "", 0},
        {"socket://[fe80::1]%eth0:1", false, false, "", 0},
        {"socket://host%eth0:1", false, false, "", 0},
        {"socket://[127.0.0.1%lo]:1", false, false, "", 0},
        {"rfc2217://user@host:2217", false, true, "", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.iText);
        EXPECT_EQ(ClassifyDevice(c.iText), EDeviceNetwork);
        TNetAddress address;
        ASSERT_EQ(ParseNetDevice(c.iText, &address), c.iValid);
        if (!c.iValid) continue;
        EXPECT_EQ(address.iTelnet, c.iTelnet);
        EXPECT_STREQ(address.iHost, c.iHost);
        EXPECT_EQ(address.iPort, c.iPort);
    }
}

TEST(NetworkDeviceText, OnlyTheTwoSchemesAreNetworkPorts) {
    for (const char* text : {"COM3", "/dev/ttyUSB0", "rfc2217:/host:1", "socket:host:1", "tcp://host:1",
                             "xrfc2217://host:1", "", "rfc2217"}) {
        EXPECT_NE(ClassifyDevice(text), EDeviceNetwork) << text;
    }
    const std::string longHost = "rfc2217://" + std::string(300, 'a') + ":1";
    TNetAddress address;
    EXPECT_EQ(ClassifyDevice(longHost.c_str()), EDeviceNetwork);
    EXPECT_FALSE(ParseNetDevice(longHost.c_str(), &address));
}

// One reading of a device text for the command line, CSerial and the serial
// layer: a COM name's form is a COM port wherever "COM" stands after it, any
// other text is a node under /dev, and a scheme wins over both.
TEST(DeviceText, EachTextHasOneKind) {
    struct TCase {
        const char* iText;
        TDeviceKind iKind;
    };
    const TCase cases[] = {
        {"COM3", EDeviceComPort},          {"com12", EDeviceComPort},
        {"COM 7", EDeviceComPort},         {"\\\\.\\COM12", EDeviceComPort},
        {"\\\\.\\com4", EDeviceComPort}, {"COMPANY_usb", EDeviceComPort},
        {"/dev/ttyUSB0", EDevicePath},     {"ttyUSB0", EDevicePath},
        {"ttyVCOM3", EDevicePath},         {"serial/by-id/usb-Company_X-if00", EDevicePath},
        {"\\\\.\\ttyS0", EDevicePath},   {"", EDevicePath},
        {"rfc2217://host:1", EDeviceNetwork}, {"SOCKET://COM3:1", EDeviceNetwork},
        {"socket://", EDeviceNetwork},
    };
    for (const TCase& c : cases) EXPECT_EQ(ClassifyDevice(c.iText), c.iKind) << c.iText;
}
