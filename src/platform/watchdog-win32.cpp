// A thread of KERNEL32's own, so that the executable needs no threading
// library; Sleep counts from now, whatever the wall clock does.
#include "watchdog.h"

#include <windows.h>

namespace {

DWORD gMilliseconds = 0;
void (*gExpired)() = nullptr;

DWORD WINAPI Watch(LPVOID) {
    Sleep(gMilliseconds);
    gExpired();
    return 0;
}

}  // namespace

bool StartWatchdog(unsigned aSeconds, void (*aExpired)()) {
    // The caller bounds aSeconds far below DWORD's 49 days.
    gMilliseconds = static_cast<DWORD>(aSeconds) * 1000;
    gExpired = aExpired;
    HANDLE thread = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

void AwaitWatchdog() {
    for (;;) Sleep(INFINITE);
}
