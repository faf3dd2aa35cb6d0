// Sleep as the exchange uses it: the millisecond between a command and the
// first read of its reply. What the layer asks of the kernel is checked
// exactly, through a wrapper of clock_nanosleep (linked with --wrap), and
// what the kernel adds is read from its settings, not timed: a measured
// upper bound is the machine's load, which the end-to-end tests meet.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/comm.h"

namespace {

struct TCall {
    clockid_t iClock;
    int iFlags;
    std::int64_t iUntilUs;
    std::int64_t iEnteredUs;
};

std::vector<TCall> gCalls;
int gInterruptionsLeft = 0;

std::int64_t MicrosOf(const timespec& aTime) {
    return static_cast<std::int64_t>(aTime.tv_sec) * 1000000 + aTime.tv_nsec / 1000;
}

std::int64_t NowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return MicrosOf(now);
}

}  // namespace

extern "C" int __real_clock_nanosleep(clockid_t aClock, int aFlags, const timespec* aUntil, timespec* aLeft);

extern "C" int __wrap_clock_nanosleep(clockid_t aClock, int aFlags, const timespec* aUntil, timespec* aLeft) {
    gCalls.push_back(TCall{aClock, aFlags, MicrosOf(*aUntil), NowUs()});
    if (gInterruptionsLeft > 0) {
        --gInterruptionsLeft;
        return EINTR;
    }
    return __real_clock_nanosleep(aClock, aFlags, aUntil, aLeft);
}

namespace {

// The tool's one pause, Sleep(1), and longer ones: an absolute deadline on
// the monotonic clock, exactly the milliseconds after the call, which a
// signal does not move; never shorter than asked, however busy the machine.
TEST(Sleep, WaitsForAnAbsoluteDeadlineExactlyItsMillisecondsAhead) {
    for (const DWORD ms : {1u, 2u, 5u}) {
        for (const int interruptions : {0, 2}) {
            SCOPED_TRACE(std::to_string(ms) + " ms, " + std::to_string(interruptions) + " signals");
            gCalls.clear();
            gInterruptionsLeft = interruptions;
            const std::int64_t before = NowUs();
            Sleep(ms);
            const std::int64_t after = NowUs();
            ASSERT_EQ(gCalls.size(), static_cast<std::size_t>(interruptions + 1));
            const std::int64_t wanted = static_cast<std::int64_t>(ms) * 1000;
            for (const TCall& call : gCalls) {
                EXPECT_EQ(call.iClock, CLOCK_MONOTONIC);
                EXPECT_EQ(call.iFlags, TIMER_ABSTIME);
                EXPECT_EQ(call.iUntilUs, gCalls.front().iUntilUs);
            }
            // Taken between the call and the first wait.
            EXPECT_GE(gCalls.front().iUntilUs, before + wanted);
            EXPECT_LE(gCalls.front().iUntilUs, gCalls.front().iEnteredUs + wanted);
            EXPECT_GE(after, gCalls.front().iUntilUs);
        }
    }
}

// What the kernel may add to that deadline before the thread is runnable:
// a timer of a microsecond's resolution, not the scheduler's tick, and a
// timer slack within the 0.3 ms that the exchange's 1 ms window allows
// (the reply of a prompt sensor is then read within its 2 ms).
TEST(Sleep, TheKernelAddsAtMostThreeTenthsOfAMillisecond) {
    timespec resolution{};
    ASSERT_EQ(clock_getres(CLOCK_MONOTONIC, &resolution), 0);
    EXPECT_LE(MicrosOf(resolution), 1) << "no high-resolution timers: waits end on the tick";
    const int slackNs = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    ASSERT_GE(slackNs, 0);
    EXPECT_LE(slackNs, 300000);
}

}  // namespace
