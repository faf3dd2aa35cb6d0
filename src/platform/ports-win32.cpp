// Serial ports from the device registry that SetupAPI reads: every device
// of the Ports class with a COM name that is present now, read through
// advapi32 loaded at run time, so that the executable imports KERNEL32 and
// msvcrt alone and a run that lists nothing loads nothing.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ports.h"
#include "library-win32.h"

namespace {

typedef LONG(WINAPI* TRegOpenKeyExA)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
typedef LONG(WINAPI* TRegEnumKeyExA)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD, PFILETIME);
typedef LONG(WINAPI* TRegQueryValueExA)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
typedef LONG(WINAPI* TRegCloseKey)(HKEY);

struct TRegistry {
    TRegOpenKeyExA iOpen = nullptr;
    TRegEnumKeyExA iEnum = nullptr;
    TRegQueryValueExA iQuery = nullptr;
    TRegCloseKey iClose = nullptr;
};

bool LoadRegistry(TRegistry* aRegistry) {
    HMODULE library = LoadLibraryA("advapi32.dll");
    return library != nullptr && FindFunction(library, "RegOpenKeyExA", &aRegistry->iOpen) &&
           FindFunction(library, "RegEnumKeyExA", &aRegistry->iEnum) &&
           FindFunction(library, "RegQueryValueExA", &aRegistry->iQuery) &&
           FindFunction(library, "RegCloseKey", &aRegistry->iClose);
}

const char KEnum[] = "SYSTEM\\CurrentControlSet\\Enum";
const char KPortsClass[] = "{4D36E978-E325-11CE-BFC1-08002BE10318}";
const char KComPortInterfaces[] =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{86E0D1E0-8089-11D0-9CE4-08003E301F73}";

std::string Upper(std::string aText) {
    for (char& c : aText) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return aText;
}

std::string Lower(std::string aText) {
    for (char& c : aText) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return aText;
}

class CKey {
public:
    CKey(const TRegistry& aRegistry, HKEY aParent, const std::string& aPath) : iRegistry(aRegistry) {
        if (aParent == nullptr || iRegistry.iOpen(aParent, aPath.c_str(), 0, KEY_READ, &iKey) != ERROR_SUCCESS) {
            iKey = nullptr;
        }
    }
    ~CKey() {
        if (iKey != nullptr) iRegistry.iClose(iKey);
    }
    CKey(const CKey&) = delete;
    CKey& operator=(const CKey&) = delete;
    HKEY Get() const { return iKey; }

    std::vector<std::string> Subkeys() const {
        std::vector<std::string> names;
        for (DWORD i = 0; iKey != nullptr; ++i) {
            char name[256];
            DWORD length = sizeof name;
            if (iRegistry.iEnum(iKey, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(std::string(name, std::min<DWORD>(length, sizeof name - 1)));
        }
        return names;
    }

    // A text value; empty when missing or of another type.
    std::string Text(const char* aName) const {
        if (iKey == nullptr) return std::string();
        char value[1024];
        DWORD type = 0;
        DWORD size = sizeof value;
        if (iRegistry.iQuery(iKey, aName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ) || size > sizeof value) {
            return std::string();
        }
        std::string text(value, size);
        const std::size_t end = text.find('\0');
        if (end != std::string::npos) text.resize(end);
        return text;
    }

    DWORD Number(const char* aName) const {
        DWORD value = 0, type = 0, size = sizeof value;
        if (iKey == nullptr ||
            iRegistry.iQuery(iKey, aName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
            type != REG_DWORD) {
            return 0;
        }
        return value;
    }

private:
    const TRegistry& iRegistry;
    HKEY iKey = nullptr;
};

// The device instances whose COM-port interface is linked: those present.
std::set<std::string> LinkedInstances(const TRegistry& aRegistry) {
    std::set<std::string> linked;
    CKey interfaces(aRegistry, HKEY_LOCAL_MACHINE, KComPortInterfaces);
    for (const std::string& name : interfaces.Subkeys()) {
        CKey control(aRegistry, interfaces.Get(), name + "\\#\\Control");
        if (control.Number("Linked") == 0) continue;
        // ##?#USB#VID_0403&PID_6001#A50285BI#{86e0d1e0-...}
        std::string path = name;
        if (path.compare(0, 4, "##?#") == 0) path.erase(0, 4);
        const std::size_t guid = path.rfind("#{");
        if (guid != std::string::npos) path.resize(guid);
        std::replace(path.begin(), path.end(), '#', '\\');
        linked.insert(Upper(path));
    }
    return linked;
}

// "@oem3.inf,%desc%;USB Serial Port": the text after the last semicolon.
std::string Shown(const std::string& aText) {
    const std::size_t semicolon = aText.rfind(';');
    return aText.empty() || aText[0] != '@' || semicolon == std::string::npos ? aText : aText.substr(semicolon + 1);
}

// VID_0403&PID_6001[&MI_00] (USB) or VID_0403+PID_6001+SERIALA (FTDIBUS).
bool ReadIds(const std::string& aId, char aSeparator, TPortInfo& aPort) {
    const std::string id = Upper(aId);
    if (id.size() < 17 || id.compare(0, 4, "VID_") != 0 || id[8] != aSeparator || id.compare(9, 4, "PID_") != 0) {
        return false;
    }
    aPort.iVendorId = Lower(id.substr(4, 4));
    aPort.iProductId = Lower(id.substr(13, 4));
    return true;
}

unsigned long ComNumber(const std::string& aPort) {
    unsigned long n = 0;
    for (std::size_t i = 3; i < aPort.size() && i < 12; ++i) n = n * 10 + static_cast<unsigned long>(aPort[i] - '0');
    return n;
}

bool IsComName(const std::string& aName) {
    if (aName.size() < 4 || aName.size() > 12 || Upper(aName.substr(0, 3)) != "COM") return false;
    for (std::size_t i = 3; i < aName.size(); ++i) {
        if (aName[i] < '0' || aName[i] > '9') return false;
    }
    return aName[3] != '0';
}

void DescribeUsb(const TRegistry& aRegistry, HKEY aEnum, const std::string& aBus, const std::string& aId,
                 const std::string& aInstance, const CKey& aKey, TPortInfo& aPort) {
    if (aBus == "USB" && ReadIds(aId, '&', aPort)) {
        aPort.iUsb = true;
        // Windows makes up an instance id with "&" for a device without a
        // serial number; an interface of a composite device has its own.
        aPort.iHasSerial = aInstance.find('&') == std::string::npos && Upper(aId).find("&MI_") == std::string::npos;
        if (aPort.iHasSerial) aPort.iSerial = aInstance;
        aPort.iPlace = aKey.Text("LocationInformation");
    } else if (aBus == "FTDIBUS" && ReadIds(aId, '+', aPort)) {
        // The FTDI driver's own bus: its id ends in the serial number and
        // the port's letter.
        aPort.iUsb = true;
        const std::string rest = aId.size() > 18 && aId[17] == '+' ? aId.substr(18) : std::string();
        aPort.iHasSerial = rest.size() > 1;
        if (aPort.iHasSerial) aPort.iSerial = rest.substr(0, rest.size() - 1);
        if (aPort.iHasSerial) {
            CKey usb(aRegistry, aEnum,
                     "USB\\VID_" + Upper(aPort.iVendorId) + "&PID_" + Upper(aPort.iProductId) + "\\" + aPort.iSerial);
            aPort.iPlace = usb.Text("LocationInformation");
        }
    }
    if (aPort.iUsb) {
        aPort.iManufacturer = Shown(aKey.Text("Mfg"));
        aPort.iProduct = Shown(aKey.Text("DeviceDesc"));
    }
}

}  // namespace

bool ListPorts(std::vector<TPortInfo>& aPorts) {
    aPorts.clear();
    TRegistry registry;
    if (!LoadRegistry(&registry)) return false;
    CKey devices(registry, HKEY_LOCAL_MACHINE, KEnum);
    if (devices.Get() == nullptr) return false;
    const std::set<std::string> linked = LinkedInstances(registry);
    for (const std::string& bus : devices.Subkeys()) {
        CKey busKey(registry, devices.Get(), bus);
        for (const std::string& id : busKey.Subkeys()) {
            CKey idKey(registry, busKey.Get(), id);
            for (const std::string& instance : idKey.Subkeys()) {
                CKey key(registry, idKey.Get(), instance);
                if (Upper(key.Text("ClassGUID")) != KPortsClass) continue;
                CKey parameters(registry, key.Get(), "Device Parameters");
                const std::string name = parameters.Text("PortName");
                if (!IsComName(name)) continue;  // a printer port
                // Present: its interface linked, or its Control key, which
                // Windows keeps only while the device is there.
                CKey control(registry, key.Get(), "Control");
                if (linked.count(Upper(bus + "\\" + id + "\\" + instance)) == 0 && control.Get() == nullptr) continue;
                TPortInfo port;
                port.iPort = Upper(name);
                port.iDriver = key.Text("Service");
                DescribeUsb(registry, devices.Get(), Upper(bus), id, instance, key, port);
                aPorts.push_back(port);
            }
        }
    }
    std::sort(aPorts.begin(), aPorts.end(), [](const TPortInfo& aLeft, const TPortInfo& aRight) {
        return ComNumber(aLeft.iPort) < ComNumber(aRight.iPort);
    });
    return true;
}
