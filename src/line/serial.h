// The serial port: naming, opening and configuring, transfers, modem lines,
// over whatever line the device text names.
#ifndef TARNEL_SERIAL_H
#define TARNEL_SERIAL_H

#include <cstdint>

#include "platform/comm.h"

class MLine;

struct TBaudEntry {
    const char* iName;
    std::uint32_t iDcbRate;
    std::int32_t iRate;
};

struct TModeEntry {
    const char* iName;
    std::uint8_t iDataBits;
    std::uint8_t iParity;
    std::uint8_t iStopBits;
};

// Both end with a row whose name is null.
extern const TBaudEntry KBaudTable[];
extern const TModeEntry KModeTable[];

class CSerial {
public:
    CSerial();
    ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    const char* SearchCfg(const char* aText, const char* aPattern) const;
    int Open(const char* aDevice, const char* aSettings);
    void Close();
    bool IsOpened() const;

    int Read(std::uint8_t* aBuffer, int aCount);
    // Like Read, but for up to the time, and ended by the bytes rather than
    // a fixed window: what comes, once a millisecond passes without more;
    // 0 milliseconds takes what has come, at once. The port's time-outs are
    // as before afterwards.
    int ReadWithin(std::uint8_t* aBuffer, int aCount, DWORD aMilliseconds);
    int Write(const std::uint8_t* aBytes, int aCount);
    int Puts(const char* aText);
    void Flush();
    void Dtr(bool aOn);
    void Rts(bool aOn);
    bool Dsr();
    bool Cts();

    char iPortName[64];
    std::int32_t iBaudRate;
    const char* iMode;
    const char* iLastError;
    // The system's code for the failure of Open in iLastError (GetLastError's,
    // for the network too); 0 when there is none.
    DWORD iLastErrorCode;
    // The open line's platform handle: the port's, or the connection's.
    HANDLE iHandle;

private:
    // What carries the line while it is open; null while it is closed.
    MLine* iLine;
};

// The KBaudTable row that a settings text names, and the KModeTable row with
// the longest name in it (of equal lengths the first); null for none.
const TBaudEntry* SelectRate(const CSerial& aSerial, const char* aSettings);
const TModeEntry* SelectMode(const CSerial& aSerial, const char* aSettings);

#endif
