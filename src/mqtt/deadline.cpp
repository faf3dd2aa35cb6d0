/*
 * Keeps the run's deadline on a detached thread that sleeps in short steps until the monotonic
 * time given to StartDeadline, then writes one line on standard error and ends the process with
 * status 2. The line comes from state shared under gLock: the broker and the seconds set by
 * StartDeadline, and the topic set by AwaitingMessage and cleared by AwaitingBroker. Say writes
 * under the same lock, so once the watcher has taken it no later line from Say can start.
 */
#include "mqtt/deadline.h"

#include <time.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "mqtt/devices.h"

namespace {

std::mutex gLock;
std::string gBroker;
std::string gTopic;  // empty while the broker has not answered
unsigned gSeconds = 0;

void Write(const std::string& aLine) {
    const std::string text = "tarnel-mqtt: " + aLine + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t wrote = write(2, data, left);
        if (wrote <= 0) return;
        data += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

void Watch(double aEnds) {
    for (;;) {
        const double left = aEnds - MonotonicSeconds();
        if (left <= 0) break;
        // Sleeps at most 50 ms a step and never past the end, e.g. 0.03 s left gives one 30 ms
        // pause, after which the loop finds nothing left.
        const double step = left < 0.05 ? left : 0.05;
        const timespec pause{0, static_cast<long>(step * 1e9)};
        nanosleep(&pause, nullptr);
    }
    gLock.lock();  // held to the end: no other line follows
    const std::string seconds = std::to_string(gSeconds);
    if (gTopic.empty()) {
        Write("no MQTT broker answered at " + gBroker + " within the run's " + seconds + " s (-T)");
    } else {
        Write("the run's deadline of " + seconds + " s (-T) passed before the broker at " + gBroker + " took " +
              gTopic);
    }
    _exit(2);
}

}  // namespace

bool StartDeadline(double aEnds, unsigned aSeconds, const std::string& aBroker) {
    {
        std::lock_guard<std::mutex> hold(gLock);
        gBroker = aBroker;
        gSeconds = aSeconds;
    }
    std::thread watch(Watch, aEnds);
    watch.detach();
    return true;
}

void AwaitingBroker() {
    std::lock_guard<std::mutex> hold(gLock);
    gTopic.clear();
}

void AwaitingMessage(const std::string& aTopic) {
    std::lock_guard<std::mutex> hold(gLock);
    gTopic = aTopic;
}

void Say(const std::string& aLine) {
    std::lock_guard<std::mutex> hold(gLock);
    Write(aLine);
}
