// tarnel-mqtt's command line, and the broker's options file in the form of
// mosquitto_pub's own.
#ifndef TARNEL_MQTT_OPTIONS_H
#define TARNEL_MQTT_OPTIONS_H

#include <string>
#include <vector>

struct TMqttOptions {
    bool iDiscovery = true;  // off with -D
    bool iRemove = false;    // -r
    std::string iOptionsFile;  // -c, empty for mosquitto_pub's own
    std::string iNode;         // -n, empty for the machine id's
    std::string iPrefix = "tarnel";
    std::string iDiscoveryPrefix = "homeassistant";
    unsigned iInterval = 60;
    unsigned iDeadline = 0;  // seconds, set from the interval when not given
    std::vector<std::string> iDevices;  // the texts as given
};

// False with the line to say (empty for the usage line alone).
bool ParseMqttOptions(int aArgCnt, char** aArgList, TMqttOptions& aOptions, std::string& aError);

constexpr char KMqttUsage[] =
    "usage: tarnel-mqtt [-D] [-r] [-c FILE] [-n NODE] [-t PREFIX] [-H PREFIX] [-i SECONDS] [-T SECONDS] DEVICE...";

// The broker as the options file names it.
struct TBrokerOptions {
    std::string iHost = "localhost";
    int iPort = 0;  // 0: 1883, or 8883 with TLS
    std::string iUser;
    std::string iPassword;
    bool iHasPassword = false;
    std::string iCaFile;
    std::string iCaPath;
    std::string iCertFile;
    std::string iKeyFile;
    std::string iTlsVersion;
    bool iUseOsCerts = false;
    bool iInsecure = false;
    int iProtocol = 0;  // 0: MQTT 5, then 3.1.1; else 5, 4 (3.1.1) or 3 (3.1)
    int iKeepAlive = 60;
    std::string iClientId;
    std::string iBindAddress;
    bool Tls() const {
        return !iCaFile.empty() || !iCaPath.empty() || iUseOsCerts;
    }
    int Port() const { return iPort != 0 ? iPort : (Tls() ? 8883 : 1883); }
};

// Reads the options file; false with the line to say.
bool ReadBrokerOptions(const std::string& aPath, TBrokerOptions& aBroker, std::string& aError);

// The options file that mosquitto_pub would read itself, empty for none.
std::string DefaultBrokerOptionsPath();

#endif
