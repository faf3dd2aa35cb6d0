// A time limit for the whole run, kept by another thread: whatever the run
// waits in, the limit ends it.
#ifndef TARNEL_PLATFORM_WATCHDOG_H
#define TARNEL_PLATFORM_WATCHDOG_H

// After aSeconds, calls aExpired on a thread of its own; aExpired ends the
// process or returns to let the run finish. False when no thread could be
// started.
bool StartWatchdog(unsigned aSeconds, void (*aExpired)());

// Waits for the watchdog to end the process, once it has begun to.
[[noreturn]] void AwaitWatchdog();

#endif
