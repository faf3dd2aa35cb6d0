/*
 * Turns tarnel-mqtt's command line into TMqttOptions and a mosquitto_pub-style options file into
 * TBrokerOptions. ParseMqttOptions reads the flags with getopt and takes every remaining argument
 * as a device text. It then checks the prefixes, interval, deadline and node in that order,
 * stopping at the first bad one. DefaultBrokerOptionsPath picks the file mosquitto_pub would read,
 * and ReadBrokerOptions applies it line by line, so a later line overrides an earlier one and a -L
 * URL sets host, port and credentials at once. Both parsers share the small validators at the top.
 */
#include "mqtt/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// A whole number of seconds, without a leading zero: six digits at most.
bool Seconds(const char* aText, unsigned& aValue) {
    // Length is checked first, so at most six digits are summed and the value stays below one
    // million. A leading 0 rejects both 0 itself and forms like 060.
    const std::size_t size = std::strlen(aText);
    if (size == 0 || size > 6 || aText[0] == '0') return false;
    unsigned value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (aText[i] < '0' || aText[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(aText[i] - '0');
    }
    // aValue is written only on success, so a rejected text leaves the caller's value as it was.
    aValue = value;
    return true;
}

// Topics stand in JSON texts and must hold no wildcard.
bool PrefixOk(const std::string& aPrefix) {
    // Rejects an empty prefix and any empty topic level: a leading or trailing slash, or two
    // slashes in a row. The allowed characters leave out MQTT's + and # wildcards and anything a
    // JSON string would need escaped.
    if (aPrefix.empty() || aPrefix.front() == '/' || aPrefix.back() == '/') return false;
    if (aPrefix.find("//") != std::string::npos) return false;
    for (const char c : aPrefix) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                        c == '.' || c == '-' || c == '/';
        if (!ok) return false;
    }
    return true;
}

// Drops one trailing slash only: "a//" becomes "a/", which PrefixOk still rejects.
std::string StripSlash(std::string aText) {
    if (!aText.empty() && aText.back() == '/') aText.pop_back();
    return aText;
}

bool NodeOk(const std::string& aNode) {
    if (aNode.empty() || aNode.size() > 32) return false;
    for (const char c : aNode) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Five digits at most keeps the sum small before the range check. Leading zeros pass, so 00080
// gives 80, while 0 and 65536 fail.
bool Port(const std::string& aText, int& aPort) {
    if (aText.empty() || aText.size() > 5) return false;
    long value = 0;
    for (const char c : aText) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    aPort = static_cast<int>(value);
    return true;
}

// mqtt://[user[:password]@]host[:port][/topic], or mqtts://.
bool Url(const std::string& aUrl, TBrokerOptions& aBroker) {
    std::string rest;
    bool tls = false;
    if (aUrl.compare(0, 7, "mqtt://") == 0) {
        rest = aUrl.substr(7);
    } else if (aUrl.compare(0, 8, "mqtts://") == 0) {
        rest = aUrl.substr(8);
        tls = true;
    } else {
        return false;
    }
    // The topic path after the first slash is dropped; only the authority part is read.
    rest = rest.substr(0, rest.find('/'));
    // The last @ splits off the credentials, so a password may hold @. The first colon inside them
    // ends the user, so a password may hold : but a user may not.
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        const std::size_t colon = credentials.find(':');
        aBroker.iUser = credentials.substr(0, colon);
        if (colon != std::string::npos) {
            aBroker.iPassword = credentials.substr(colon + 1);
            aBroker.iHasPassword = true;
        }
        rest = rest.substr(at + 1);
    }
    // The port follows the last colon; without one the host is the whole rest and iPort stays as
    // it was.
    const std::size_t colon = rest.rfind(':');
    aBroker.iHost = rest.substr(0, colon);
    if (colon != std::string::npos && !Port(rest.substr(colon + 1), aBroker.iPort)) return false;
    // A TLS URL with no CA file or path set so far falls back on the system's certificates, which
    // makes Tls() true. A --cafile on a later line does not clear iUseOsCerts.
    if (tls && aBroker.iCaFile.empty() && aBroker.iCaPath.empty()) aBroker.iUseOsCerts = true;
    return !aBroker.iHost.empty();
}

}  // namespace

// Returns false with an empty aError for an unknown flag, a flag missing its argument, or no
// device at all, so the caller shows KMqttUsage alone.
bool ParseMqttOptions(int aArgCnt, char** aArgList, TMqttOptions& aOptions, std::string& aError) {
    // The interval default is kept as text so it passes through the same Seconds check as a given
    // -i.
    const char* interval = "60";
    const char* deadline = nullptr;
    int option;
    // Silences getopt's own messages, so errors surface only through aError. The leading + in the
    // option string stops option parsing at the first device, so anything after it, even text
    // starting with -, is taken as a device.
    opterr = 0;
    while ((option = getopt(aArgCnt, aArgList, "+c:n:t:H:i:T:Dr")) != -1) {
        switch (option) {
            case 'D': aOptions.iDiscovery = false; break;
            case 'r': aOptions.iRemove = true; break;
            case 'c': aOptions.iOptionsFile = optarg; break;
            case 'n': aOptions.iNode = optarg; break;
            case 't': aOptions.iPrefix = optarg; break;
            case 'H': aOptions.iDiscoveryPrefix = optarg; break;
            case 'i': interval = optarg; break;
            case 'T': deadline = optarg; break;
            default: aError.clear(); return false;
        }
    }
    // Devices keep the order given; duplicates are not removed here.
    for (int i = optind; i < aArgCnt; ++i) aOptions.iDevices.emplace_back(aArgList[i]);
    if (aOptions.iDevices.empty()) {
        aError.clear();
        return false;
    }
    // Each prefix loses one trailing slash before the check, so tarnel/ is accepted as tarnel.
    for (std::string* prefix : {&aOptions.iPrefix, &aOptions.iDiscoveryPrefix}) {
        *prefix = StripSlash(*prefix);
        if (!PrefixOk(*prefix)) {
            aError = *prefix + ": a topic prefix takes letters, digits and _ . - / only";
            return false;
        }
    }
    if (!Seconds(interval, aOptions.iInterval)) {
        aError = std::string(interval) + ": the interval is a whole number of seconds";
        return false;
    }
    // The run ends a sixth of the interval before the next one starts.
    if (deadline == nullptr) {
        // Example: -i 60 gives a deadline of 50, while -i 1 gives 0, which is raised to 1. The
        // interval is below one million, so the product stays within unsigned.
        aOptions.iDeadline = aOptions.iInterval * 5 / 6;
        if (aOptions.iDeadline == 0) aOptions.iDeadline = 1;
    } else if (!Seconds(deadline, aOptions.iDeadline)) {
        aError = std::string(deadline) + ": the deadline is a whole number of seconds";
        return false;
    }
    // An empty node is left empty here and passes.
    if (!aOptions.iNode.empty() && !NodeOk(aOptions.iNode)) {
        aError = aOptions.iNode + ": a node takes letters, digits and - only, 32 at most";
        return false;
    }
    return true;
}

// XDG_CONFIG_HOME wins when it is set and non-empty, then HOME/.config. With neither, the result
// is an empty path.
std::string DefaultBrokerOptionsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] != '\0') return std::string(config) + "/mosquitto_pub";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/mosquitto_pub";
    return std::string();
}

// Settings are written into aBroker as each line is read, so on failure aBroker already holds what
// the lines before the bad one set.
bool ReadBrokerOptions(const std::string& aPath, TBrokerOptions& aBroker, std::string& aError) {
    std::ifstream file(aPath);
    if (!file) {
        aError = "cannot read " + aPath;
        return false;
    }
    // mosquitto_pub's own options that change nothing here, with or without
    // a value: what a file shared with mosquitto_pub may hold.
    const char* const ignoredFlags[] = {"-d", "--debug", "--quiet", "-r", "--retain", "--nodelay", "-c",
                                        "--disable-clean-session", "--repeat-delay", nullptr};
    const char* const ignoredValues[] = {"-q", "--qos", "-I", "--id-prefix", "-A", "--will-topic",
                                         "--will-payload", "--will-qos", "--will-retain", "--proxy",
                                         "--repeat", "--ciphers", "--tls-alpn", "--tls-engine",
                                         "--keyform", "--tls-engine-kpass-sha1", "-D", "--property",
                                         "--unix", "--psk", "--psk-identity", nullptr};
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // A file written with CRLF endings loses the carriage return before parsing.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        // Blank lines and lines whose first non-blank is # are skipped. A # later in a line is
        // part of the value.
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        // The name runs to the first space or tab. The value starts at the next non-blank and
        // keeps the rest of the line, inner blanks included.
        const std::size_t blank = line.find_first_of(" \t");
        const std::string name = line.substr(0, blank);
        std::string value;
        if (blank != std::string::npos) {
            const std::size_t from = line.find_first_not_of(" \t", blank);
            if (from != std::string::npos) value = line.substr(from);
        }
        // The value as mosquitto_pub's own file takes it: the rest of the line.
        const std::string where = aPath + ", line " + std::to_string(number) + ": ";
        // Every option is taken to need a value unless its branch says otherwise. The check waits
        // until after the branch, so a value-less -p, -k or -V fails with its own message first.
        bool needsValue = true;
        if (name == "-h" || name == "--host") {
            aBroker.iHost = value;
        } else if (name == "-p" || name == "--port") {
            if (!Port(value, aBroker.iPort)) {
                aError = where + value + ": no port";
                return false;
            }
        } else if (name == "-u" || name == "--username") {
            aBroker.iUser = value;
        } else if (name == "-P" || name == "--pw") {
            aBroker.iPassword = value;
            aBroker.iHasPassword = true;
        } else if (name == "--cafile") {
            aBroker.iCaFile = value;
        } else if (name == "--capath") {
            aBroker.iCaPath = value;
        } else if (name == "--cert") {
            aBroker.iCertFile = value;
        } else if (name == "--key") {
            aBroker.iKeyFile = value;
        } else if (name == "--tls-version") {
            aBroker.iTlsVersion = value;
        } else if (name == "--tls-use-os-certs") {
            aBroker.iUseOsCerts = true;
            needsValue = false;
        } else if (name == "--insecure") {
            aBroker.iInsecure = true;
            needsValue = false;
        } else if (name == "-i" || name == "--id") {
            aBroker.iClientId = value;
        } else if (name == "--bind-address") {
            aBroker.iBindAddress = value;
        } else if (name == "-k" || name == "--keepalive") {
            unsigned seconds = 0;
            // Example: 4 is refused as below 5, 070 for its leading zero, and 300 gives 300.
            if (!Seconds(value.c_str(), seconds) || seconds < 5 || seconds > 65535) {
                aError = where + value + ": a keep-alive of 5 to 65535 seconds";
                return false;
            }
            aBroker.iKeepAlive = static_cast<int>(seconds);
        } else if (name == "-V" || name == "--protocol-version") {
            // The protocol is stored as its MQTT protocol level: 5, 4 for 3.1.1 and 3 for 3.1.
            if (value == "mqttv5" || value == "5") {
                aBroker.iProtocol = 5;
            } else if (value == "mqttv311" || value == "311") {
                aBroker.iProtocol = 4;
            } else if (value == "mqttv31" || value == "31") {
                aBroker.iProtocol = 3;
            } else {
                aError = where + value + ": no MQTT version (mqttv5, mqttv311 or mqttv31)";
                return false;
            }
        } else if (name == "-L" || name == "--url") {
            // A URL line overrides the host, port, user and password set by earlier lines, and
            // later lines can override it in turn.
            if (!Url(value, aBroker)) {
                aError = where + value + ": no mqtt:// or mqtts:// URL";
                return false;
            }
        } else {
            bool known = false;
            // Both lists end with nullptr. A name found in either is accepted and its value, if
            // any, ignored.
            for (const char* const* flag = ignoredFlags; *flag != nullptr; ++flag) {
                if (name == *flag) known = true;
            }
            for (const char* const* option = ignoredValues; *option != nullptr; ++option) {
                if (name == *option) known = true;
            }
            if (!known) {
                aError = where + name + ": not an option of the broker's connection";
                return false;
            }
            // An ignored option may come with or without a value, so no value check applies.
            needsValue = false;
        }
        if (needsValue && value.empty()) {
            aError = where + name + " without its value";
            return false;
        }
    }
    // getline stops at end of file as well as on error; bad() tells a real read error apart from
    // the normal end.
    if (file.bad()) {
        aError = "cannot read " + aPath;
        return false;
    }
    return true;
}
