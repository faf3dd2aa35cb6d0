#include "read-timeouts.h"

// A total limit of multiplier times count plus constant, an interval between
// bytes once the first has come, and the two forms with MAXDWORD in the
// interval: alone, at once; with the multiplier at MAXDWORD and a constant,
// the first bytes within the constant.
TReadWait DecodeReadTimeouts(const COMMTIMEOUTS& aTimeouts, DWORD aCount) {
    const COMMTIMEOUTS& to = aTimeouts;
    TReadWait wait = {false, false, false, 0, false, 0};
    wait.iImmediate =
        to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == 0 && to.ReadTotalTimeoutConstant == 0;
    wait.iFirstBytes = to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == MAXDWORD &&
                       to.ReadTotalTimeoutConstant != 0 && to.ReadTotalTimeoutConstant != MAXDWORD;
    wait.iInterval = to.ReadIntervalTimeout != 0 && to.ReadIntervalTimeout != MAXDWORD;
    wait.iIntervalMs = wait.iInterval ? to.ReadIntervalTimeout : 0;
    if (wait.iImmediate) {
        wait.iTotal = true;
    } else if (wait.iFirstBytes) {
        wait.iTotal = true;
        wait.iTotalMs = to.ReadTotalTimeoutConstant;
    } else if (to.ReadTotalTimeoutMultiplier != 0 || to.ReadTotalTimeoutConstant != 0) {
        // At most (2^32 - 1)^2 + 2^32 - 1, below 2^64.
        const std::uint64_t millis =
            static_cast<std::uint64_t>(to.ReadTotalTimeoutMultiplier) * aCount + to.ReadTotalTimeoutConstant;
        wait.iTotal = true;
        wait.iTotalMs = millis < KReadWaitMaxMs ? millis : KReadWaitMaxMs;
    }
    return wait;
}
