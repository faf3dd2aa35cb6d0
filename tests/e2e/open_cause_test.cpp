// Why a port did not open: -v says it in one line after the failure's line,
// which stays as it was; without -v the output is what it always was.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "ser2net.h"

namespace {

// A listener whose queue is full: the kernel drops further connection
// requests, so a connect gets no answer at all.
class CFullListener {
public:
    CFullListener() {
        iFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (iFd < 0 || bind(iFd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(iFd, 0) != 0 ||
            getsockname(iFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        iPort = ntohs(address.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            iFillers.push_back(fd);
        }
        usleep(100000);
    }
    ~CFullListener() {
        for (int fd : iFillers) close(fd);
        if (iFd >= 0) close(iFd);
    }
    int Port() const { return iPort; }

private:
    int iFd = -1;
    int iPort = 0;
    std::vector<int> iFillers;
};

// A Telnet server that refuses the Com Port option to the one client it
// takes, and keeps the connection for a moment.
class CRefusingServer {
public:
    CRefusingServer() {
        iFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (iFd < 0 || bind(iFd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(iFd, 1) != 0 ||
            getsockname(iFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        iPort = ntohs(address.sin_port);
        iThread = std::thread([this] {
            const int client = accept(iFd, nullptr, nullptr);
            if (client < 0) return;
            const unsigned char dont[] = {255, 254, 44};  // IAC DONT COM-PORT-OPTION
            send(client, dont, sizeof dont, MSG_NOSIGNAL);
            usleep(300000);
            close(client);
        });
    }
    ~CRefusingServer() {
        if (iFd >= 0) shutdown(iFd, SHUT_RDWR);
        if (iThread.joinable()) iThread.join();
        if (iFd >= 0) close(iFd);
    }
    int Port() const { return iPort; }

private:
    int iFd = -1;
    int iPort = 0;
    std::thread iThread;
};

}  // namespace

// Each cause with its line, the run's values and status as without it, and
// the same run without -v exactly as before.
TEST_F(EndToEnd, VerboseSaysWhyAPortDidNotOpen) {
    const std::string missing = NowherePath();
    const std::string folder = TempPath("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    CFullListener full;
    ASSERT_NE(full.Port(), 0);
    CRefusingServer refusing;
    ASSERT_NE(refusing.Port(), 0);
    const std::string refusedPort = std::to_string(FreeTcpPort());
    struct TCase {
        std::string iDevice;  // as given, and shown
        std::string iFailure;
        std::string iCause;       // natively
        std::string iWineCause;   // under Wine; empty: as natively
    };
    std::vector<TCase> cases = {
        {"COM3", "Error: Open Port",
         "no such device: " + missing + " is not there; check the name, or plug the adapter in",
         "not found: there is no such port; check its number, or plug the adapter in"},
        {"socket://nonexistent.invalid:7000", "Error: Open Port", "no such host: the name is not known; check it", ""},
        {"rfc2217://127.0.0.1:" + refusedPort, "Error: Open Port",
         "refused: nothing listens at that port; start the server, or check the port", ""},
        {"socket://127.0.0.1:" + std::to_string(full.Port()), "Error: Open Port",
         "no answer within the time: the host did not answer within a second; check that it is up and that no "
         "firewall drops the connection", ""},
        {"rfc2217://127.0.0.1:" + std::to_string(refusing.Port()), "Error: Open Port",
         "Telnet agreement refused: the server does not offer the Com Port option; enable it, or use socket:// for a "
         "raw TCP port", ""},
    };
    if (NativeTool()) {
        cases.push_back({folder, "Error: Open Port", "not a terminal: a folder, no serial port; name the port's device", ""});
        cases.push_back({"/dev/null", "Error: Get DCB Error",
                         "not a terminal: the device is no serial port; name the port's device", ""});
    } else {
        // Wine opens neither a folder nor a port another program holds:
        // access denied, which on Windows is mostly the second.
        cases.push_back({"COM4", "Error: Open Port", "",
                         "access denied: usually another program has the port open; close it, or wait until it is done"});
        cases.push_back({"COM5", "Error: Get DCB Error", "",
                         "not a terminal: the device is no serial port; name the port's device"});
        ASSERT_TRUE(MapPort(4, folder));
        ASSERT_TRUE(MapPort(5, "/dev/null"));
    }
    ASSERT_TRUE(MapPort(3, missing));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.iDevice);
        ProcessResult verbose = RunTool({"-v", "-d", c.iDevice});
        ASSERT_TRUE(StripBanner(verbose));
        const std::string cause = NativeTool() || c.iWineCause.empty() ? c.iCause : c.iWineCause;
        EXPECT_TRUE(Ran(verbose, 2, c.iDevice + ": " + c.iFailure + "\n" + c.iDevice + ": " + cause + "\nNaN\n"));
        // The server takes one client.
        if (c.iDevice.find(std::to_string(refusing.Port())) != std::string::npos) continue;
        EXPECT_TRUE(Ran(RunTool({"-d", c.iDevice, "-a"}), 2, KAllMissing));
        EXPECT_TRUE(Ran(RunTool({"-d", c.iDevice}), 2, "NaN\n"));
    }
}

// A host on no network this machine has a route to: in a network namespace
// of its own, where not even the loopback is up.
TEST_F(EndToEnd, VerboseSaysAHostIsUnreachable) {
    if (!NativeTool()) GTEST_SKIP() << "Wine's sockets are the machine's";
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    for (const std::string device : {"socket://10.0.0.1:7000", "rfc2217://[2001:db8::1]:7000"}) {
        SCOPED_TRACE(device);
        ProcessResult verbose = RunProcess({"/usr/bin/unshare", "--net", TARNEL_NATIVE_TOOL, "-v", "-d", device});
        ASSERT_TRUE(StripBanner(verbose));
        EXPECT_TRUE(RanWith(verbose, 2,
                            device + ": Error: Open Port\n" + device +
                                ": unreachable: no route to the host; check the address and the network\nNaN\n"));
        EXPECT_TRUE(RanWith(RunProcess({"/usr/bin/unshare", "--net", TARNEL_NATIVE_TOOL, "-d", device}), 2, "NaN\n"));
    }
}

// The most common first failure on Linux: a user outside the group that
// owns the device. The tests run as root; the tool runs as nobody here.
TEST_F(EndToEnd, PermissionDeniedNamesTheDevicesGroup) {
    if (!NativeTool()) GTEST_SKIP() << "Windows has no groups on ports";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the tool as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
    const gid_t gid = dialout->gr_gid;
    ASSERT_TRUE(StartSensor({}));
    const std::string terminal = iSensor.TerminalPath();
    ASSERT_EQ(chown(terminal.c_str(), 0, gid), 0);
    ASSERT_EQ(chmod(terminal.c_str(), 0660), 0);

    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                               "--clear-groups", TARNEL_NATIVE_TOOL};
    std::vector<std::string> verboseArgs = asNobody;
    for (const char* arg : {"-v", "-d"}) verboseArgs.push_back(arg);
    verboseArgs.push_back(terminal);
    ProcessResult verbose = RunProcess(verboseArgs);
    ASSERT_TRUE(StripBanner(verbose));
    EXPECT_TRUE(RanWith(verbose, 2,
                        terminal + ": Error: Open Port\n" + terminal +
                            ": permission denied: the device belongs to group dialout, and user nobody is not in "
                            "it; add the user to the group with usermod -a -G dialout nobody, then log in again\n"
                            "NaN\n"));
    std::vector<std::string> plainArgs = asNobody;
    plainArgs.push_back("-d");
    plainArgs.push_back(terminal);
    EXPECT_TRUE(RanWith(RunProcess(plainArgs), 2, "NaN\n"));

    // In the group, the same user reads the sensor.
    std::vector<std::string> member = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                       "--groups=" + std::to_string(gid), TARNEL_NATIVE_TOOL, "-d", terminal};
    EXPECT_TRUE(RanWith(RunProcess(member), 0, "1013.2\n"));
}

// check_tarnel says the cause in its one line, in each of its forms.
TEST_F(EndToEnd, CheckTarnelSaysWhyAPortDidNotOpen) {
    if (!NativeTool()) GTEST_SKIP() << "check_tarnel.exe's forms are the native one's";
    const std::string missing = NowherePath();
    const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort());
    struct TCase {
        std::string iDevice;
        std::string iCause;
    };
    const TCase cases[] = {
        {missing, "no such device: check the name, or plug the adapter in"},
        {refused, "refused: nothing listens at that port; start the server, or check the port"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.iDevice);
        const std::string problem = c.iDevice + ": Error: Open Port (" + c.iCause + ")";
        EXPECT_TRUE(RanWith(RunProcess({TARNEL_NATIVE_CHECK, "-d", c.iDevice}), 3,
                            "TARNEL UNKNOWN - " + problem + " | temperature=U humidity=U pressure=U\n"));
        EXPECT_TRUE(RanWith(RunProcess({TARNEL_NATIVE_CHECK, "--checkmk", "-d", c.iDevice}), 0,
                            "3 \"Sensor " + c.iDevice + "\" - " + problem + "\n"));
        EXPECT_TRUE(RanWith(RunProcess({TARNEL_NATIVE_CHECK, "--prtg", "-d", c.iDevice}), 0,
                            "{\"prtg\":{\"error\":1,\"text\":\"" + problem + "\"}}\n"));
    }
}
