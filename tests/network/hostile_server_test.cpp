// Servers that send no data, or withhold what makes data readable, or stop
// reading: every read, write, purge and close of the network line still
// ends within its own window. The same over whole runs of the tool, drawn
// at random, is tests/hostile.
#include <gtest/gtest.h>

#include "scripted_peer.h"
#include "line/serial.h"

namespace {

// Takes the tool's bytes until its command's line feed (after the open's
// agreement), or for a second; false when the tool closed.
bool AwaitCommand(TPeer& aPeer, int aFd) {
    for (int i = 0; i < 100; ++i) {
        const TBytes got = aPeer.Received();
        if (Contains(got, B({'G', 'T', '\n'}))) return true;
        if (!Take(aPeer, aFd, 10)) return false;
    }
    return false;
}

// Sends the unit over and over for the time, in bursts a millisecond apart,
// reading the tool's bytes unless aDeaf; ends early when the tool closes.
void Flood(TPeer& aPeer, int aFd, const TBytes& aUnit, int aMillis, bool aDeaf) {
    TBytes burst;
    for (int i = 0; i < 64; ++i) burst.insert(burst.end(), aUnit.begin(), aUnit.end());
    const auto start = std::chrono::steady_clock::now();
    while (MillisSince(start) < aMillis) {
        if (send(aFd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) return;
        if (aDeaf) {
            usleep(1000);
        } else if (!Take(aPeer, aFd, 1)) {
            return;
        }
    }
}

struct THostileCase {
    const char* iWhat;
    TBytes iBefore;      // sent once after the command
    TBytes iUnit;        // then sent over and over
    bool iPurgeAnswers;  // the server answered the open's purge (and so is awaited)
    bool iDeaf;          // reads nothing after the command
};

}  // namespace

// The cases a hostile server was seen to hold the tool with: an endless
// subnegotiation, endless NOPs, option ping-pong, data while it withholds
// its answer to the purge, and a flood while it reads nothing (the tool's
// acknowledgements fill the connection). Each read ends at its window, each
// write and purge within the write's bound, and the close at once.
TEST(HostileServerTiming, EveryTransferEndsWithinItsWindow) {
    const std::vector<THostileCase> cases = {
        {"endless subnegotiation", B({255, 250, 24}), B({'x', 255, 255, '2', '3', '.', '4', '\n'}), true, false},
        {"endless NOPs", {}, B({255, 241}), true, false},
        {"option ping-pong", {}, B({255, 251, 1, 255, 253, 24, 255, 252, 3, 255, 254, 31}), true, false},
        {"data while withholding the purge's answer", {}, B({'2', '3', '.', '4', '\r', '\n'}), true, false},
        {"flood while reading nothing", {}, B({255, 241}), true, true},
        {"data flood while reading nothing, no purge awaited", {}, B({'9', '9', '\r', '\n'}), false, true},
    };
    for (const THostileCase& c : cases) {
        SCOPED_TRACE(c.iWhat);
        TPeer* self = nullptr;
        TPeer peer([&](int aFd) {
            if (c.iDeaf) {
                const int small = 4096;
                setsockopt(aFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            }
            Send(aFd, Agreement(115200, c.iPurgeAnswers));
            if (!AwaitCommand(*self, aFd)) return;
            Send(aFd, c.iBefore);
            Flood(*self, aFd, c.iUnit, 4000, c.iDeaf);
        });
        self = &peer;
        CSerial serial;
        ASSERT_EQ(serial.Open(peer.Device().c_str(), "115200 N81"), 0) << serial.iLastError;
        const std::uint8_t command[] = {'G', 'T', '\n'};
        serial.Flush();
        ASSERT_EQ(serial.Write(command, 3), 3);
        std::uint8_t buffer[128];
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const int got = serial.ReadWithin(buffer, 127, 300);
            const long long ms = MillisSince(start);
            EXPECT_LE(ms, 400) << "read " << i;
            // Nothing of the flood is a reply: no data, or data before the
            // purge's answer; raw data the server sends may be read.
            if (c.iPurgeAnswers) {
                EXPECT_EQ(got, 0) << "read " << i;
            }
        }
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            serial.Flush();
            serial.Write(command, 3);
            EXPECT_LE(MillisSince(start), 300) << "purge and write " << i;
        }
        const auto start = std::chrono::steady_clock::now();
        serial.Close();
        EXPECT_LE(MillisSince(start), 100) << "close";
    }
}
