// A function of a system library loaded at run time, so that the programs
// import nothing beyond KERNEL32 and msvcrt.
#ifndef TARNEL_PLATFORM_LIBRARY_WIN32_H
#define TARNEL_PLATFORM_LIBRARY_WIN32_H

#include <windows.h>

#include <cstring>

template <typename T>
bool FindFunction(HMODULE aLibrary, const char* aName, T* aFunction) {
    FARPROC address = GetProcAddress(aLibrary, aName);
    if (address == nullptr) return false;
    // The documented way to call what GetProcAddress found.
    std::memcpy(aFunction, &address, sizeof address);
    return true;
}

#endif
