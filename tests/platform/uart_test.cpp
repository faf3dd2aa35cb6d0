// The termios layer on a real UART: the 8250 driver, in the driver test's
// virtual machine, names the device in TARNEL_TEST_UART. What a
// pseudo-terminal cannot show: formats other than 8N1 kept as set, modem
// lines, and rates the UART refuses. Without the variable every test skips.
//
// The modem lines are read back through the UART's loopback mode, which
// wires DTR to DSR and RTS to CTS inside the chip. The exchange at 9600 7E2
// needs the simulated sensor at the other end of the line; the driver test
// checks there that the line really ran at that rate and format.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "platform/comm.h"
#include "platform/comm-posix.h"

// The kernel's bit for the UART's loopback mode, which the C library does
// not name.
#ifndef TIOCM_LOOP
#define TIOCM_LOOP 0x8000
#endif

namespace {

void SleepMs(long aMs) {
    const timespec pause = {aMs / 1000, (aMs % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

class Uart : public ::testing::Test {
protected:
    void SetUp() override {
        const char* device = std::getenv("TARNEL_TEST_UART");
        if (device == nullptr || *device == '\0') GTEST_SKIP() << "TARNEL_TEST_UART names no UART";
        iHandle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(iHandle, INVALID_HANDLE_VALUE) << device;
        ASSERT_TRUE(GetCommState(iHandle, &iDcb));
        iDcb.fOutxCtsFlow = 0;
        iDcb.fOutxDsrFlow = 0;
        iDcb.fOutX = 0;
        iDcb.fInX = 0;
        iDcb.fDtrControl = DTR_CONTROL_ENABLE;
        iDcb.fRtsControl = RTS_CONTROL_ENABLE;
        ASSERT_TRUE(Set(115200, 8, NOPARITY, ONESTOPBIT));
        COMMTIMEOUTS timeouts = {1, 0, 1, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(iHandle, &timeouts));
    }
    void TearDown() override {
        if (iHandle == INVALID_HANDLE_VALUE) return;
        // The loopback bit outlives the descriptor: the next program on the
        // port would talk to itself.
        Loopback(false);
        Set(115200, 8, NOPARITY, ONESTOPBIT);
        CloseHandle(iHandle);
    }

    bool Set(DWORD aRate, BYTE aBits, BYTE aParity, BYTE aStop) {
        iDcb.BaudRate = aRate;
        iDcb.ByteSize = aBits;
        iDcb.Parity = aParity;
        iDcb.StopBits = aStop;
        return SetCommState(iHandle, &iDcb) != 0;
    }
    void Loopback(bool aOn) {
        int loop = TIOCM_LOOP;
        ASSERT_EQ(ioctl(PortOf(iHandle)->iFd, aOn ? TIOCMBIS : TIOCMBIC, &loop), 0);
    }
    DWORD ModemStatus() {
        DWORD status = 0;
        EXPECT_TRUE(GetCommModemStatus(iHandle, &status));
        return status;
    }
    void Write(const std::string& aBytes) {
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(iHandle, aBytes.data(), static_cast<DWORD>(aBytes.size()), &done, nullptr));
        ASSERT_EQ(done, aBytes.size());
    }
    // Reads until a line feed or the time is up.
    std::string ReadLine(long aLimitMs) {
        std::string got;
        for (long waited = 0; waited < aLimitMs && got.find('\n') == std::string::npos; ++waited) {
            char buffer[128];
            DWORD done = 0;
            if (!ReadFile(iHandle, buffer, sizeof buffer, &done, nullptr)) break;
            got.append(buffer, done);
        }
        return got;
    }
    int Queued() {
        int queued = -1;
        EXPECT_EQ(ioctl(PortOf(iHandle)->iFd, FIONREAD, &queued), 0);
        return queued;
    }

    HANDLE iHandle = INVALID_HANDLE_VALUE;
    DCB iDcb{};
};

TEST_F(Uart, LineSettingsReadBackAsSet) {
    struct Case {
        DWORD rate;
        BYTE bits, parity, stop;
    } cases[] = {
        {9600, 7, EVENPARITY, TWOSTOPBITS},  {115200, 8, NOPARITY, ONESTOPBIT}, {57600, 8, ODDPARITY, ONESTOPBIT},
        {19200, 7, ODDPARITY, TWOSTOPBITS},  {1200, 8, EVENPARITY, ONESTOPBIT}, {38400, 6, NOPARITY, TWOSTOPBITS},
        {4800, 5, NOPARITY, ONE5STOPBITS},   {9600, 8, MARKPARITY, ONESTOPBIT}, {9600, 7, SPACEPARITY, ONESTOPBIT},
        // Rates without a speed code of their own, which the UART's divisor
        // still gives exactly.
        {14400, 8, NOPARITY, ONESTOPBIT},    {28800, 7, EVENPARITY, TWOSTOPBITS},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.rate) + " " + std::to_string(c.bits) + "/" +
                                 std::to_string(c.parity) + "/" + std::to_string(c.stop);
        ASSERT_TRUE(Set(c.rate, c.bits, c.parity, c.stop)) << what;
        DCB back{};
        ASSERT_TRUE(GetCommState(iHandle, &back)) << what;
        EXPECT_EQ(back.BaudRate, c.rate) << what;
        EXPECT_EQ(back.ByteSize, c.bits) << what;
        EXPECT_EQ(back.Parity, c.parity) << what;
        EXPECT_EQ(back.StopBits, c.stop) << what;
    }
}

TEST_F(Uart, RatesTheUartCannotTakeAreRefused) {
    // Above the UART's base rate of 115200 the driver keeps another rate and
    // says so only in the settings it reports.
    for (DWORD rate : {230400u, 460800u, 921600u, 250000u}) {
        EXPECT_FALSE(Set(rate, 8, NOPARITY, ONESTOPBIT)) << rate;
        DCB back{};
        ASSERT_TRUE(GetCommState(iHandle, &back));
        EXPECT_NE(back.BaudRate, rate);
    }
    EXPECT_TRUE(Set(115200, 8, NOPARITY, ONESTOPBIT));
}

TEST_F(Uart, DtrAndRtsAreRaisedAndCleared) {
    Loopback(true);
    // Raised by the line settings, as Open leaves them.
    EXPECT_EQ(ModemStatus() & (MS_DSR_ON | MS_CTS_ON), MS_DSR_ON | MS_CTS_ON);
    struct Case {
        DWORD function;
        DWORD expected;
    } steps[] = {
        {CLRDTR, MS_CTS_ON}, {CLRRTS, 0}, {SETDTR, MS_DSR_ON}, {SETRTS, MS_DSR_ON | MS_CTS_ON},
        {CLRRTS, MS_DSR_ON}, {SETRTS, MS_DSR_ON | MS_CTS_ON},
    };
    for (const Case& step : steps) {
        EXPECT_TRUE(EscapeCommFunction(iHandle, step.function)) << step.function;
        EXPECT_EQ(ModemStatus() & (MS_DSR_ON | MS_CTS_ON), step.expected) << "after function " << step.function;
    }
    // The line settings can lower them too.
    iDcb.fDtrControl = DTR_CONTROL_DISABLE;
    ASSERT_TRUE(SetCommState(iHandle, &iDcb));
    EXPECT_EQ(ModemStatus() & (MS_DSR_ON | MS_CTS_ON), MS_CTS_ON);
    iDcb.fDtrControl = DTR_CONTROL_ENABLE;
}

TEST_F(Uart, PurgeDiscardsWhatArrived) {
    Loopback(true);
    Write("stale");
    for (int i = 0; i < 200 && Queued() < 5; ++i) SleepMs(1);
    ASSERT_EQ(Queued(), 5) << "the looped-back bytes did not arrive";
    EXPECT_TRUE(PurgeComm(iHandle, PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(ReadLine(5), "");
    Write("fresh\n");
    EXPECT_EQ(ReadLine(200), "fresh\n");
}

TEST_F(Uart, AnExchangeAtNineThousandSixHundredSevenE2) {
    ASSERT_TRUE(Set(9600, 7, EVENPARITY, TWOSTOPBITS));
    Write("GT\n");
    // Six bytes of eleven bits at 9600 take 7 ms; the sensor is prompt.
    EXPECT_EQ(ReadLine(1000), "23.4\r\n");
}

}  // namespace
