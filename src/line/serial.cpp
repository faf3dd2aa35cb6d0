/*
 * Drives one serial line through CSerial, whose MLine is chosen by the kind of device text given.
 * Open classifies the device, derives iPortName, creates the line and picks a rate and a mode by
 * searching the settings text for table names with SearchCfg. It then passes the result to the
 * line and keeps the line only if it produced a handle. The transfer and modem-line methods
 * forward to iLine while iHandle is valid and return -1 or false otherwise. Close and the
 * destructor release the line.
 */
#include "line/serial.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "line/line.h"
#include "exchange/number.h"

// SelectRate takes the first row in this order whose name occurs anywhere in the settings text.
// iDcbRate goes to the line and iRate is recorded; the two are equal in every row.
const TBaudEntry KBaudTable[] = {
    {"1200", 1200, 1200},     {"2400", 2400, 2400},     {"4800", 4800, 4800},
    {"9600", 9600, 9600},     {"14400", 14400, 14400},  {"19200", 19200, 19200},
    {"28800", 28800, 28800},  {"38400", 38400, 38400},  {"57600", 57600, 57600},
    {"115200", 115200, 115200}, {nullptr, 0, 0},
};

// Each mode is listed in both spellings, "N81" and "8N1". Because SelectMode keeps the longest
// match, "N81.5" beats "N81", which it contains.
const TModeEntry KModeTable[] = {
    {"N81", 8, NOPARITY, ONESTOPBIT},     {"E81", 8, EVENPARITY, ONESTOPBIT},
    {"O81", 8, ODDPARITY, ONESTOPBIT},    {"N71", 7, NOPARITY, ONESTOPBIT},
    {"E71", 7, EVENPARITY, ONESTOPBIT},   {"O71", 7, ODDPARITY, ONESTOPBIT},
    {"N82", 8, NOPARITY, TWOSTOPBITS},    {"E82", 8, EVENPARITY, TWOSTOPBITS},
    {"O82", 8, ODDPARITY, TWOSTOPBITS},   {"N72", 7, NOPARITY, TWOSTOPBITS},
    {"E72", 7, EVENPARITY, TWOSTOPBITS},  {"O72", 7, ODDPARITY, TWOSTOPBITS},
    {"N81.5", 8, NOPARITY, ONE5STOPBITS}, {"E81.5", 8, EVENPARITY, ONE5STOPBITS},
    {"O81.5", 8, ODDPARITY, ONE5STOPBITS}, {"N71.5", 7, NOPARITY, ONE5STOPBITS},
    {"E71.5", 7, EVENPARITY, ONE5STOPBITS}, {"O71.5", 7, ODDPARITY, ONE5STOPBITS},
    {"8N1", 8, NOPARITY, ONESTOPBIT},     {"8E1", 8, EVENPARITY, ONESTOPBIT},
    {"8O1", 8, ODDPARITY, ONESTOPBIT},    {"7N1", 7, NOPARITY, ONESTOPBIT},
    {"7E1", 7, EVENPARITY, ONESTOPBIT},   {"7O1", 7, ODDPARITY, ONESTOPBIT},
    {"8N2", 8, NOPARITY, TWOSTOPBITS},    {"8E2", 8, EVENPARITY, TWOSTOPBITS},
    {"8O2", 8, ODDPARITY, TWOSTOPBITS},   {"7N2", 7, NOPARITY, TWOSTOPBITS},
    {"7E2", 7, EVENPARITY, TWOSTOPBITS},  {"7O2", 7, ODDPARITY, TWOSTOPBITS},
    {"8N1.5", 8, NOPARITY, ONE5STOPBITS}, {"8E1.5", 8, EVENPARITY, ONE5STOPBITS},
    {"8O1.5", 8, ODDPARITY, ONE5STOPBITS}, {"7N1.5", 7, NOPARITY, ONE5STOPBITS},
    {"7E1.5", 7, EVENPARITY, ONE5STOPBITS}, {"7O1.5", 7, ODDPARITY, ONE5STOPBITS},
    {nullptr, 0, 0, 0},
};

namespace {

// Reads the number after the first "COM" in the device text. For example, "COM3" gives COM3, while
// "COM12" gives \\.\COM12, the device-namespace form Windows needs for ports above 9. Anything
// else, including no "COM" or a number of 0, falls back to COM1.
void DerivePortName(const CSerial& aSerial, const char* aDevice, char (&aName)[64]) {
    long long n = 0;
    if (const char* com = aSerial.SearchCfg(aDevice, "COM")) n = SaturatedInteger(com + 3);
    if (n >= 1 && n <= 9) {
        std::snprintf(aName, sizeof aName, "COM%lld", n);
    } else if (n >= 10) {
        std::snprintf(aName, sizeof aName, "\\\\.\\COM%lld", n);
    } else {
        std::snprintf(aName, sizeof aName, "COM%d", 1);
    }
}

}  // namespace

const TBaudEntry* SelectRate(const CSerial& aSerial, const char* aSettings) {
    for (const TBaudEntry* row = KBaudTable; row->iName != nullptr; ++row) {
        if (aSerial.SearchCfg(aSettings, row->iName) != nullptr) return row;
    }
    return nullptr;
}

// The length test is strict, so of equal lengths the earlier row stays. For example, "9600,E71.5"
// matches "E71" (3 characters) and "E71.5" (5 characters), and E71.5 is taken.
const TModeEntry* SelectMode(const CSerial& aSerial, const char* aSettings) {
    const TModeEntry* mode = nullptr;
    for (const TModeEntry* row = KModeTable; row->iName != nullptr; ++row) {
        if (aSerial.SearchCfg(aSettings, row->iName) != nullptr &&
            (mode == nullptr || std::strlen(row->iName) > std::strlen(mode->iName))) {
            mode = row;
        }
    }
    return mode;
}

// Until Open succeeds with settings taken, the reported rate and mode are 9600 and the first mode
// row.
CSerial::CSerial()
    : iPortName("COM1"), iBaudRate(9600), iMode(KModeTable[0].iName), iLastError(nullptr),
      iLastErrorCode(0), iHandle(INVALID_HANDLE_VALUE), iLine(nullptr) {}

CSerial::~CSerial() { Close(); }

// This is a case-sensitive substring search returning the first occurrence. Unlike strstr, an
// empty pattern gives null. The pattern is tried at each position before the end test, so a match
// that ends exactly at the terminator is still found. For example, ("9600,8N1", "8N1") returns a
// pointer at index 5.
const char* CSerial::SearchCfg(const char* aText, const char* aPattern) const {
    if (*aPattern == '\0') return nullptr;
    for (const char* pos = aText;; ++pos) {
        const char* t = pos;
        const char* p = aPattern;
        while (*p != '\0' && *t == *p) {
            ++t;
            ++p;
        }
        if (*p == '\0') return pos;
        if (*pos == '\0') return nullptr;
    }
}

bool CSerial::IsOpened() const { return iHandle != INVALID_HANDLE_VALUE; }

int CSerial::Open(const char* aDevice, const char* aSettings) {
    // A device's path is opened whole; the name keeps what fits of it.
    const TDeviceKind kind = ClassifyDevice(aDevice);
    if (kind == EDeviceComPort) {
        DerivePortName(*this, aDevice, iPortName);
    } else {
        // snprintf truncates a longer path to 63 characters, but only the name is cut; the full
        // path is what gets opened.
        std::snprintf(iPortName, sizeof iPortName, "%s", aDevice);
    }

    if (IsOpened()) {
        iLastError = "Error: Already Open";
        // A code of 0 makes OpenCause say nothing beyond the message.
        iLastErrorCode = 0;
        return -1;
    }
    iLine = NewLine(kind);
    if (iLine == nullptr) {
        iLastError = "Error: Open Port";
        // NewLine giving null is reported as lack of memory.
        iLastErrorCode = ERROR_NOT_ENOUGH_MEMORY;
        return -1;
    }
    const TBaudEntry* rate = SelectRate(*this, aSettings);
    const TModeEntry* mode = SelectMode(*this, aSettings);
    // The flags tell the line which parts the text named; fields for an unnamed part stay 0.
    TLineSettings settings = {rate != nullptr, 0, mode != nullptr, 0, 0, 0};
    if (rate != nullptr) settings.iBaudRate = rate->iDcbRate;
    if (mode != nullptr) {
        settings.iDataBits = mode->iDataBits;
        settings.iParity = mode->iParity;
        settings.iStopBits = mode->iStopBits;
    }
    const TLineOpen opened = iLine->Open(kind == EDeviceComPort ? iPortName : aDevice, settings);
    // The reported rate and mode change only when the line took the settings, so a failed
    // configuration leaves the earlier values.
    if (opened.iSettingsTaken) {
        if (rate != nullptr) iBaudRate = rate->iRate;
        if (mode != nullptr) iMode = mode->iName;
    }
    iHandle = iLine->Handle();
    // The line is kept only if it produced a handle, which keeps iLine null whenever IsOpened is
    // false. A line with a handle that still reported an error stays open after Open returns -1,
    // until Close.
    if (!IsOpened()) {
        delete iLine;
        iLine = nullptr;
    }
    if (opened.iError != nullptr) {
        iLastError = opened.iError;
        iLastErrorCode = opened.iSystemError;
        return -1;
    }
    return 0;
}

// Resets the handle even without a line, and a second call does nothing more.
void CSerial::Close() {
    if (iLine != nullptr) {
        iLine->Close();
        delete iLine;
        iLine = nullptr;
    }
    iHandle = INVALID_HANDLE_VALUE;
}

int CSerial::Read(std::uint8_t* aBuffer, int aCount) {
    if (!IsOpened()) return -1;
    const int got = iLine->Read(aBuffer, aCount);
    // A negative count sets only the message; iLastErrorCode keeps whatever Open left.
    if (got < 0) iLastError = "Error: Read";
    return got;
}

int CSerial::ReadWithin(std::uint8_t* aBuffer, int aCount, DWORD aMilliseconds) {
    if (!IsOpened()) return -1;
    COMMTIMEOUTS kept;
    if (!iLine->GetTimeouts(&kept)) {
        iLastError = "Error: Read";
        return -1;
    }
    // The read waits up to the time for its first byte and returns when the
    // bytes stop for a millisecond, so a reply ends it once it is in, on a
    // timer tick on Windows, with the carriage return of a sensor that ends
    // its lines "\n\r"; MAXDWORD as the interval alone returns at once with
    // what has come. (With the multiplier at MAXDWORD too, Windows would
    // return at the first byte; Wine waits for every byte asked.)
    const DWORD limit = MAXDWORD - 1;
    // A 0 ms wait becomes {MAXDWORD, 0, 0}, which returns at once with what has come. A 500 ms
    // wait becomes {1, 0, 500}. The write time-outs are carried over unchanged.
    const COMMTIMEOUTS wanted = {aMilliseconds == 0 ? MAXDWORD : 1, 0, aMilliseconds < limit ? aMilliseconds : limit,
                                 kept.WriteTotalTimeoutMultiplier, kept.WriteTotalTimeoutConstant};
    if (!iLine->SetTimeouts(wanted)) {
        iLastError = "Error: Read";
        return -1;
    }
    const int got = Read(aBuffer, aCount);
    // Read keeps the window Open set.
    if (!iLine->SetTimeouts(kept) && got >= 0) {
        iLastError = "Error: Read";
        return -1;
    }
    return got;
}

int CSerial::Write(const std::uint8_t* aBytes, int aCount) {
    if (!IsOpened()) return -1;
    const int done = iLine->Write(aBytes, aCount);
    if (done < 0) iLastError = "Error: Write";
    return done;
}

int CSerial::Puts(const char* aText) {
    if (!IsOpened()) return -1;
    std::size_t length = std::strlen(aText);
    // An empty text writes nothing and counts as success.
    if (length == 0) return 0;
    // Write takes an int count, so a longer text cannot be passed whole.
    if (length > INT_MAX) {
        iLastError = "Error: Write";
        return -1;
    }
    return Write(reinterpret_cast<const std::uint8_t*>(aText), static_cast<int>(length));
}

// Only what was received: the tool's own bytes written just before (the
// exchange's lone line feed) may still be on their way, in the driver or a
// pseudo-terminal's buffer, and must reach the sensor.
void CSerial::Flush() {
    if (IsOpened()) iLine->PurgeReceived();
}

void CSerial::Dtr(bool aOn) {
    if (IsOpened()) iLine->Escape(aOn ? SETDTR : CLRDTR);
}

void CSerial::Rts(bool aOn) {
    if (IsOpened()) iLine->Escape(aOn ? SETRTS : CLRRTS);
}

bool CSerial::Dsr() {
    if (!IsOpened()) return false;
    DWORD status = 0;
    // A failed status query reads as the line being off.
    return iLine->ModemStatus(&status) && (status & MS_DSR_ON) != 0;
}

bool CSerial::Cts() {
    if (!IsOpened()) return false;
    DWORD status = 0;
    return iLine->ModemStatus(&status) && (status & MS_CTS_ON) != 0;
}
