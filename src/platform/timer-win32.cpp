// Windows ends waits on its timer tick, 10 to 16 ms unless a process asks for
// 1 ms; since Windows 10 2004 only the asking process gets it. The exchange's
// 1 ms read windows and pauses would otherwise cost a tick each.
//
// winmm.dll is loaded at run time, from the system directory alone, so that
// the executable imports KERNEL32 and msvcrt only and no DLL of that name
// beside it or in the working directory is taken.
#include "timer.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

typedef UINT(WINAPI* TTimePeriod)(UINT);

const UINT KPeriodMs = 1;
TTimePeriod gEndPeriod = nullptr;

void EndPeriod() {
    if (gEndPeriod != nullptr) gEndPeriod(KPeriodMs);
    gEndPeriod = nullptr;
}

TTimePeriod TimeFunction(HMODULE aModule, const char* aName) {
    // Through the one function type that converts to any other without a
    // warning; the entry's real type is the one named.
    return reinterpret_cast<TTimePeriod>(reinterpret_cast<void (*)()>(GetProcAddress(aModule, aName)));
}

}  // namespace

void RaiseTimerResolution() {
    char path[MAX_PATH];
    const char name[] = "\\winmm.dll";
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + sizeof name > MAX_PATH) return;
    std::memcpy(path + length, name, sizeof name);
    const HMODULE winmm = LoadLibraryA(path);
    if (winmm == nullptr) return;
    const TTimePeriod begin = TimeFunction(winmm, "timeBeginPeriod");
    const TTimePeriod end = TimeFunction(winmm, "timeEndPeriod");
    if (begin == nullptr || end == nullptr || begin(KPeriodMs) != 0) {
        FreeLibrary(winmm);
        return;
    }
    // The module stays loaded for the end at exit.
    gEndPeriod = end;
    if (std::atexit(EndPeriod) != 0) EndPeriod();
}
