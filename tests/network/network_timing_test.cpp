// The network line's read window, timed: a read with nothing to take
// returns after about a millisecond, as a port's does, not at the next
// packet.
#include <gtest/gtest.h>

#include "scripted_peer.h"
#include "line/serial.h"

TEST(NetworkLineTiming, AnEmptyReadTakesItsMillisecond) {
    TPeer* self = nullptr;
    TPeer peer([&](int aFd) {
        Send(aFd, Agreement());
        Take(*self, aFd, 500);
    });
    self = &peer;
    CSerial serial;
    ASSERT_EQ(serial.Open(peer.Device().c_str(), "115200 N81"), 0);
    std::uint8_t buffer[8];
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(serial.Read(buffer, 8), 0);
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(us, 900);
        EXPECT_LE(us, 3000);
    }
    serial.Close();
}
