// POSIX waits already end within microseconds of their time (the port's open
// also lowers the timer slack); there is no tick to shorten.
#include "timer.h"

void RaiseTimerResolution() {}
