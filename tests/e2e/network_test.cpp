// The real tool reading the simulated sensor through Debian's ser2net on
// 127.0.0.1: rfc2217:// and socket:// device texts, and every way the
// network can fail a run.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e_fixture.h"
#include "loopback.h"
#include "sensor_files.h"
#include "ser2net.h"

namespace {

int ConnectTo(int aPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(aPort));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A listener of the test's own that accepts and runs a script on each
// connection: a port where nothing speaks Telnet.
class CListener {
public:
    explicit CListener(std::function<void(int)> aScript) : iScript(std::move(aScript)) {
        iFd = ListenOnLoopback(4, iPort);
        iThread = std::thread([this] {
            while (!iStop) {
                pollfd fd = {iFd, POLLIN, 0};
                if (poll(&fd, 1, 20) <= 0) continue;
                const int client = accept4(iFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                iScript(client);
                close(client);
            }
        });
    }
    ~CListener() {
        iStop = true;
        iThread.join();
        close(iFd);
    }
    int Port() const { return iPort; }

private:
    std::function<void(int)> iScript;
    int iFd = -1;
    int iPort = 0;
    std::atomic<bool> iStop{false};
    std::thread iThread;
};

class NetworkEndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (CSer2Net::Program().empty()) GTEST_SKIP() << "ser2net is not installed (tools/install-deps.sh)";
    }
    void TearDown() override {
        iServer.Stop();
        if (iHeld >= 0) close(iHeld);
        EndToEnd::TearDown();
    }

    // A fresh sensor, its line at 9600 7E1, served by a fresh ser2net: over
    // RFC 2217 on one port, as raw TCP on another.
    ::testing::AssertionResult StartServed(std::vector<std::string> aSensorArgs) {
        aSensorArgs.push_back("--start-line=9600,7E1");
        ::testing::AssertionResult started = StartSensor(aSensorArgs);
        if (!started) return started;
        std::string error;
        if (!iServer.Start(iSensor.TerminalPath(), "9600n81", TempPath("."), &error)) {
            return ::testing::AssertionFailure() << error;
        }
        return ::testing::AssertionSuccess();
    }

    std::string Rfc2217() const { return iServer.Rfc2217(); }
    std::string Raw() const { return iServer.Raw(); }

    // What the sensor's line was set to at each command.
    std::vector<std::string> LineSettings() const {
        std::vector<std::string> lines;
        for (const std::string& line : SensorReport()) {
            const std::string::size_type start = line.find("ispeed=");
            const std::string::size_type end = line.find(" icanon=");
            if (start != std::string::npos && end != std::string::npos) lines.push_back(line.substr(start, end - start));
        }
        return lines;
    }

    // Runs the tool while a thread kills ser2net once the sensor has
    // received the command.
    ProcessResult RunKillingAt(const std::vector<std::string>& aArgs, const std::string& aCommand) {
        std::atomic<bool> done{false};
        std::atomic<bool> killed{false};
        const pid_t server = iServer.Pid();
        std::thread killer([&] {
            while (!done) {
                if (SensorLog().find(aCommand + "\n") != std::string::npos) {
                    kill(server, SIGKILL);
                    killed = true;
                    return;
                }
                usleep(2000);
            }
        });
        ProcessResult run = RunTool(aArgs);
        done = true;
        killer.join();
        EXPECT_TRUE(killed) << "the sensor never received " << aCommand;
        iServer.Stop(SIGKILL);
        return run;
    }

    CSer2Net iServer;
    int iHeld = -1;
};

const std::string KAll115200 = "ispeed=115200 ospeed=115200 bits=8 parity=none stop=1";

}  // namespace

// Both schemes read the sensor whole; over RFC 2217 the tool puts the line
// at 115200 8N1 (the terminal reports its bits and parity as it keeps them),
// over raw TCP it stays as ser2net set it. The sensor sees each exchange as
// on a local line: a lone line feed, then the command.
TEST_F(NetworkEndToEnd, ReadsTheSensorThroughSer2Net) {
    for (const bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        ASSERT_TRUE(StartServed({}));
        const std::string device = telnet ? Rfc2217() : Raw();
        EXPECT_TRUE(Ran(RunTool({"-d", device, "-a"}), 0, KPlainAll));
        EXPECT_TRUE(Ran(RunTool({"-d", device, "-a", "-j"}), 0, KJsonAll));
        ProcessResult verbose = RunTool({"-v", "-d", device, "-n"});
        ASSERT_TRUE(StripBanner(verbose));
        EXPECT_TRUE(Ran(verbose, 0, "AB-1\n"));
        iServer.Stop();
        ASSERT_EQ(StopSensor(), 0);

        std::vector<std::string> commands;
        int loneFeeds = 0;
        EXPECT_TRUE(SentCommands(&commands, &loneFeeds));
        // The lone name is asked twice, the second only to measure the
        // sensor's turnaround.
        EXPECT_EQ(commands,
                  std::vector<std::string>({"GT", "GH", "GP", "GN", "GT", "GH", "GP", "GN", "GN", "GN"}));
        EXPECT_EQ(loneFeeds, 10);
        const std::vector<std::string> lines = LineSettings();
        ASSERT_EQ(lines.size(), 10u);
        for (const std::string& line : lines) {
            if (telnet) {
                EXPECT_EQ(line, KAll115200);
            } else {
                EXPECT_EQ(line.rfind("ispeed=9600 ospeed=9600 ", 0), 0u) << line;
            }
        }
    }
}

// Bytes that wait in ser2net or on the line when the tool purges are none
// of the next reply: a line right behind a reply, which is a line more than
// asked for wherever it waits, and a reply the sensor sent after an earlier
// run had given up, which waits in the line until the next connection.
// Bytes that come only after the purge has reached the line are read, on
// any line, and a stale reply among them makes the run missing, never
// wrong: the protocol has no framing.
TEST_F(NetworkEndToEnd, APurgeClearsStaleBytesWaitingInSer2Net) {
    // 23.4\r\n, then 99.9\r\n right behind it.
    ASSERT_TRUE(StartServed({"--reply=GT:32332e340d0a39392e390d0a", "--split=GT:6:300"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Ran(RunTool({"-d", Rfc2217(), "-a"}), 2, KAllMissing));
        EXPECT_TRUE(Ran(RunTool({"-d", Raw(), "-a"}), 2, KAllMissing));
    }
    // The temperature comes after the run has ended, and waits for the next.
    for (const bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        ASSERT_TRUE(StartServed({"--delay=GT:1100000"}));
        const std::string device = telnet ? Rfc2217() : Raw();
        EXPECT_TRUE(Ran(RunTool({"-d", device, "-t"}), 2, "NaN\n"));
        usleep(400000);
        const ProcessResult run = RunTool({"-d", device, "-n", "-h"});
        if (run.iStatus != 0) {
            EXPECT_TRUE(Ran(run, 2, "NaN\nUNKNOWN\n"));
        } else {
            EXPECT_TRUE(Ran(run, 0, "45.6\nAB-1\n"));
        }
    }
}

// The sensor's faults come through the network as they come through a
// local line.
TEST_F(NetworkEndToEnd, SensorFaultsThroughTheNetwork) {
    for (const bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        ASSERT_TRUE(StartServed({"--split=GT:2:30000", "--split=GN:1:30000", "--silent=GH"}));
        const std::string device = telnet ? Rfc2217() : Raw();
        ProcessResult run = RunTool({"-d", device, "-a", "-j"});
        EXPECT_TRUE(Ran(run, 2,
                        "{ \"temperature\": 23.4, \"humidity\": null, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n"));
        // The silent humidity's second, and the listening after the last
        // reply that a failed exchange calls for.
        EXPECT_GE(run.iSeconds, 3.5);
        EXPECT_LT(run.iSeconds, 5.0);

        // Without a line end the reply is whole only at the second.
        ASSERT_TRUE(StartServed({"--sequential", "--reply=GT:32332e34"}));
        run = RunTool({"-d", telnet ? Rfc2217() : Raw(), "-t"});
        EXPECT_TRUE(Ran(run, 0, "23.4\n"));
        EXPECT_GE(run.iSeconds, 2.0);
        EXPECT_LT(run.iSeconds, 3.5);
    }
}

// ser2net killed while the sensor measures the humidity: the read that fails
// may have lost a line that shows the temperature's reply displaced, so
// nothing is obtained, and the run ends at once.
TEST_F(NetworkEndToEnd, Ser2NetKilledDuringAReply) {
    for (const bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        ASSERT_TRUE(StartServed({"--delay=GH:300000"}));
        ProcessResult run = RunKillingAt({"-v", "-d", telnet ? Rfc2217() : Raw(), "-a"}, "GH");
        ASSERT_TRUE(StripBanner(run));
        EXPECT_TRUE(Ran(run, 2,
                        "ERROR: Transfer failed; lines not counted.\nNaN\nERROR: Error: Read\nNaN\nERROR: Error: Write\n"
                        "NaN\nERROR: Error: Write\nUNKNOWN\n"));
        EXPECT_LT(run.iSeconds, NativeTool() ? 1.0 : 2.0);
    }
}

// Nothing there, something that is no Telnet server, and ser2net busy with
// another client: each fails as a missing or busy port does, within its
// second, the device text shown as typed.
TEST_F(NetworkEndToEnd, ServersThatCannotServeTheRun) {
    ASSERT_TRUE(StartServed({}));
    struct TCase {
        const char* iWhat;
        std::string iDevice;
        double iMin, iMax;
        std::string iCause;  // natively
    };
    const std::string refused = "refused: nothing listens at that port; start the server, or check the port";
    const std::string noAgreement = "Telnet agreement not made: the server did not answer the Com Port option within "
                                    "the second allowed; check that it is an RFC 2217 server, or use socket:// for "
                                    "a raw TCP port";
    CListener ssh([](int aFd) {
        const char banner[] = "SSH-2.0-OpenSSH_9.2p1\r\n";
        send(aFd, banner, sizeof banner - 1, MSG_NOSIGNAL);
        usleep(1500000);
    });
    CListener silent([](int) { usleep(1500000); });
    const double slack = NativeTool() ? 0.0 : 1.0;
    std::vector<TCase> cases = {
        {"refused", "RFC2217://127.0.0.1:" + std::to_string(FreeTcpPort()), 0.0, 0.5 + slack, refused},
        {"refused, raw", "socket://127.0.0.1:" + std::to_string(FreeTcpPort()), 0.0, 0.5 + slack, refused},
        {"no Telnet server", "rfc2217://127.0.0.1:" + std::to_string(ssh.Port()), 0.9, 1.5 + slack, noAgreement},
        {"never negotiates", "rfc2217://127.0.0.1:" + std::to_string(silent.Port()), 0.9, 1.5 + slack, noAgreement},
        {"not a port", "rfc2217://127.0.0.1:2217?baudrate=9600", 0.0, 0.5 + slack,
         "not a network port: write rfc2217://HOST:PORT or socket://HOST:PORT, PORT from 1 to 65535, and after a ? "
         "only pyserial's options"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.iWhat);
        ProcessResult run = RunTool({"-v", "-d", c.iDevice, "-a", "-j"});
        ASSERT_TRUE(StripBanner(run));
        EXPECT_TRUE(TakeCause(run, c.iDevice, c.iCause));
        EXPECT_TRUE(Ran(run, 2,
                        c.iDevice + ": Error: Open Port\n"
                                    "{ \"temperature\": null, \"humidity\": null, \"pressure\": null, \"name\": \"UNKNOWN\" }\n"));
        EXPECT_GE(run.iSeconds, c.iMin);
        EXPECT_LT(run.iSeconds, c.iMax);
    }

    // Another client holds ser2net's connection: the tool waits its second,
    // and reads the sensor once the connection is free.
    iHeld = ConnectTo(iServer.TelnetPort());
    ASSERT_GE(iHeld, 0);
    usleep(200000);
    for (const std::string& device : {Rfc2217(), Raw()}) {
        SCOPED_TRACE(device);
        ProcessResult run = RunTool({"-v", "-d", device, "-t"});
        ASSERT_TRUE(StripBanner(run));
        EXPECT_TRUE(TakeCause(run, device,
                              "busy: the server closed every connection within the second allowed, as one serving "
                              "another client does; try again when that client is done"));
        EXPECT_TRUE(Ran(run, 2, device + ": Error: Open Port\nNaN\n"));
        EXPECT_GE(run.iSeconds, 0.9);
        EXPECT_LT(run.iSeconds, 1.5 + slack);
    }
    std::thread release([this] {
        usleep(300000);
        close(iHeld);
        iHeld = -1;
    });
    ProcessResult run = RunTool({"-v", "-d", Rfc2217(), "-t"});
    release.join();
    ASSERT_TRUE(StripBanner(run));
    EXPECT_TRUE(Ran(run, 0, "23.4\n")) << run.iSeconds;
}
