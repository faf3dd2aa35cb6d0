// Watches how long this machine takes to pass a byte through a
// pseudo-terminal. On a busy two-core machine it sometimes holds them for
// hundreds of milliseconds, or seconds, on every terminal at once: the
// simulated sensor then hears a command, or the tool a reply, later than
// the sensor's plan says, and a run can no longer show whether the tool kept
// its promise for that plan.
#ifndef TARNEL_CAMPAIGN_PTY_WATCH_H
#define TARNEL_CAMPAIGN_PTY_WATCH_H

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class CPtyWatch {
public:
    using TClock = std::chrono::steady_clock;

    CPtyWatch() = default;
    ~CPtyWatch() { Stop(); }
    CPtyWatch(const CPtyWatch&) = delete;
    CPtyWatch& operator=(const CPtyWatch&) = delete;

    // Passes a byte every few milliseconds from now on; false when no
    // pseudo-terminal could be had.
    bool Start();
    void Stop();

    // Whether a byte took longer than aLimit at some time between the two
    // moments; true also when the watch cannot tell. Waits for the first
    // byte sent after aTo.
    bool HeldUp(TClock::time_point aFrom, TClock::time_point aTo, std::chrono::milliseconds aLimit);

    // The longest a byte took so far.
    std::chrono::milliseconds Longest();

private:
    struct THold {
        TClock::time_point iFrom;
        TClock::time_point iTo;
    };
    void Watch();

    int iMaster = -1;
    int iSlave = -1;
    std::thread iThread;
    std::atomic<bool> iStop{false};
    std::mutex iLock;
    std::vector<THold> iHolds;
    TClock::duration iLongest{0};
    TClock::time_point iLastPass{};
    bool iBroken = false;
};

#endif
