// CSerial over a network line: the operations of serial.cpp for a device
// text that names one.
#include <new>

#include "netline.h"
#include "serial.h"

namespace {

// Nothing else uses this value as a handle: the line object's own address.
HANDLE LineHandle(TNetLine* aLine) { return static_cast<HANDLE>(aLine); }

}  // namespace

// Rate and format come from the settings text as for a port; a name the
// text lacks leaves the server's setting as it is. A server that is not
// there fails as a missing port; one that puts other settings in force
// than asked fails as a port that refuses them, and stays open.
int CSerial::OpenNetwork(const char* aDevice, const char* aSettings) {
    TNetSettings settings = {0, 0, 0, 0};
    if (const TBaudEntry* rate = SelectRate(*this, aSettings)) {
        settings.iBaudRate = rate->iDcbRate;
        iBaudRate = rate->iRate;
    }
    if (const TModeEntry* mode = SelectMode(*this, aSettings)) {
        settings.iDataBits = mode->iDataBits;
        settings.iParity = static_cast<std::uint8_t>(mode->iParity + 1);
        settings.iStopBits = static_cast<std::uint8_t>(mode->iStopBits + 1);
        iMode = mode->iName;
    }
    TNetLine* line = new (std::nothrow) TNetLine;
    if (line == nullptr) {
        iLastError = "Error: Open Port";
        return -1;
    }
    const TNetOpen opened = NetOpen(*line, aDevice, settings);
    if (opened == ENetNoPort) {
        delete line;
        iLastError = "Error: Open Port";
        return -1;
    }
    iNetLine = line;
    iHandle = LineHandle(line);
    if (opened == ENetRefused) {
        iLastError = "Error: Set DCB";
        return -1;
    }
    // The read and write bounds of a port's open.
    NetSetTimeouts(*line, COMMTIMEOUTS{1, 0, 1, 10, 100});
    return 0;
}

void CSerial::CloseNetwork() {
    NetClose(*iNetLine);
    delete iNetLine;
    iNetLine = nullptr;
    iHandle = INVALID_HANDLE_VALUE;
}

int CSerial::ReadNetwork(std::uint8_t* aBuffer, int aCount) {
    const int got = NetRead(*iNetLine, aBuffer, aCount);
    if (got < 0) iLastError = "Error: Read";
    return got;
}

int CSerial::WriteNetwork(const std::uint8_t* aBytes, int aCount) {
    const int done = NetWrite(*iNetLine, aBytes, aCount);
    if (done < 0) iLastError = "Error: Write";
    return done;
}

BOOL CSerial::ModemStatus(DWORD* aStatus) {
    if (iNetLine != nullptr) return NetModemStatus(*iNetLine, aStatus);
    return GetCommModemStatus(iHandle, aStatus);
}
