/*
 * Builds a sys tree and a dev tree inside a temporary folder, shaped like those the kernel and
 * udev create, so the port listing can run without hardware. Make must run first: it creates the
 * folder and the fixed skeleton. AddAdapter, AddUart and AddVirtual then add device folders,
 * attribute files and symlinks under sys/devices, link each tty from sys/class/tty and, for
 * adapters, from dev/serial. Errors from file writes and from mkdir are ignored; a failed symlink
 * is only printed.
 */
#include "fake_sysfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Returns false only when the temporary folder cannot be made. Folder creates parents too, so the
// order of this list does not matter.
bool CFakeSysfs::Make() {
    if (!iDir.Make("tarnel-sysfs")) return false;
    for (const char* folder : {"sys", "sys/class", "sys/class/tty", "sys/devices", "sys/bus", "dev", "dev/serial",
                               "dev/serial/by-id", "dev/serial/by-path"}) {
        Folder(iDir.PathOf(folder));
    }
    return true;
}

// A file that cannot be opened is skipped silently. An empty text gives an empty file, which
// AddAdapter uses as the /dev node.
void CFakeSysfs::Write(const std::string& aPath, const std::string& aText) {
    if (std::FILE* file = std::fopen(aPath.c_str(), "wb")) {
        std::fputs(aText.c_str(), file);
        std::fclose(file);
    }
}

// Every folder on the way, as mkdir -p.
void CFakeSysfs::Folder(const std::string& aPath) {
    // The search starts at index 1 so that the leading slash of an absolute path never becomes
    // mkdir(""). For "/t/sys/class" it makes "/t", then "/t/sys", and the last call makes
    // "/t/sys/class". mkdir fails on folders that exist, and that failure is ignored, so calling
    // this twice on the same path is harmless.
    for (std::size_t slash = aPath.find('/', 1); slash != std::string::npos; slash = aPath.find('/', slash + 1)) {
        mkdir(aPath.substr(0, slash).c_str(), 0755);
    }
    mkdir(aPath.c_str(), 0755);
}

// symlink fails when aPath already exists. The error is printed, not returned, so callers that
// replace a link must unlink it first.
void CFakeSysfs::Link(const std::string& aTarget, const std::string& aPath) {
    if (symlink(aTarget.c_str(), aPath.c_str()) != 0) std::perror(aPath.c_str());
}

void CFakeSysfs::AddAdapter(const TFakeAdapter& aAdapter) {
    const std::string tty = aAdapter.iTty;
    const std::string place = aAdapter.iPlace;
    // The bus is the part of the place before the first '-'. For "1-1.2" the bus is "1", the
    // controller "0000:00:14.1", the USB folder ".../usb1/1-1.2" and the interface "1-1.2:1.0".
    const std::string bus = place.substr(0, place.find('-'));
    const std::string controller = "0000:00:14." + bus;
    const std::string usb = Sys() + "/devices/pci0000:00/" + controller + "/usb" + bus + "/" + place;
    const std::string interface = usb + "/" + place + ":1.0";
    const bool acm = std::strcmp(aAdapter.iDriver, "cdc_acm") == 0;
    // A cdc_acm adapter has its tty folder on the interface. Any other driver gets a port device,
    // named after the tty, under the interface.
    const std::string device = acm ? interface : interface + "/" + tty;
    Folder(device + "/tty/" + tty);
    Write(usb + "/idVendor", std::string(aAdapter.iVendor) + "\n");
    Write(usb + "/idProduct", std::string(aAdapter.iProduct) + "\n");
    if (aAdapter.iSerial != nullptr) Write(usb + "/serial", std::string(aAdapter.iSerial) + "\n");
    Write(usb + "/manufacturer", std::string(aAdapter.iManufacturer) + "\n");
    Write(usb + "/product", std::string(aAdapter.iProductName) + "\n");
    Write(interface + "/bInterfaceNumber", "00\n");
    // The driver folder sits under bus/usb for cdc_acm and under bus/usb-serial otherwise, and the
    // device's driver link points to it.
    const std::string driver = Sys() + "/bus/" + (acm ? "usb" : "usb-serial") + "/drivers/" + aAdapter.iDriver;
    Folder(driver);
    Link(driver, device + "/driver");
    Link(device + "/tty/" + tty, Sys() + "/class/tty/" + tty);
    Link(device, device + "/tty/" + tty + "/device");
    Write(Dev() + "/" + tty, "");

    // This is the part of the place after the '-'. For "1-1.5" it is "1.5", which gives
    // "pci-0000:00:14.1-usb-0:1.5:1.0", with "-port0" added only when the adapter is not cdc_acm.
    const std::string usbPath = place.substr(place.find('-') + 1);
    const std::string byPath = "pci-" + controller + "-usb-0:" + usbPath + ":1.0" + (acm ? "" : "-port0");
    // The relative target "../../ttyUSB0", seen from dev/serial/by-path, leads to dev/ttyUSB0.
    Link("../../" + tty, Dev() + "/serial/by-path/" + byPath);
    if (aAdapter.iSerial != nullptr) {
        // Spaces become underscores: "Raspberry Pi" and "Pico" give "Raspberry_Pi_Pico".
        std::string name = std::string(aAdapter.iManufacturer) + "_" + aAdapter.iProductName;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        // Adapters that share a serial number share the name: the link
        // leads to the last one.
        const std::string byId = Dev() + "/serial/by-id/usb-" + name + "_" + aAdapter.iSerial + "-if00" + (acm ? "" : "-port0");
        // Without this unlink, Link would fail on the existing name and the link would keep
        // pointing to the first adapter.
        unlink(byId.c_str());
        Link("../../" + tty, byId);
    }
}

void CFakeSysfs::AddUart(const char* aTty, const char* aType) {
    // The digits after "tty" plus one more character pick the pnp node: "ttyS0" gives "00:00" and
    // "ttyS1" gives "00:01". aTty must have at least four characters, or substr throws.
    const std::string device = Sys() + "/devices/pnp0/00:0" + std::string(aTty).substr(4);
    const std::string tty = device + "/tty/" + aTty;
    Folder(tty);
    Write(tty + "/type", std::string(aType) + "\n");
    Folder(Sys() + "/bus/pnp/drivers/serial");
    Link(Sys() + "/bus/pnp/drivers/serial", device + "/driver");
    Link(device, tty + "/device");
    Link(tty, Sys() + "/class/tty/" + aTty);
}

// A virtual tty gets only its folder and its class link, with no driver and no device link.
void CFakeSysfs::AddVirtual(const char* aTty) {
    const std::string tty = Sys() + "/devices/virtual/tty/" + aTty;
    Folder(tty);
    Link(tty, Sys() + "/class/tty/" + aTty);
}
