// A thread rather than alarm(): no signal reaches the run's own waits, and
// the time is the monotonic clock's, whatever the wall clock does.
#include "watchdog.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

struct TWatch {
    timespec iDeadline;
    void (*iExpired)();
};

TWatch gWatch;

void* Watch(void*) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &gWatch.iDeadline, nullptr) == EINTR) {
    }
    gWatch.iExpired();
    return nullptr;
}

}  // namespace

bool StartWatchdog(unsigned aSeconds, void (*aExpired)()) {
    if (clock_gettime(CLOCK_MONOTONIC, &gWatch.iDeadline) != 0) return false;
    gWatch.iDeadline.tv_sec += static_cast<time_t>(aSeconds);
    gWatch.iExpired = aExpired;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Watch, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}

void AwaitWatchdog() {
    for (;;) pause();
}
