// The termios layer against real pseudo-terminals: names, locks and line
// settings, which take no measured time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/comm.h"
#include "platform/comm-posix.h"
#include "pty_fixture.h"

namespace {

TEST_F(Pty, PortNamesAndTheirDevices) {
    EXPECT_NE(Open("COM7"), INVALID_HANDLE_VALUE);
    CloseHandle(iHandle);
    EXPECT_NE(Open("\\\\.\\COM7"), INVALID_HANDLE_VALUE);
    CloseHandle(iHandle);
    iHandle = INVALID_HANDLE_VALUE;

    setenv("TARNEL_COM123", iPath.c_str(), 1);
    EXPECT_NE(Open("\\\\.\\COM123"), INVALID_HANDLE_VALUE);
    CloseHandle(iHandle);
    iHandle = INVALID_HANDLE_VALUE;
    unsetenv("TARNEL_COM123");

    // A device's path opens as it stands.
    EXPECT_NE(Open(iPath.c_str()), INVALID_HANDLE_VALUE);
    CloseHandle(iHandle);
    iHandle = INVALID_HANDLE_VALUE;

    for (const char* bad : {"", "COM", "COM0", "COM07", "COM7x", "LPT1", "dev/tty", "\\\\.\\",
                            "COM99999999999"}) {
        EXPECT_EQ(CreateFileA(bad, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE)
            << bad;
    }
    // Unmapped numbers name the emulation layers' devices, which do not exist here.
    setenv("TARNEL_COM7", "/nonexistent/tty", 1);
    EXPECT_EQ(Open("COM7"), INVALID_HANDLE_VALUE);
}

TEST(CommPosix, UnmappedNumbersNameTheEmulationLayersDevices) {
    for (const char* variable : {"TARNEL_COM1", "TARNEL_COM3", "TARNEL_COM10", "TARNEL_COM100"}) {
        unsetenv(variable);
    }
    setenv("TARNEL_COM3", "/dev/pts/42", 1);
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM10", "/dev/ttyS9"},
        {"\\\\.\\COM100", "/dev/ttyS99"},
        {"com2", "/dev/ttyS1"},
        {"COM3", "/dev/pts/42"},
        {"\\\\.\\COM3", "/dev/pts/42"},
        // A device's own path names itself, COM in it or not.
        {"/dev/serial/by-id/usb-Example_COM5-if00-port0", "/dev/serial/by-id/usb-Example_COM5-if00-port0"},
        // Any text not in a COM name's form names a node under /dev, whether
        // it is there or not, "COM" inside it or not.
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"serial/by-id/usb-Example-if00-port0", "/dev/serial/by-id/usb-Example-if00-port0"},
        {"x/dev/ttyS1", "/dev/x/dev/ttyS1"},
        {"rfcomm0", "/dev/rfcomm0"},
        {"ttyVCOM3", "/dev/ttyVCOM3"},
        {"XCOM7", "/dev/XCOM7"},
        {"serial/by-id/usb-Company_Sensor-if00", "/dev/serial/by-id/usb-Company_Sensor-if00"},
    };
    for (const Case& c : cases) {
        std::string path = "unchanged";
        EXPECT_TRUE(DevicePath(c.name, &path)) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
    }
    // A variable that is set but empty names no device.
    setenv("TARNEL_COM3", "", 1);
    std::string path;
    EXPECT_FALSE(DevicePath("COM3", &path));
    unsetenv("TARNEL_COM3");
}

TEST_F(Pty, APortHeldByAnotherProcessDoesNotOpen) {
    const int other = open(iPath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    close(other);
    EXPECT_NE(Open(), INVALID_HANDLE_VALUE);
    // And now we hold it.
    const int third = open(iPath.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_NE(flock(third, LOCK_EX | LOCK_NB), 0);
    close(third);
}

TEST_F(Pty, LineSettingsReachTheTerminal) {
    ASSERT_NE(Open(), INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(iHandle, &dcb));
    struct Case {
        DWORD rate;
        BYTE bits, parity, stop;
        speed_t code;  // 0: only through the arbitrary-rate interface
        tcflag_t cflags;
    } cases[] = {
        {115200, 8, NOPARITY, ONESTOPBIT, B115200, CS8},
        {9600, 8, NOPARITY, TWOSTOPBITS, B9600, CS8 | CSTOPB},
        {1200, 8, NOPARITY, ONESTOPBIT, B1200, CS8},
        {14400, 8, NOPARITY, ONESTOPBIT, 0, CS8},
        {28800, 8, NOPARITY, TWOSTOPBITS, 0, CS8 | CSTOPB},
    };
    for (const Case& c : cases) {
        dcb.BaudRate = c.rate;
        dcb.ByteSize = c.bits;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stop;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fOutxCtsFlow = 0;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        ASSERT_TRUE(SetCommState(iHandle, &dcb)) << c.rate;
        const termios t = SlaveSettings();
        if (c.code != 0) {
            EXPECT_EQ(cfgetospeed(&t), c.code) << c.rate;
        }
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.cflags) << c.rate;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);

        DCB back{};
        ASSERT_TRUE(GetCommState(iHandle, &back));
        EXPECT_EQ(back.BaudRate, c.rate);
        EXPECT_EQ(back.ByteSize, c.bits);
        EXPECT_EQ(back.Parity, c.parity);
        EXPECT_EQ(back.StopBits, c.stop);
    }

    dcb.BaudRate = 115200;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.fOutxCtsFlow = 1;
    ASSERT_TRUE(SetCommState(iHandle, &dcb));
    termios t = SlaveSettings();
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
}

TEST_F(Pty, RefusedLineSettings) {
    ASSERT_NE(Open(), INVALID_HANDLE_VALUE);
    DCB good{};
    ASSERT_TRUE(GetCommState(iHandle, &good));
    good.BaudRate = 115200;
    good.ByteSize = 8;
    good.Parity = NOPARITY;
    good.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(iHandle, &good));

    struct Case {
        const char* what;
        DWORD rate;
        BYTE bits, parity, stop;
    } cases[] = {
        {"1.5 stop bits with 8 data bits", 115200, 8, NOPARITY, ONE5STOPBITS},
        {"1.5 stop bits with 7 data bits", 9600, 7, EVENPARITY, ONE5STOPBITS},
        {"9 data bits", 115200, 9, NOPARITY, ONESTOPBIT},
        {"unknown parity", 115200, 8, 7, ONESTOPBIT},
        {"unknown stop bits", 115200, 8, NOPARITY, 3},
        {"rate 0", 0, 8, NOPARITY, ONESTOPBIT},
        // A pseudo-terminal always carries 8 bits without parity; what it
        // cannot do must be refused, not silently dropped.
        {"7 data bits on a pty", 9600, 7, NOPARITY, ONESTOPBIT},
        {"parity on a pty", 9600, 8, EVENPARITY, ONESTOPBIT},
    };
    for (const Case& c : cases) {
        DCB dcb = good;
        dcb.BaudRate = c.rate;
        dcb.ByteSize = c.bits;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stop;
        EXPECT_FALSE(SetCommState(iHandle, &dcb)) << c.what;
    }
}

int gAlarms = 0;
void CountAlarm(int) { ++gAlarms; }

// The close borrows SIGALRM and the interval timer to bound the kernel's
// closing wait; whatever the program had set for them is its own again.
TEST_F(Pty, CloseGivesBackTheAlarmItBorrowed) {
    struct sigaction mine;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_handler = CountAlarm;
    mine.sa_flags = SA_RESTART;
    sigemptyset(&mine.sa_mask);
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGALRM, &mine, &before), 0);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t maskBefore;
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &alarm, &maskBefore), 0);
    itimerval later;
    std::memset(&later, 0, sizeof later);
    later.it_value.tv_sec = 60;
    ASSERT_EQ(setitimer(ITIMER_REAL, &later, nullptr), 0);

    ASSERT_NE(Open(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(iHandle));
    iHandle = INVALID_HANDLE_VALUE;

    struct sigaction after;
    ASSERT_EQ(sigaction(SIGALRM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, CountAlarm);
    EXPECT_EQ(after.sa_flags & SA_RESTART, SA_RESTART);
    sigset_t maskAfter;
    ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &maskAfter), 0);
    EXPECT_EQ(sigismember(&maskAfter, SIGALRM), 1);
    itimerval left;
    ASSERT_EQ(getitimer(ITIMER_REAL, &left), 0);
    EXPECT_GT(left.it_value.tv_sec, 50);
    EXPECT_EQ(gAlarms, 0);

    const itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    sigaction(SIGALRM, &before, nullptr);
}

// A close that begins only after the first alarm has gone (the process was
// preempted or stopped) still has its wait ended: the alarm comes again.
// The stand-in for close() first sleeps past the grace, then waits the way
// the kernel's closing wait does, until a signal ends it.
std::atomic<int> gWaitEnded{0};
int LateClose(int) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += 250000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    // poll is never restarted after a signal's handler.
    const int rc = poll(nullptr, 0, 5000);
    if (rc < 0 && errno == EINTR) gWaitEnded = 1;
    return 0;
}

TEST(CommPosix, TheCloseAlarmRepeatsUntilTheCloseReturns) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CloseWithin(-1, 100, LateClose), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(gWaitEnded, 1);
    EXPECT_LT(seconds, 2.5);
    // Nothing of it is left running.
    itimerval left;
    ASSERT_EQ(getitimer(ITIMER_REAL, &left), 0);
    EXPECT_EQ(left.it_value.tv_sec, 0);
    EXPECT_EQ(left.it_value.tv_usec, 0);
    EXPECT_EQ(left.it_interval.tv_sec, 0);
    EXPECT_EQ(left.it_interval.tv_usec, 0);
}

TEST(CommPosix, NotATerminal) {
    setenv("TARNEL_COM8", "/dev/null", 1);
    HANDLE h = CreateFileA("COM8", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    EXPECT_FALSE(GetCommState(h, &dcb));
    COMMTIMEOUTS t = {1, 0, 1, 0, 0};
    EXPECT_FALSE(SetCommTimeouts(h, &t));
    COMMPROP p{};
    EXPECT_FALSE(GetCommProperties(h, &p));
    EXPECT_TRUE(CloseHandle(h));
    unsetenv("TARNEL_COM8");
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

}  // namespace
