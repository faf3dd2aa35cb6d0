// The machine's serial ports and the adapters behind them, as the system
// describes them. Reading only: nothing here opens a port.
#ifndef TARNEL_PLATFORM_PORTS_H
#define TARNEL_PLATFORM_PORTS_H

#include <string>
#include <vector>

struct TPortInfo {
    std::string iPort;                 // what opens it: /dev/ttyUSB0, COM12
    std::vector<std::string> iById;    // Linux: its /dev/serial/by-id names
    std::vector<std::string> iByPath;  // Linux: its /dev/serial/by-path names
    std::string iDriver;               // empty when not known
    bool iConsole = false;             // the system's console: never probed
    bool iUsb = false;                 // the fields below only for USB
    std::string iVendorId;             // four hex digits, lower case
    std::string iProductId;
    bool iHasSerial = false;
    std::string iSerial;
    std::string iManufacturer;         // empty when not known
    std::string iProduct;
    std::string iPlace;                // the socket: 1-1.2, Port_#0002.Hub_#0004
};

// The ports present now, in the order of their names; false when the system
// could not be asked at all.
bool ListPorts(std::vector<TPortInfo>& aPorts);

#ifndef _WIN32
// The same from a sysfs tree and a /dev tree at other places.
bool ListPortsIn(const std::string& aSysRoot, const std::string& aDevRoot, std::vector<TPortInfo>& aPorts);
#endif

#endif
