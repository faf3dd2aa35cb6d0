#include "pty_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bytes slower than this are kept; the judgement needs holds of 25 ms and more.
constexpr std::chrono::milliseconds KKept(10);
constexpr int KPauseUs = 5000;

}  // namespace

bool CPtyWatch::Start() {
    termios raw {};
    cfmakeraw(&raw);
    if (openpty(&iMaster, &iSlave, nullptr, &raw, nullptr) != 0) return false;
    fcntl(iMaster, F_SETFD, FD_CLOEXEC);
    fcntl(iSlave, F_SETFD, FD_CLOEXEC);
    iLastPass = TClock::now();
    iThread = std::thread(&CPtyWatch::Watch, this);
    return true;
}

void CPtyWatch::Stop() {
    if (iThread.joinable()) {
        iStop = true;
        iThread.join();
    }
    iBroken = true;
    if (iMaster >= 0) close(iMaster);
    if (iSlave >= 0) close(iSlave);
    iMaster = iSlave = -1;
}

void CPtyWatch::Watch() {
    while (!iStop) {
        const TClock::time_point sent = TClock::now();
        char byte = 'x';
        bool passed = write(iSlave, &byte, 1) == 1;
        pollfd entry = {iMaster, POLLIN, 0};
        passed = passed && poll(&entry, 1, 10000) == 1 && read(iMaster, &byte, 1) == 1;
        const TClock::time_point arrived = TClock::now();
        {
            std::lock_guard<std::mutex> lock(iLock);
            if (!passed) {
                iBroken = true;  // tells nothing more: every time counts as held up
                return;
            }
            if (arrived - sent > KKept) iHolds.push_back(THold{sent, arrived});
            if (arrived - sent > iLongest) iLongest = arrived - sent;
            iLastPass = arrived;
        }
        usleep(KPauseUs);
    }
}

bool CPtyWatch::HeldUp(TClock::time_point aFrom, TClock::time_point aTo, std::chrono::milliseconds aLimit) {
    // Only a byte that passed after the time can vouch for all of it: one
    // held up at that moment is waited for.
    const TClock::time_point giveUp = TClock::now() + std::chrono::seconds(15);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(iLock);
            if (iLastPass >= aTo) {
                for (const THold& hold : iHolds) {
                    if (hold.iTo > aFrom && hold.iFrom < aTo && hold.iTo - hold.iFrom > aLimit) return true;
                }
                return false;
            }
            if (iBroken) return true;
        }
        if (TClock::now() > giveUp) return true;
        usleep(1000);
    }
}

std::chrono::milliseconds CPtyWatch::Longest() {
    std::lock_guard<std::mutex> lock(iLock);
    return std::chrono::duration_cast<std::chrono::milliseconds>(iLongest);
}
