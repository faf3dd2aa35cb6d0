// CSerial on a network line against a scripted server on the loopback: the
// agreement, the purge, and every way the server can fail the tool. The
// same over a real ser2net is tests/e2e/network_test.cpp.
#include <gtest/gtest.h>

#include "platform/system-error.h"
#include "scripted_peer.h"
#include "line/serial.h"

// The tool asks for 115200 8N1, no flow control, DTR and RTS raised, and a
// purge, and opens once the server has answered; the device text is the
// port's name as typed.
TEST(NetworkLine, OpensWithTheSettingsAgreed) {
    TPeer* self = nullptr;
    TPeer peer([&self](int aFd) {
        Send(aFd, Agreement());
        Take(*self, aFd, 300);
    });
    self = &peer;
    CSerial serial;
    const std::string device = peer.Device();
    ASSERT_EQ(serial.Open(device.c_str(), "115200 N81"), 0) << serial.iLastError;
    EXPECT_TRUE(serial.IsOpened());
    EXPECT_EQ(device, serial.iPortName);
    EXPECT_EQ(serial.iBaudRate, 115200);
    EXPECT_STREQ(serial.iMode, "N81");
    serial.Close();
    EXPECT_FALSE(serial.IsOpened());
    peer.WaitFinished(1);
    const TBytes sent = peer.Received();
    for (const TBytes& want : {B({255, 251, 44}), B({255, 250, 44, 1, 0, 1, 0xC2, 0, 255, 240}),
                               B({255, 250, 44, 2, 8, 255, 240}), B({255, 250, 44, 3, 1, 255, 240}),
                               B({255, 250, 44, 4, 1, 255, 240}), B({255, 250, 44, 5, 1, 255, 240}),
                               B({255, 250, 44, 5, 8, 255, 240}), B({255, 250, 44, 5, 11, 255, 240}),
                               B({255, 250, 44, 12, 1, 255, 240})}) {
        EXPECT_TRUE(Contains(sent, want)) << "missing " << int(want[3]) << "," << int(want[4]);
    }
}

// Stale bytes that come before the purge's answer are dropped as they come;
// the reply after it is read, and data with IAC is unescaped both ways.
TEST(NetworkLine, APurgeDropsWhatCameBeforeItsAnswer) {
    TPeer* self = nullptr;
    TPeer peer([&self](int aFd) {
        Send(aFd, Agreement());
        // Wait for the tool's purge, then send stale bytes, the answer and the reply at once.
        const TBytes purge = B({255, 250, 44, 12, 1, 255, 240});
        for (int i = 0; i < 100; ++i) {
            Take(*self, aFd, 10);
            const TBytes got = self->Received();
            if (std::search(got.begin(), got.end(), purge.begin(), purge.end()) != got.end() &&
                std::count(got.begin(), got.end(), 12) >= 2) {
                break;
            }
        }
        TBytes burst = B({'9', '9', '.', '9', '\r', '\n'});
        const TBytes answer = Answer(12, B({1}));
        burst.insert(burst.end(), answer.begin(), answer.end());
        const TBytes reply = B({'2', 255, 255, '3', '\r', '\n'});
        burst.insert(burst.end(), reply.begin(), reply.end());
        Send(aFd, burst);
        Take(*self, aFd, 300);
    });
    self = &peer;
    CSerial serial;
    ASSERT_EQ(serial.Open(peer.Device().c_str(), "115200 N81"), 0);
    const std::uint8_t command[] = {'G', 255, 'T', '\n'};
    serial.Flush();
    ASSERT_EQ(serial.Write(command, 4), 4);
    std::uint8_t buffer[64] = {};
    int got = 0;
    const auto start = std::chrono::steady_clock::now();
    while (got < 5 && MillisSince(start) < 1000) {
        const int n = serial.Read(buffer + got, static_cast<int>(sizeof buffer) - got);
        ASSERT_GE(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(got)), "2\xff" "3\r\n");
    serial.Close();
    peer.WaitFinished(1);
    EXPECT_TRUE(Contains(peer.Received(), B({'G', 255, 255, 'T', '\n'})));
}

// Servers that fail the tool: each ends the open within its second as a
// missing port does, or as a port that refuses its settings.
TEST(NetworkLine, ServersThatFailTheOpen) {
    struct TCase {
        const char* iWhat;
        TScript iScript;
        const char* iError;
        bool iStaysOpen;
        long long iMinMs, iMaxMs;
        DWORD iCode;  // the cause's
    };
    const std::vector<TCase> cases = {
        {"never negotiates", [](int aFd) { usleep(1500000); (void)aFd; }, "Error: Open Port", false, 900, 1300,
         KErrorNoAgreement},
        {"no Telnet server",
         [](int aFd) {
             Send(aFd, std::string("SSH-2.0-OpenSSH_9.2\r\n"));
             usleep(1500000);
         },
         "Error: Open Port", false, 900, 1300, KErrorNoAgreement},
        {"closes at once (held for another client)",
         [](int aFd) { Send(aFd, B({255, 253, 44, 'b', 'u', 's', 'y', '\r', '\n'})); }, "Error: Open Port", false,
         900, 1300, KErrorServerBusy},
        {"refuses the option", [](int aFd) { Send(aFd, B({255, 254, 44})); usleep(300000); }, "Error: Open Port",
         false, 0, 300, KErrorComPortRefused},
        {"puts another rate in force",
         [](int aFd) {
             Send(aFd, Agreement(9600));
             usleep(300000);
         },
         "Error: Set DCB", true, 0, 300, KErrorSettingsRefused},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.iWhat);
        TPeer peer(c.iScript);
        CSerial serial;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(serial.Open(peer.Device().c_str(), "115200 N81"), -1);
        const long long ms = MillisSince(start);
        EXPECT_GE(ms, c.iMinMs);
        EXPECT_LE(ms, c.iMaxMs);
        EXPECT_STREQ(serial.iLastError, c.iError);
        EXPECT_EQ(serial.iLastErrorCode, c.iCode);
        EXPECT_EQ(serial.IsOpened(), c.iStaysOpen);
        serial.Close();
    }
}

// A server busy with another client for a moment is tried again within the
// second, as a busy local port is.
TEST(NetworkLine, ABusyServerIsTriedAgainWithinTheSecond) {
    std::atomic<int> calls{0};
    TPeer* self = nullptr;
    TPeer peer([&](int aFd) {
        if (++calls <= 3) {
            Send(aFd, std::string("Port already in use\r\n"));
            return;
        }
        Send(aFd, Agreement());
        Take(*self, aFd, 200);
    });
    self = &peer;
    CSerial serial;
    EXPECT_EQ(serial.Open(peer.Device().c_str(), "115200 N81"), 0);
    EXPECT_GE(peer.Connections(), 4);
    serial.Close();
}

TEST(NetworkLine, ARefusedConnectionFailsAtOnce) {
    int port = 0;
    {
        TPeer gone([](int) {});
        port = std::stoi(gone.Device("socket").substr(std::string("socket://127.0.0.1:").size()));
    }
    for (const char* scheme : {"rfc2217", "socket"}) {
        CSerial serial;
        const std::string device = std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(serial.Open(device.c_str(), "115200 N81"), -1) << device;
        EXPECT_LT(MillisSince(start), 200);
        EXPECT_STREQ(serial.iLastError, "Error: Open Port");
        EXPECT_EQ(serial.iLastErrorCode, static_cast<DWORD>(WSAECONNREFUSED));
        EXPECT_FALSE(serial.IsOpened());
    }
}

// A connection that ends within a read takes what came with it: a server's
// last words are no reply. The loss is reported, not a short reply.
TEST(NetworkLine, AConnectionLostDuringAReplyFailsTheRead) {
    for (const char* scheme : {"rfc2217", "socket"}) {
        SCOPED_TRACE(scheme);
        const bool telnet = std::string(scheme) == "rfc2217";
        TPeer* self = nullptr;
        TPeer peer([&](int aFd) {
            if (telnet) Send(aFd, Agreement());
            Take(*self, aFd, 100);
            Send(aFd, std::string("Port's device already in use\r\n"));
        });
        self = &peer;
        CSerial serial;
        ASSERT_EQ(serial.Open(peer.Device(scheme).c_str(), "115200 N81"), 0);
        // The words and the end together, as a server that quits sends
        // them: a busy machine could otherwise deliver the words alone, a
        // read before the end, and they would be data.
        peer.WaitFinished(1);
        std::uint8_t buffer[128];
        int result = 0;
        const auto start = std::chrono::steady_clock::now();
        while ((result = serial.Read(buffer, 127)) == 0 && MillisSince(start) < 1000) {
        }
        EXPECT_EQ(result, -1);
        EXPECT_STREQ(serial.iLastError, "Error: Read");
        EXPECT_LT(serial.Write(buffer, 1) + serial.Write(buffer, 1), 2);  // a reset shows on a later write
        serial.Close();
    }
}

// After a line has been read, bytes that come with the connection's end are
// a line more than the reply (a displaced reply's successor): they are read,
// so that the run shows the line, and the read after them fails. Before
// any line, they are a server's last words, and dropped.
TEST(NetworkLine, ALineMoreThatComesWithTheEndIsRead) {
    for (const char* scheme : {"rfc2217", "socket"}) {
        SCOPED_TRACE(scheme);
        const bool telnet = std::string(scheme) == "rfc2217";
        TPeer* self = nullptr;
        TPeer peer([&](int aFd) {
            if (telnet) Send(aFd, Agreement());
            for (int i = 0; i < 100 && !Contains(self->Received(), B({'G', 'T', '\n'})); ++i) Take(*self, aFd, 10);
            if (telnet) Send(aFd, Answer(12, B({1})));  // the purge's
            Send(aFd, std::string("12.5\r\n"));
            Take(*self, aFd, 100);
            Send(aFd, std::string("45.6\r\n"));
        });
        self = &peer;
        CSerial serial;
        ASSERT_EQ(serial.Open(peer.Device(scheme).c_str(), "115200 N81"), 0);
        serial.Flush();
        const std::uint8_t command[] = {'G', 'T', '\n'};
        ASSERT_EQ(serial.Write(command, 3), 3);
        std::uint8_t buffer[128];
        std::string first;
        const auto start = std::chrono::steady_clock::now();
        while (first.find('\n') == std::string::npos && MillisSince(start) < 1000) {
            const int n = serial.Read(buffer, 127);
            ASSERT_GE(n, 0);
            first.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(first, "12.5\r\n");
        int n = 0;
        while ((n = serial.ReadWithin(buffer, 127, 1000)) == 0 && MillisSince(start) < 2000) {
        }
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)), "45.6\r\n");
        EXPECT_EQ(serial.ReadWithin(buffer, 127, 100), -1);
        EXPECT_STREQ(serial.iLastError, "Error: Read");
        serial.Close();
    }
}

// Raw TCP: no settings, bytes as they are, modem lines unknown.
TEST(NetworkLine, RawTcpCarriesTheBytesAsTheyAre) {
    TPeer* self = nullptr;
    TPeer peer([&](int aFd) {
        Send(aFd, B({'x', 255}));  // before any command: no reply
        for (int i = 0; i < 100 && self->Received().empty(); ++i) Take(*self, aFd, 10);
        Send(aFd, B({'4', 255, '\n'}));
        Take(*self, aFd, 200);
    });
    self = &peer;
    CSerial serial;
    ASSERT_EQ(serial.Open(peer.Device("socket").c_str(), "115200 N81"), 0);
    serial.Flush();
    const std::uint8_t command[] = {'G', 255, '\n'};
    ASSERT_EQ(serial.Write(command, 3), 3);
    std::uint8_t buffer[16];
    int got = 0;
    const auto start = std::chrono::steady_clock::now();
    while (got < 3 && MillisSince(start) < 1000) got += serial.Read(buffer + got, 16 - got);
    EXPECT_EQ(TBytes(buffer, buffer + got), B({'4', 255, '\n'}));
    EXPECT_FALSE(serial.Dsr());
    serial.Close();
    peer.WaitFinished(1);
    EXPECT_EQ(peer.Received(), B({'G', 255, '\n'}));
}

// The modem lines: DTR and RTS become SET-CONTROL, DSR and CTS are what the
// server last reported, and a report inside a reply leaves the reply whole.
TEST(NetworkLine, ModemLinesGoThroughTheComPortOption) {
    TPeer* self = nullptr;
    TPeer peer([&](int aFd) {
        TBytes opening = Agreement();
        const TBytes report = Answer(7, B({0x30}));  // CTS and DSR on
        opening.insert(opening.end(), report.begin(), report.end());
        Send(aFd, opening);
        for (int i = 0; i < 100 && !Contains(self->Received(), B({255, 250, 44, 5, 12, 255, 240})); ++i) {
            Take(*self, aFd, 10);
        }
        TBytes reply = B({'4', '5'});
        const TBytes off = Answer(7, B({0x00}));
        reply.insert(reply.end(), off.begin(), off.end());
        reply.push_back('\n');
        Send(aFd, reply);
        Take(*self, aFd, 300);
    });
    self = &peer;
    CSerial serial;
    ASSERT_EQ(serial.Open(peer.Device().c_str(), "115200 N81"), 0);
    EXPECT_TRUE(serial.Dsr());
    EXPECT_TRUE(serial.Cts());
    serial.Dtr(false);
    serial.Rts(false);
    std::uint8_t buffer[16];
    int got = 0;
    const auto start = std::chrono::steady_clock::now();
    while (got < 3 && MillisSince(start) < 1000) got += serial.Read(buffer + got, 16 - got);
    EXPECT_EQ(TBytes(buffer, buffer + got), B({'4', '5', '\n'}));
    EXPECT_FALSE(serial.Dsr());
    EXPECT_FALSE(serial.Cts());
    serial.Close();
    peer.WaitFinished(1);
    EXPECT_TRUE(Contains(peer.Received(), B({255, 250, 44, 5, 9, 255, 240})));
    EXPECT_TRUE(Contains(peer.Received(), B({255, 250, 44, 5, 12, 255, 240})));
}
