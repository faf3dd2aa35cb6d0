// The platform layer's one clock: monotonic, in microseconds from a start
// of its own. On POSIX systems it is CLOCK_MONOTONIC, so that absolute
// waits on that clock meet its deadlines.
#ifndef TARNEL_PLATFORM_CLOCK_H
#define TARNEL_PLATFORM_CLOCK_H

#include <cstdint>

std::int64_t MonotonicUs();

#endif
