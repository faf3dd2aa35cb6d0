// The serial operations over POSIX terminals.
//
// A device text names its node: a path, or a name under /dev. COMn and
// \\.\COMn name the device in the environment variable TARNEL_COMn, or
// /dev/ttyS<n-1> as Unix emulation layers number serial ports (DevicePath).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "clock.h"
#include "comm-posix.h"
#include "device-posix.h"
#include "line-settings.h"
#include "read-timeouts.h"
#include "system-error.h"

namespace {

const std::uint32_t KPortMagic = 0x54524E4Cu;

}  // namespace

namespace {

timespec FromMicros(std::int64_t aMicros) {
    timespec t;
    t.tv_sec = static_cast<time_t>(aMicros / 1000000);
    t.tv_nsec = static_cast<long>(aMicros % 1000000) * 1000;
    return t;
}

const std::int64_t KNoDeadline = -1;

// Waits for the events until the monotonic deadline; a deadline already
// passed still looks once. 1 when ready (a hang-up counts), 0 at the
// deadline, -1 on error.
int WaitFor(int aFd, short aEvents, std::int64_t aDeadline, short* aRevents) {
    for (;;) {
        pollfd fd = {aFd, aEvents, 0};
        timespec left = {0, 0};
        const timespec* timeout = nullptr;
        if (aDeadline != KNoDeadline) {
            const std::int64_t remaining = aDeadline - MonotonicUs();
            if (remaining > 0) left = FromMicros(remaining);
            timeout = &left;
        }
        const int ready = ppoll(&fd, 1, timeout, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready;
        *aRevents = fd.revents;
        return 1;
    }
}

// Microseconds; a wait beyond any real one is held at that bound.
std::int64_t Millis(std::uint64_t aMillis) {
    return static_cast<std::int64_t>(aMillis < KReadWaitMaxMs ? aMillis : KReadWaitMaxMs) * 1000;
}

// One read of what poll announced. >0 bytes, 0 nothing after all, -1 the
// device failed or went away: end of file is a device that has gone, never
// an empty read.
ssize_t ReadSome(int aFd, std::uint8_t* aBuffer, std::size_t aCount) {
    for (;;) {
        const ssize_t n = read(aFd, aBuffer, aCount);
        if (n > 0) return n;
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

// A node whose device is missing: an 8250 port without a UART behind it
// opens, and then every call on it fails with EIO. On Windows such a port
// does not open; neither does it here.
bool NoDeviceBehind(int aFd) {
    termios settings;
    return tcgetattr(aFd, &settings) != 0 && errno == EIO;
}

const std::uint64_t KLockWaitMs = 1000;

// An exclusive advisory lock, waited for up to the time; false when another
// holder keeps it longer, or the file takes no lock.
bool LockWithin(int aFd, std::uint64_t aMillis) {
    const std::int64_t deadline = MonotonicUs() + Millis(aMillis);
    for (;;) {
        if (flock(aFd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || MonotonicUs() >= deadline) return false;
        const timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

// A close waits up to the port's closing wait (30 s by default) for output
// the device has not taken; only root may shorten that wait, but a signal
// ends it. In a normal run the sensor has answered the tool's last command,
// so nothing is left to send and the close returns at once; a command it
// did not answer has had its reply's second to go out. What may remain is a
// few bytes: a line at 115200 baud sends them in well under a millisecond,
// a USB device takes them in its next frames. One that has not taken them
// 100 ms later never will.
const long KCloseGraceMs = 100;

void EndWait(int) {}

}  // namespace

// close(), with the closing wait cut short by SIGALRM after the grace. The
// timer repeats until the close returns: a one-shot one that expired before
// the close began (the process preempted, or stopped with Ctrl-Z) left the
// whole 30 s to wait. The handler, the signal mask and the timer are the
// caller's again afterwards. Without SA_RESTART, the interrupted wait is not
// resumed.
int CloseWithin(int aFd, long aMillis, int (*aClose)(int)) {
    struct sigaction wake;
    std::memset(&wake, 0, sizeof wake);
    wake.sa_handler = EndWait;
    sigemptyset(&wake.sa_mask);
    struct sigaction oldAction;
    if (sigaction(SIGALRM, &wake, &oldAction) != 0) return close(aFd);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t oldMask;
    const bool unblocked = sigprocmask(SIG_UNBLOCK, &alarm, &oldMask) == 0;
    itimerval grace;
    std::memset(&grace, 0, sizeof grace);
    grace.it_value.tv_sec = aMillis / 1000;
    grace.it_value.tv_usec = (aMillis % 1000) * 1000;
    grace.it_interval = grace.it_value;
    itimerval oldTimer;
    const bool armed = setitimer(ITIMER_REAL, &grace, &oldTimer) == 0;

    const int rc = aClose(aFd);
    const int error = errno;

    // Disarmed before the handler goes, so that a late expiry still lands
    // in ours; the caller's timer runs on from where it stood.
    itimerval off;
    std::memset(&off, 0, sizeof off);
    if (armed) setitimer(ITIMER_REAL, &off, nullptr);
    if (unblocked) sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGALRM, &oldAction, nullptr);
    if (armed && (oldTimer.it_value.tv_sec != 0 || oldTimer.it_value.tv_usec != 0)) {
        setitimer(ITIMER_REAL, &oldTimer, nullptr);
    }
    errno = error;
    return rc;
}

TPort* PortOf(HANDLE aHandle) {
    if (aHandle == nullptr || aHandle == INVALID_HANDLE_VALUE) return nullptr;
    TPort* port = static_cast<TPort*>(aHandle);
    return port->iMagic == KPortMagic ? port : nullptr;
}

HANDLE CreateFileA(LPCSTR aName, DWORD aAccess, DWORD aShare, SECURITY_ATTRIBUTES*, DWORD aDisposition,
                   DWORD, HANDLE) {
    std::string path;
    if (aName == nullptr || aDisposition != OPEN_EXISTING || !DevicePath(aName, &path)) {
        SetLastError(aName == nullptr || aDisposition != OPEN_EXISTING ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
#if defined(__linux__)
    // The exchange is timed in single milliseconds; the default timer slack
    // of 50 us per wait adds up.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    int mode = O_RDWR;
    if ((aAccess & GENERIC_WRITE) == 0) mode = O_RDONLY;
    else if ((aAccess & GENERIC_READ) == 0) mode = O_WRONLY;
    // Non-blocking, so that opening never waits for a carrier; transfers are
    // timed with poll.
    int fd = open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    // Run with standard output closed, the port would take its number, and
    // the results would go to the sensor.
    if (fd <= STDERR_FILENO) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (high < 0) FailWithErrno();
        close(fd);
        if (high < 0) return INVALID_HANDLE_VALUE;
        fd = high;
    }
    if (NoDeviceBehind(fd)) {
        SetLastError(ERROR_DEV_NOT_EXIST);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // No sharing means no other process may hold the port. Runs started
    // together (three readings polled on one schedule) wait their turn.
    if (aShare == 0 && !LockWithin(fd, KLockWaitMs)) {
        FailWithErrno();  // EWOULDBLOCK: another holder kept it past the wait
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    TPort* port = new (std::nothrow) TPort;
    if (port == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    port->iMagic = KPortMagic;
    port->iFd = fd;
    port->iTimeouts = COMMTIMEOUTS{0, 0, 0, 0, 0};
    return port;
}

BOOL CloseHandle(HANDLE aHandle) {
    TPort* port = PortOf(aHandle);
    if (port == nullptr) return 0;
    flock(port->iFd, LOCK_UN);
    const int rc = CloseWithin(port->iFd, KCloseGraceMs, close);
    port->iMagic = 0;
    delete port;
    // An interrupted close has still released the descriptor.
    return rc == 0 || errno == EINTR;
}

namespace {

// The failure of a call on a handle: a handle not ours, or what errno says.
BOOL Failed(const TPort* aPort) {
    if (aPort == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // What a check of the layer's own refused, without a system call.
    if (errno == 0) errno = EINVAL;
    FailWithErrno();
    return 0;
}

}  // namespace

BOOL GetCommState(HANDLE aHandle, DCB* aDcb) {
    TPort* port = PortOf(aHandle);
    errno = 0;
    return (port != nullptr && aDcb != nullptr && ReadLineSettings(port->iFd, aDcb)) || Failed(port);
}

BOOL SetCommState(HANDLE aHandle, DCB* aDcb) {
    TPort* port = PortOf(aHandle);
    errno = 0;
    return (port != nullptr && aDcb != nullptr && ApplyLineSettings(port->iFd, *aDcb)) || Failed(port);
}

BOOL SetCommTimeouts(HANDLE aHandle, COMMTIMEOUTS* aTimeouts) {
    TPort* port = PortOf(aHandle);
    errno = 0;
    if (port == nullptr || aTimeouts == nullptr || !isatty(port->iFd)) return Failed(port);
    port->iTimeouts = *aTimeouts;
    return 1;
}

BOOL GetCommTimeouts(HANDLE aHandle, COMMTIMEOUTS* aTimeouts) {
    TPort* port = PortOf(aHandle);
    if (port == nullptr || aTimeouts == nullptr) return 0;
    *aTimeouts = port->iTimeouts;
    return 1;
}

BOOL GetCommProperties(HANDLE aHandle, COMMPROP* aProperties) {
    TPort* port = PortOf(aHandle);
    errno = 0;
    if (port == nullptr || aProperties == nullptr || !isatty(port->iFd)) return Failed(port);
    std::memset(aProperties, 0, sizeof *aProperties);
    aProperties->wPacketLength = sizeof *aProperties;
    aProperties->wPacketVersion = 2;
    aProperties->dwServiceMask = 1;  // a serial port
    aProperties->dwMaxBaud = 115200;
    aProperties->dwSettableBaud = 0;
    int queued = 0;
    if (ioctl(port->iFd, FIONREAD, &queued) == 0 && queued > 0) {
        aProperties->dwCurrentRxQueue = static_cast<DWORD>(queued);
    }
    return 1;
}

BOOL ReadFile(HANDLE aHandle, LPVOID aBuffer, DWORD aCount, LPDWORD aDone, OVERLAPPED*) {
    TPort* port = PortOf(aHandle);
    if (port == nullptr || aDone == nullptr || (aBuffer == nullptr && aCount > 0)) return 0;
    *aDone = 0;
    if (aCount == 0) return 1;
    std::uint8_t* buffer = static_cast<std::uint8_t*>(aBuffer);
    const TReadWait wait = DecodeReadTimeouts(port->iTimeouts, aCount);
    const bool firstByte = wait.iFirstBytes;

    const std::int64_t start = MonotonicUs();
    const std::int64_t totalDeadline = wait.iTotal ? start + Millis(wait.iTotalMs) : KNoDeadline;

    DWORD got = 0;
    std::int64_t lastByte = start;
    for (;;) {
        std::int64_t deadline = totalDeadline;
        if (wait.iInterval && got > 0) {
            const std::int64_t intervalEnd = lastByte + Millis(wait.iIntervalMs);
            if (deadline == KNoDeadline || intervalEnd < deadline) deadline = intervalEnd;
        }
        short revents = 0;
        const int ready = WaitFor(port->iFd, POLLIN, deadline, &revents);
        if (ready < 0) return 0;
        if (ready == 0) break;
        const ssize_t n = ReadSome(port->iFd, buffer + got, aCount - got);
        if (n < 0) {
            if (got > 0) break;  // keep what came; the next read reports the loss
            return 0;
        }
        if (n > 0) {
            got += static_cast<DWORD>(n);
            lastByte = MonotonicUs();
            if (got == aCount || firstByte) break;
        }
    }
    *aDone = got;
    return 1;
}

BOOL WriteFile(HANDLE aHandle, LPCVOID aBuffer, DWORD aCount, LPDWORD aDone, OVERLAPPED*) {
    TPort* port = PortOf(aHandle);
    if (port == nullptr || aDone == nullptr || (aBuffer == nullptr && aCount > 0)) return 0;
    *aDone = 0;
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(aBuffer);
    const COMMTIMEOUTS& to = port->iTimeouts;
    std::int64_t deadline = KNoDeadline;
    if (to.WriteTotalTimeoutMultiplier != 0 || to.WriteTotalTimeoutConstant != 0) {
        deadline = MonotonicUs() + Millis(static_cast<std::uint64_t>(to.WriteTotalTimeoutMultiplier) * aCount +
                                         to.WriteTotalTimeoutConstant);
    }
    DWORD sent = 0;
    while (sent < aCount) {
        const ssize_t n = write(port->iFd, bytes + sent, aCount - sent);
        if (n > 0) {
            sent += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return 0;
        short revents = 0;
        const int ready = WaitFor(port->iFd, POLLOUT, deadline, &revents);
        if (ready < 0) return 0;
        if (ready == 0) break;  // the time-out ends the write with what was sent
        if ((revents & POLLOUT) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return 0;
    }
    *aDone = sent;
    return 1;
}

BOOL PurgeComm(HANDLE aHandle, DWORD aFlags) {
    TPort* port = PortOf(aHandle);
    const DWORD known = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    if (port == nullptr || (aFlags & ~known) != 0) return 0;
    // The abort flags end pending overlapped transfers, of which this layer
    // has none; only the clear flags discard buffered bytes.
    const bool output = (aFlags & PURGE_TXCLEAR) != 0;
    const bool input = (aFlags & PURGE_RXCLEAR) != 0;
    if (!output && !input) return 1;
    return tcflush(port->iFd, output && input ? TCIOFLUSH : output ? TCOFLUSH : TCIFLUSH) == 0;
}

BOOL EscapeCommFunction(HANDLE aHandle, DWORD aFunction) {
    TPort* port = PortOf(aHandle);
    if (port == nullptr) return 0;
    int line = 0;
    switch (aFunction) {
        case SETDTR: line = TIOCM_DTR; return ioctl(port->iFd, TIOCMBIS, &line) == 0;
        case CLRDTR: line = TIOCM_DTR; return ioctl(port->iFd, TIOCMBIC, &line) == 0;
        case SETRTS: line = TIOCM_RTS; return ioctl(port->iFd, TIOCMBIS, &line) == 0;
        case CLRRTS: line = TIOCM_RTS; return ioctl(port->iFd, TIOCMBIC, &line) == 0;
        case SETXOFF: return tcflow(port->iFd, TCOOFF) == 0;
        case SETXON: return tcflow(port->iFd, TCOON) == 0;
        case SETBREAK: return ioctl(port->iFd, TIOCSBRK) == 0;
        case CLRBREAK: return ioctl(port->iFd, TIOCCBRK) == 0;
        default: return 0;
    }
}

BOOL GetCommModemStatus(HANDLE aHandle, LPDWORD aStatus) {
    TPort* port = PortOf(aHandle);
    int lines = 0;
    if (port == nullptr || aStatus == nullptr || ioctl(port->iFd, TIOCMGET, &lines) != 0) return 0;
    DWORD status = 0;
    if (lines & TIOCM_CTS) status |= MS_CTS_ON;
    if (lines & TIOCM_DSR) status |= MS_DSR_ON;
    if (lines & TIOCM_RI) status |= MS_RING_ON;
    if (lines & TIOCM_CD) status |= MS_RLSD_ON;
    *aStatus = status;
    return 1;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* aCount) {
    if (aCount == nullptr) return 0;
    aCount->QuadPart = MonotonicUs();
    return 1;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* aFrequency) {
    if (aFrequency == nullptr) return 0;
    aFrequency->QuadPart = 1000000;
    return 1;
}

void Sleep(DWORD aMilliseconds) {
    const timespec until = FromMicros(MonotonicUs() + Millis(aMilliseconds));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
