// A USB adapter named by what stays the same (usb:serial=...): the port it
// has now, found when the line opens and then opened as any port, with its
// locks and busy-port rules.
#include <new>
#include <string>
#include <vector>

#include "line/adapter-text.h"
#include "line/line.h"
#include "platform/ports.h"

namespace {

std::string gRefusal;

class CAdapterLine : public MLine {
public:
    ~CAdapterLine() override { delete iPort; }
    TLineOpen Open(const char* aDevice, const TLineSettings& aSettings) override;
    HANDLE Handle() const override { return iPort != nullptr ? iPort->Handle() : INVALID_HANDLE_VALUE; }
    void Close() override {
        if (iPort != nullptr) iPort->Close();
    }
    int Read(std::uint8_t* aBuffer, int aCount) override { return iPort->Read(aBuffer, aCount); }
    int Write(const std::uint8_t* aBytes, int aCount) override { return iPort->Write(aBytes, aCount); }
    bool GetTimeouts(COMMTIMEOUTS* aTimeouts) override { return iPort->GetTimeouts(aTimeouts); }
    bool SetTimeouts(const COMMTIMEOUTS& aTimeouts) override { return iPort->SetTimeouts(aTimeouts); }
    void PurgeReceived() override { iPort->PurgeReceived(); }
    void Escape(DWORD aFunction) override { iPort->Escape(aFunction); }
    bool ModemStatus(DWORD* aStatus) override { return iPort->ModemStatus(aStatus); }

private:
    MLine* iPort = nullptr;  // the port's own line, once one port is found
};

// No port, or more than one, is a port that is not there: nothing is opened.
TLineOpen CAdapterLine::Open(const char* aDevice, const TLineSettings& aSettings) {
    gRefusal.clear();
    std::vector<TPortInfo> ports;
    std::string port;
    if (!ListPorts(ports)) {
        gRefusal = "the system lists no serial ports";
        return TLineOpen{"Error: Open Port", false, ERROR_FILE_NOT_FOUND};
    }
    if (!ResolveAdapter(aDevice, ports, &port, &gRefusal)) return TLineOpen{"Error: Open Port", false, ERROR_FILE_NOT_FOUND};
    iPort = NewCommLine();
    if (iPort == nullptr) return TLineOpen{"Error: Open Port", false, ERROR_NOT_ENOUGH_MEMORY};
    // COM10 and above open only by their device-namespace name.
    if (port.compare(0, 3, "COM") == 0) port = "\\\\.\\" + port;
    return iPort->Open(port.c_str(), aSettings);
}

}  // namespace

MLine* NewAdapterLine() { return new (std::nothrow) CAdapterLine; }

const std::string& AdapterRefusal() { return gRefusal; }
