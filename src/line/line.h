// One line to a sensor, whatever carries it: a serial port through the
// platform's serial calls, or a port on another machine over TCP. CSerial
// talks to every line through this interface alone.
#ifndef TARNEL_LINE_LINE_H
#define TARNEL_LINE_LINE_H

#include <cstdint>
#include <string>

#include "line/device-text.h"
#include "platform/comm.h"

// What an open puts in force; a setting not asked for stays as the line has it.
struct TLineSettings {
    bool iRateAsked;
    DWORD iBaudRate;
    bool iFormatAsked;
    BYTE iDataBits;
    BYTE iParity;    // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY
    BYTE iStopBits;  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
};

struct TLineOpen {
    const char* iError;   // null: open, with what was asked in force
    bool iSettingsTaken;  // the rate and format asked count as the line's
    DWORD iSystemError;   // GetLastError of the failed step; 0 when unknown
};

class MLine {
public:
    virtual ~MLine() {}

    // Opens what the text names with the settings. A failure may leave the
    // line open (Handle tells), to be closed by Close.
    virtual TLineOpen Open(const char* aDevice, const TLineSettings& aSettings) = 0;
    // The open line's platform handle; INVALID_HANDLE_VALUE when closed.
    virtual HANDLE Handle() const = 0;
    virtual void Close() = 0;

    // As ReadFile and WriteFile with the line's time-outs: bytes, or -1.
    virtual int Read(std::uint8_t* aBuffer, int aCount) = 0;
    virtual int Write(const std::uint8_t* aBytes, int aCount) = 0;
    virtual bool GetTimeouts(COMMTIMEOUTS* aTimeouts) = 0;
    virtual bool SetTimeouts(const COMMTIMEOUTS& aTimeouts) = 0;
    // Drops what was received, never what was written.
    virtual void PurgeReceived() = 0;
    // SETDTR, CLRDTR, SETRTS or CLRRTS.
    virtual void Escape(DWORD aFunction) = 0;
    // MS_CTS_ON and MS_DSR_ON bits; false when the line cannot tell.
    virtual bool ModemStatus(DWORD* aStatus) = 0;
};

// A closed line for the kind of device text; null when none can be made.
MLine* NewLine(TDeviceKind aKind);
MLine* NewCommLine();
MLine* NewNetworkLine();
MLine* NewAdapterLine();

// Why the last open of an adapter's text (usb:...) found no one port to
// open, naming the candidates; empty when it found one.
const std::string& AdapterRefusal();

#endif
