// Serial ports from sysfs: every tty with a device behind it, and for a USB
// adapter the USB device it belongs to; the /dev/serial links udev makes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ports.h"

namespace {

std::vector<std::string> Entries(const std::string& aDir) {
    std::vector<std::string> names;
    DIR* dir = opendir(aDir.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool Exists(const std::string& aPath) {
    struct stat info;
    return stat(aPath.c_str(), &info) == 0;
}

// The first line of a small attribute file, without its line end.
bool ReadAttribute(const std::string& aPath, std::string* aValue) {
    std::FILE* file = std::fopen(aPath.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[512];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    std::string value(buffer, got);
    const std::size_t end = value.find('\n');
    if (end != std::string::npos) value.resize(end);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    *aValue = value;
    return true;
}

std::string LinkTarget(const std::string& aPath) {
    char buffer[4096];
    const ssize_t length = readlink(aPath.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return std::string();
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string BaseName(const std::string& aPath) {
    const std::size_t slash = aPath.find_last_of('/');
    return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

std::string RealPath(const std::string& aPath) {
    char* resolved = realpath(aPath.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string path = resolved;
    std::free(resolved);
    return path;
}

// ttyUSB2 before ttyUSB10: runs of digits compare as numbers.
bool NaturalLess(const std::string& aLeft, const std::string& aRight) {
    std::size_t i = 0, j = 0;
    while (i < aLeft.size() && j < aRight.size()) {
        const bool leftDigit = aLeft[i] >= '0' && aLeft[i] <= '9';
        const bool rightDigit = aRight[j] >= '0' && aRight[j] <= '9';
        if (leftDigit && rightDigit) {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < aLeft.size() && aLeft[iEnd] >= '0' && aLeft[iEnd] <= '9') ++iEnd;
            while (jEnd < aRight.size() && aRight[jEnd] >= '0' && aRight[jEnd] <= '9') ++jEnd;
            std::string a = aLeft.substr(i, iEnd - i), b = aRight.substr(j, jEnd - j);
            a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
            b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
            if (a.size() != b.size()) return a.size() < b.size();
            if (a != b) return a < b;
            i = iEnd;
            j = jEnd;
        } else {
            if (aLeft[i] != aRight[j]) return aLeft[i] < aRight[j];
            ++i;
            ++j;
        }
    }
    return aLeft.size() - i < aRight.size() - j;
}

// The udev links in a folder that lead to the node of that name.
std::vector<std::string> LinksTo(const std::string& aFolder, const std::string& aName) {
    std::vector<std::string> links;
    for (const std::string& entry : Entries(aFolder)) {
        if (BaseName(LinkTarget(aFolder + "/" + entry)) == aName) links.push_back(aFolder + "/" + entry);
    }
    std::sort(links.begin(), links.end());
    return links;
}

// The USB device above a port's device: the first folder up the tree with
// a vendor id, and not above the sysfs root.
void DescribeUsb(const std::string& aSysRoot, const std::string& aDevice, TPortInfo& aPort) {
    std::string dir = aDevice;
    while (dir.size() > aSysRoot.size() && dir.compare(0, aSysRoot.size(), aSysRoot) == 0) {
        std::string vendor;
        if (ReadAttribute(dir + "/idVendor", &vendor)) {
            aPort.iUsb = true;
            aPort.iVendorId = vendor;
            ReadAttribute(dir + "/idProduct", &aPort.iProductId);
            aPort.iHasSerial = ReadAttribute(dir + "/serial", &aPort.iSerial);
            ReadAttribute(dir + "/manufacturer", &aPort.iManufacturer);
            ReadAttribute(dir + "/product", &aPort.iProduct);
            aPort.iPlace = BaseName(dir);
            for (std::string* id : {&aPort.iVendorId, &aPort.iProductId}) {
                for (char& c : *id) {
                    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
                }
            }
            return;
        }
        dir.resize(dir.find_last_of('/'));
    }
}

}  // namespace

bool ListPortsIn(const std::string& aSysRoot, const std::string& aDevRoot, std::vector<TPortInfo>& aPorts) {
    aPorts.clear();
    const std::string sysRoot = RealPath(aSysRoot);
    const std::string ttys = aSysRoot + "/class/tty";
    if (sysRoot.empty() || !Exists(ttys)) return false;
    std::vector<std::string> names = Entries(ttys);
    std::sort(names.begin(), names.end(), NaturalLess);
    // The kernel's consoles, as "tty0 ttyS0".
    std::string consoles;
    ReadAttribute(ttys + "/console/active", &consoles);
    consoles = " " + consoles + " ";
    for (const std::string& name : names) {
        const std::string tty = ttys + "/" + name;
        // Consoles and pseudo-terminals have no device; the 8250 driver's
        // spare ports have one, but no UART behind it.
        const std::string device = RealPath(tty + "/device");
        if (device.empty()) continue;
        std::string uart;
        if (ReadAttribute(tty + "/type", &uart) && uart == "0") continue;

        TPortInfo port;
        port.iPort = aDevRoot + "/" + name;
        port.iConsole = consoles.find(" " + name + " ") != std::string::npos;
        port.iById = LinksTo(aDevRoot + "/serial/by-id", name);
        port.iByPath = LinksTo(aDevRoot + "/serial/by-path", name);
        // Newer kernels put the serial core's own port and controller
        // devices between a UART's tty and the device its driver took.
        std::string driven = device;
        while (BaseName(LinkTarget(driven + "/subsystem")) == "serial-base" && driven.size() > sysRoot.size()) {
            driven.resize(driven.find_last_of('/'));
        }
        port.iDriver = BaseName(LinkTarget(driven + "/driver"));
        DescribeUsb(sysRoot, device, port);
        aPorts.push_back(port);
    }
    return true;
}

bool ListPorts(std::vector<TPortInfo>& aPorts) { return ListPortsIn("/sys", "/dev", aPorts); }
