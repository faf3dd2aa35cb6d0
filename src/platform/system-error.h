// What the system said when a call failed, in Windows' codes on every
// platform (GetLastError); the tool's own words for them are
// line/open-cause's.
#ifndef TARNEL_PLATFORM_SYSTEM_ERROR_H
#define TARNEL_PLATFORM_SYSTEM_ERROR_H

#include <string>

#include "comm.h"

// Codes of the tool's own, for failures no system code names: Windows
// keeps bit 29 of a code for applications.
const DWORD KErrorOwn = 0x20000000u;
const DWORD KErrorNotNetworkText = KErrorOwn | 0x10001u;  // not rfc2217://HOST:PORT or socket://HOST:PORT
const DWORD KErrorLookupTimedOut = KErrorOwn | 0x10002u;  // the resolver had no answer within the time
const DWORD KErrorComPortRefused = KErrorOwn | 0x10003u;  // the Telnet server refused the Com Port option
const DWORD KErrorNoAgreement = KErrorOwn | 0x10004u;     // no agreement within the time
const DWORD KErrorServerBusy = KErrorOwn | 0x10005u;      // the server closed every connection within the time
const DWORD KErrorSettingsRefused = KErrorOwn | 0x10006u; // the server put other settings in force

#ifndef _WIN32
// The code Windows gives for what errno says; an errno Windows has no code
// for is kept as KErrorOwn | errno.
DWORD ErrorFromErrno(int aErrno);
// Sets the thread's last error from errno and returns false, for the
// failure paths of the serial layer.
bool FailWithErrno();
#endif

// The system's text for a code, on one line, without a final full stop;
// empty when it has none.
std::string SystemErrorText(DWORD aCode);

#endif
