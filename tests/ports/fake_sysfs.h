// A sysfs tree and a /dev tree in a test's folder, laid out as the kernel
// and udev lay them out for USB serial adapters and a UART.
#ifndef TARNEL_TESTS_FAKE_SYSFS_H
#define TARNEL_TESTS_FAKE_SYSFS_H

#include <string>

#include "temp_dir.h"

struct TFakeAdapter {
    const char* iTty;           // ttyUSB0, ttyACM0
    const char* iPlace;         // 1-1.2: the USB device's folder
    const char* iVendor;        // as sysfs writes it: 0403
    const char* iProduct;
    const char* iSerial;        // null: the device has none
    const char* iManufacturer;
    const char* iProductName;
    const char* iDriver;        // ftdi_sio, cdc_acm
};

class CFakeSysfs {
public:
    bool Make();
    std::string Sys() const { return iDir.PathOf("sys"); }
    std::string Dev() const { return iDir.PathOf("dev"); }

    // A USB adapter's tty: usb-serial adapters have a port device under the
    // interface, CDC-ACM ones their tty on the interface itself; udev's
    // by-id link only for adapters with a serial number, as udev names it.
    void AddAdapter(const TFakeAdapter& aAdapter);
    // A UART's tty; type 0 is a spare port of the 8250 driver.
    void AddUart(const char* aTty, const char* aType);
    // A tty without a device (a console).
    void AddVirtual(const char* aTty);
    // The kernel's consoles ("tty1 ttyS0"), after AddVirtual("console").
    void SetConsoles(const char* aNames) { Write(Sys() + "/class/tty/console/active", std::string(aNames) + "\n"); }

private:
    void Write(const std::string& aPath, const std::string& aText);
    void Folder(const std::string& aPath);
    void Link(const std::string& aTarget, const std::string& aPath);

    CTempDir iDir;
};

#endif
