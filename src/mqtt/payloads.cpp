/*
 * Builds the topics and JSON payloads a device is published with, and reads back the owner record.
 * DeviceTopics names a device's topics from prefix, node and series. StatePayload and
 * DiscoveryPayload write what consumers read. OwnerPayload writes the record that ownership.cpp
 * decides on, and ParseOwner accepts only text laid out exactly as OwnerPayload writes it, literal
 * by literal.
 */
#include "mqtt/payloads.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "mqtt/names.h"
#include "cli/output.h"
#include "cli/settings.h"

TDeviceTopics DeviceTopics(const std::string& aPrefix, const std::string& aDiscovery, const std::string& aNode,
                           const std::string& aSeries) {
    TDeviceTopics topics;
    // Example: prefix tarnel, discovery homeassistant, node host-1 and series ttyUSB0 give id
    // tarnel_host-1_ttyUSB0, base tarnel/host-1/ttyUSB0 and discovery topic
    // homeassistant/device/tarnel_host-1_ttyUSB0/config.
    topics.iId = "tarnel_" + aNode + "_" + aSeries;
    topics.iBase = aPrefix + "/" + aNode + "/" + aSeries;
    topics.iDiscovery = aDiscovery + "/device/" + topics.iId + "/config";
    return topics;
}

// A device counts as answering if it gave its name or at least one finite reading; NaN or infinite
// values do not count.
bool Answered(const TDeviceReading& aReading) {
    if (aReading.iNameObtained) return true;
    for (int i = 0; i < 3; ++i) {
        if (aReading.iObtained[i] && std::isfinite(aReading.iReadings[i])) return true;
    }
    return false;
}

std::string StatePayload(const TDeviceReading& aReading) {
    // Sets the output globals before formatting and leaves them set after return. Every quantity
    // and the name are written, with KMissingReading or KMissingName in place of what was not
    // obtained.
    gJsonFormat = 1;
    gReadTemperature = gReadHumidity = gReadPressure = gReadName = 1;
    std::string line = "{ ";
    const TQuantity quantities[] = {ETemperature, EHumidity, EPressure};
    for (const TQuantity quantity : quantities) {
        const float reading = aReading.iObtained[quantity] ? aReading.iReadings[quantity] : KMissingReading;
        line += ReadingItem(quantity, reading);
    }
    line += NameItem(aReading.iNameObtained ? aReading.iName.c_str() : KMissingName);
    return line + " }";
}

namespace {

std::string Component(const TDeviceTopics& aTopics, const char* aQuantity, const char* aClass, const char* aUnit,
                      unsigned aInterval) {
    // Example: interval 60 gives expire_after 180, three intervals, with the product computed in
    // unsigned long. value_template picks the quantity's own key from the state payload.
    return std::string("\"") + aQuantity + "\": {\"p\": \"sensor\", \"unique_id\": \"" + aTopics.iId + "_" +
           aQuantity + "\", \"device_class\": \"" + aClass + "\", \"unit_of_measurement\": \"" + aUnit +
           "\", \"state_class\": \"measurement\", \"suggested_display_precision\": 1, " +
           "\"value_template\": \"{{ value_json." + aQuantity + " }}\", \"expire_after\": " +
           std::to_string(static_cast<unsigned long>(aInterval) * 3) + ", \"state_topic\": \"" + aTopics.State() +
           "\", \"availability_topic\": \"" + aTopics.Availability() + "\"}";
}

}  // namespace

std::string DiscoveryPayload(const TDeviceTopics& aTopics, const std::string& aNode, const std::string& aPath,
                             const TDeviceReading* aReading, unsigned aInterval, const char* aVersion) {
    // A path under /dev/ is shown without that part. The path and model pass through JsonText
    // since they can hold any bytes, while node and id are inserted as they are.
    const std::string shown = aPath.compare(0, 5, "/dev/") == 0 ? aPath.substr(5) : aPath;
    std::string model;
    // The model field appears only when the device reported its name.
    if (aReading != nullptr && aReading->iNameObtained) model = ", \"model\": \"" + JsonText(aReading->iName) + "\"";
    return "{\"dev\": {\"identifiers\": [\"" + aTopics.iId + "\"], \"name\": \"tarnel " + aNode + " " +
           JsonText(shown) + "\"" + model + "}, \"o\": {\"name\": \"tarnel\", \"sw_version\": \"" + aVersion +
           "\"}, \"cmps\": {" + Component(aTopics, "temperature", "temperature", "\\u00b0C", aInterval) + ", " +
           Component(aTopics, "humidity", "humidity", "%", aInterval) + ", " +
           Component(aTopics, "pressure", "atmospheric_pressure", "hPa", aInterval) + "}, \"qos\": 1}";
}

std::string OwnerPayload(const TOwnerRecord& aRecord) {
    // Field order and spacing here are exactly what ParseOwner expects. An empty discovery is
    // written as null.
    const std::string discovery = aRecord.iDiscovery.empty() ? "null" : "\"" + aRecord.iDiscovery + "\"";
    return "{\"publisher\": \"tarnel-mqtt\", \"machine\": \"" + aRecord.iMachine + "\", \"discovery\": " +
           discovery + ", \"interval\": " + std::to_string(aRecord.iInterval) +
           ", \"time\": " + std::to_string(aRecord.iTime) + ", \"since\": " + std::to_string(aRecord.iSince) + "}";
}

namespace {

// Takes aText at aAt, moving past it.
bool Literal(const std::string& aText, std::size_t& aAt, const char* aLiteral) {
    const std::size_t size = std::strlen(aLiteral);
    // On a mismatch aAt stays put.
    if (aText.compare(aAt, size, aLiteral) != 0) return false;
    aAt += size;
    return true;
}

// Plain characters up to a quote: what the machine and a prefix may hold.
bool Plain(const std::string& aText, std::size_t& aAt, std::string& aValue) {
    // Stops at the closing quote, not past it, so the next Literal takes the quote. More than 200
    // characters, or any character outside the prefix set, fails.
    const std::size_t end = aText.find('"', aAt);
    if (end == std::string::npos || end - aAt > 200) return false;
    aValue = aText.substr(aAt, end - aAt);
    for (const char c : aValue) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                        c == '.' || c == '-' || c == '/';
        if (!ok) return false;
    }
    aAt = end;
    return true;
}

bool Number(const std::string& aText, std::size_t& aAt, long long aLimit, long long& aValue) {
    long long value = 0;
    const std::size_t start = aAt;
    // Reads digits only, with no sign. A value above aLimit fails at once, which keeps the sum
    // from overflowing.
    while (aAt < aText.size() && aText[aAt] >= '0' && aText[aAt] <= '9') {
        value = value * 10 + (aText[aAt] - '0');
        if (value > aLimit) return false;
        ++aAt;
    }
    aValue = value;
    // At least one and fewer than 19 digits are required; leading zeros pass, so 0060 gives 60.
    return aAt > start && aAt - start < 19;
}

}  // namespace

bool ParseOwner(const std::string& aPayload, TOwnerRecord& aRecord) {
    std::size_t at = 0;
    // Parses into a local record and copies it out only on success, so a failed parse leaves
    // aRecord untouched.
    TOwnerRecord record;
    long long interval = 0;
    if (!Literal(aPayload, at, "{\"publisher\": \"tarnel-mqtt\", \"machine\": \"") ||
        !Plain(aPayload, at, record.iMachine) || !Literal(aPayload, at, "\", \"discovery\": ")) {
        return false;
    }
    // discovery is either null or a non-empty quoted prefix.
    if (!Literal(aPayload, at, "null")) {
        if (!Literal(aPayload, at, "\"") || !Plain(aPayload, at, record.iDiscovery) ||
            record.iDiscovery.empty() || !Literal(aPayload, at, "\"")) {
            return false;
        }
    }
    // interval must be 1 to 999999, the range Seconds allows. time and since take at most 11
    // digits, with since no later than time, and nothing may follow the closing brace.
    if (!Literal(aPayload, at, ", \"interval\": ") || !Number(aPayload, at, 999999, interval) || interval == 0 ||
        !Literal(aPayload, at, ", \"time\": ") || !Number(aPayload, at, 99999999999LL, record.iTime) ||
        !Literal(aPayload, at, ", \"since\": ") || !Number(aPayload, at, 99999999999LL, record.iSince) ||
        record.iSince > record.iTime || !Literal(aPayload, at, "}") || at != aPayload.size()) {
        return false;
    }
    record.iInterval = static_cast<unsigned long>(interval);
    aRecord = record;
    return true;
}
