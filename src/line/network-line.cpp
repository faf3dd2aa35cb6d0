// A serial port on another machine (rfc2217://, socket://), over the
// network line of netline.h.
#include <new>

#include "line/line.h"
#include "line/netline.h"

namespace {

class CNetworkLine : public MLine {
public:
    CNetworkLine() { iNet.iSocket = KNoSocket; }
    TLineOpen Open(const char* aDevice, const TLineSettings& aSettings) override;
    // The connection's socket stands for the line.
    HANDLE Handle() const override {
        return iNet.iSocket == KNoSocket ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(iNet.iSocket);
    }
    void Close() override { NetClose(iNet); }
    int Read(std::uint8_t* aBuffer, int aCount) override { return NetRead(iNet, aBuffer, aCount); }
    int Write(const std::uint8_t* aBytes, int aCount) override { return NetWrite(iNet, aBytes, aCount); }
    bool GetTimeouts(COMMTIMEOUTS* aTimeouts) override {
        *aTimeouts = iNet.iTimeouts;
        return true;
    }
    bool SetTimeouts(const COMMTIMEOUTS& aTimeouts) override {
        NetSetTimeouts(iNet, aTimeouts);
        return true;
    }
    void PurgeReceived() override { NetPurgeReceived(iNet); }
    void Escape(DWORD aFunction) override { NetEscape(iNet, aFunction); }
    bool ModemStatus(DWORD* aStatus) override { return NetModemStatus(iNet, aStatus); }

private:
    TNetLine iNet{};
};

// Rate and format come from the settings text as for a port; a name the
// text lacks leaves the server's setting as it is. A server that is not
// there fails as a missing port; one that puts other settings in force
// than asked fails as a port that refuses them, and stays open.
TLineOpen CNetworkLine::Open(const char* aDevice, const TLineSettings& aSettings) {
    TNetSettings settings = {0, 0, 0, 0};
    if (aSettings.iRateAsked) settings.iBaudRate = aSettings.iBaudRate;
    if (aSettings.iFormatAsked) {
        settings.iDataBits = aSettings.iDataBits;
        settings.iParity = static_cast<std::uint8_t>(aSettings.iParity + 1);
        settings.iStopBits = static_cast<std::uint8_t>(aSettings.iStopBits + 1);
    }
    const TNetOpen opened = NetOpen(iNet, aDevice, settings);
    if (opened == ENetNoPort) return TLineOpen{"Error: Open Port", true, GetLastError()};
    if (opened == ENetRefused) return TLineOpen{"Error: Set DCB", true, GetLastError()};
    // The read and write bounds of a port's open.
    NetSetTimeouts(iNet, COMMTIMEOUTS{1, 0, 1, 10, 100});
    return TLineOpen{nullptr, true, 0};
}

}  // namespace

MLine* NewNetworkLine() { return new (std::nothrow) CNetworkLine; }
