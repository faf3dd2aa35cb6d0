// A serial port through the platform's serial calls.
#include <cstring>
#include <new>

#include "line/line.h"

namespace {

class CCommLine : public MLine {
public:
    TLineOpen Open(const char* aDevice, const TLineSettings& aSettings) override;
    HANDLE Handle() const override { return iPort; }
    void Close() override;
    int Read(std::uint8_t* aBuffer, int aCount) override;
    int Write(const std::uint8_t* aBytes, int aCount) override;
    bool GetTimeouts(COMMTIMEOUTS* aTimeouts) override { return GetCommTimeouts(iPort, aTimeouts) != 0; }
    bool SetTimeouts(const COMMTIMEOUTS& aTimeouts) override {
        COMMTIMEOUTS timeouts = aTimeouts;
        return SetCommTimeouts(iPort, &timeouts) != 0;
    }
    void PurgeReceived() override { PurgeComm(iPort, PURGE_RXCLEAR); }
    void Escape(DWORD aFunction) override { EscapeCommFunction(iPort, aFunction); }
    bool ModemStatus(DWORD* aStatus) override { return GetCommModemStatus(iPort, aStatus) != 0; }

private:
    HANDLE iPort = INVALID_HANDLE_VALUE;
};

// Taken at once: a later call may set the thread's error anew.
TLineOpen Failed(const char* aError, bool aSettingsTaken) { return TLineOpen{aError, aSettingsTaken, GetLastError()}; }

TLineOpen CCommLine::Open(const char* aDevice, const TLineSettings& aSettings) {
    // A step that fails without a code of its own must not show an earlier one.
    SetLastError(ERROR_SUCCESS);
    iPort = CreateFileA(aDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (iPort == INVALID_HANDLE_VALUE) return Failed("Error: Open Port", false);

    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(iPort, &dcb)) return Failed("Error: Get DCB Error", false);

    if (aSettings.iRateAsked) dcb.BaudRate = aSettings.iBaudRate;
    if (aSettings.iFormatAsked) {
        dcb.ByteSize = aSettings.iDataBits;
        dcb.Parity = aSettings.iParity;
        dcb.StopBits = aSettings.iStopBits;
    }

    // The sensor needs DTR and RTS up and no flow control of any kind.
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // What is read, and whether reads go on after a line error, must not be
    // what the last program left in the port. Binary mode is all Windows
    // knows. A zero byte (a BREAK, a pulled cable) must reach the reply,
    // which it makes missing; dropped, "2" NUL "3.4" read as 23.4. A line
    // error must not fail every later transfer until ClearCommError, which
    // nothing here calls. Where the format has parity, a byte with a parity
    // error reads as a zero byte, as on POSIX, so the reply is missing
    // rather than wrong; without parity nothing is checked. The XON/XOFF
    // characters and limits matter only with flow control, which is off.
    dcb.fBinary = 1;
    dcb.fNull = 0;
    dcb.fAbortOnError = 0;
    dcb.fParity = dcb.Parity != NOPARITY ? 1 : 0;
    dcb.fErrorChar = dcb.fParity;
    dcb.ErrorChar = '\0';

    if (!SetCommState(iPort, &dcb)) return Failed("Error: Set DCB", true);

    // A read waits about a millisecond for data and returns what came.
    // A write returns when the port has taken its bytes, which a device that
    // never reads (USB firmware that leaves its endpoint full) never does.
    // So it has 10 ms a byte, what one takes at 1200 baud with 12 bits, and
    // 100 ms more: a device that takes bytes at all meets that, and one that
    // takes none still lets a run of four replies end within 5 s.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = 1;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 1;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 100;
    if (!SetCommTimeouts(iPort, &timeouts)) return Failed("Error: Set Timeout", true);

    COMMPROP properties;
    std::memset(&properties, 0, sizeof properties);
    if (!GetCommProperties(iPort, &properties)) return Failed("Error: Get properties", true);
    return TLineOpen{nullptr, true, 0};
}

void CCommLine::Close() {
    if (iPort == INVALID_HANDLE_VALUE) return;
    PurgeComm(iPort, PURGE_TXABORT | PURGE_RXABORT);
    CloseHandle(iPort);
    iPort = INVALID_HANDLE_VALUE;
}

int CCommLine::Read(std::uint8_t* aBuffer, int aCount) {
    DWORD done = 0;
    if (aCount < 0 || !ReadFile(iPort, aBuffer, static_cast<DWORD>(aCount), &done, nullptr) ||
        done > static_cast<DWORD>(aCount)) {
        return -1;
    }
    return static_cast<int>(done);
}

int CCommLine::Write(const std::uint8_t* aBytes, int aCount) {
    DWORD done = 0;
    if (aCount < 0 || !WriteFile(iPort, aBytes, static_cast<DWORD>(aCount), &done, nullptr) ||
        done > static_cast<DWORD>(aCount)) {
        return -1;
    }
    return static_cast<int>(done);
}

}  // namespace

MLine* NewCommLine() { return new (std::nothrow) CCommLine; }
