// The topics and messages that tarnel-mqtt publishes for a device.
#ifndef TARNEL_MQTT_PAYLOADS_H
#define TARNEL_MQTT_PAYLOADS_H

#include <string>

#include "mqtt/devices.h"

// Where one device's messages go.
struct TDeviceTopics {
    std::string iId;         // tarnel_NODE_SERIES
    std::string iBase;       // PREFIX/NODE/SERIES
    std::string iDiscovery;  // DISCOVERY/device/ID/config
    std::string State() const { return iBase + "/state"; }
    std::string Availability() const { return iBase + "/availability"; }
    std::string Owner() const { return iBase + "/owner"; }
};

TDeviceTopics DeviceTopics(const std::string& aPrefix, const std::string& aDiscovery, const std::string& aNode,
                           const std::string& aSeries);

// The tool's JSON line for what was read: null for what was not obtained.
std::string StatePayload(const TDeviceReading& aReading);

// Whether the device is online: it gave a reading or its name.
bool Answered(const TDeviceReading& aReading);

// Home Assistant's discovery message, all the device's sensors in one. The
// sensor's name is the model, left out when it was not read, so that Home
// Assistant keeps the one it has.
std::string DiscoveryPayload(const TDeviceTopics& aTopics, const std::string& aNode, const std::string& aPath,
                             const TDeviceReading* aReading, unsigned aInterval, const char* aVersion);

// The retained record that says who publishes a device's topics: the
// machine, the discovery prefix (empty for none), the interval, the time of
// the run, and since when runs of its configuration have followed each
// other without a gap.
struct TOwnerRecord {
    std::string iMachine;
    std::string iDiscovery;
    unsigned long iInterval = 0;
    long long iTime = 0;
    long long iSince = 0;
};

std::string OwnerPayload(const TOwnerRecord& aRecord);
// False for anything that is not exactly a record of this program's form.
bool ParseOwner(const std::string& aPayload, TOwnerRecord& aRecord);

#endif
