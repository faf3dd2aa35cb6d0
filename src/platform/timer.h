// The resolution of the system's timer for the run.
#ifndef TARNEL_PLATFORM_TIMER_H
#define TARNEL_PLATFORM_TIMER_H

// Makes every wait of the run (a 1 ms read window, Sleep(1)) last about what
// it asks for rather than up to a timer tick, and gives the resolution back
// at exit. Nothing changes where it cannot be raised, or needs no raising.
void RaiseTimerResolution();

#endif
