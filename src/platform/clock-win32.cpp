#include <windows.h>

#include "clock.h"

// The performance counter, which every system since XP has; the tick count
// (milliseconds) should it fail.
std::int64_t MonotonicUs() {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    // Counters tick at most at a few GHz; the bound keeps the product in range.
    const LONGLONG maxFrequency = 1000000000000LL;
    if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
        frequency.QuadPart > maxFrequency) {
        return static_cast<std::int64_t>(GetTickCount()) * 1000;
    }
    const std::int64_t seconds = now.QuadPart / frequency.QuadPart;
    const std::int64_t rest = now.QuadPart % frequency.QuadPart;
    return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}
