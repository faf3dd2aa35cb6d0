/*
 * Turns the ports the platform lists into the text of --list-ports: a few indented lines per port
 * for people, or one JSON object per line for programs. ListSerialPorts fetches the list and, when
 * asked, probes every port before anything is printed. It then renders each port through
 * PortEntry, which adds the adapter text from AdapterTextFor and picks the JSON or the plain form.
 * ProbePorts returns one result per port in the same order, so names[i] belongs to ports[i].
 */
#include "line/port-listing.h"

#include "cli/console.h"
#include "cli/json.h"
#include "line/adapter-text.h"
#include "line/probe.h"

namespace {

// An empty vector gives "[]"; items are separated by ", " to match the other separators of an
// entry.
void AppendJsonList(std::string& aOut, const std::vector<std::string>& aItems) {
    aOut += "[";
    for (std::size_t i = 0; i < aItems.size(); ++i) {
        if (i > 0) aOut += ", ";
        AppendJsonString(aOut, aItems[i].c_str());
    }
    aOut += "]";
}

// A text the system may not know: null when empty.
void AppendJsonText(std::string& aOut, const std::string& aText) {
    if (aText.empty()) {
        aOut += "null";
    } else {
        AppendJsonString(aOut, aText.c_str());
    }
}

// Keys come in a fixed order, and "usb" is null for a port that is not USB. "name" appears only
// when the ports were probed: an unprobed listing has no such key, and a probed port that gave no
// name has null.
std::string JsonEntry(const TPortInfo& aPort, const std::string& aText, const TProbeResult* aProbe) {
    std::string out = "{\"port\": ";
    AppendJsonString(out, aPort.iPort.c_str());
    out += ", \"device\": ";
    AppendJsonText(out, aText);
    out += ", \"driver\": ";
    AppendJsonText(out, aPort.iDriver);
    out += ", \"by_id\": ";
    AppendJsonList(out, aPort.iById);
    out += ", \"by_path\": ";
    AppendJsonList(out, aPort.iByPath);
    out += ", \"usb\": ";
    if (aPort.iUsb) {
        out += "{\"vendor_id\": ";
        AppendJsonString(out, aPort.iVendorId.c_str());
        out += ", \"product_id\": ";
        AppendJsonString(out, aPort.iProductId.c_str());
        out += ", \"serial\": ";
        // iHasSerial, not emptiness, decides, so a device reporting an empty serial number shows
        // "" rather than null.
        if (aPort.iHasSerial) {
            AppendJsonString(out, aPort.iSerial.c_str());
        } else {
            out += "null";
        }
        out += ", \"manufacturer\": ";
        AppendJsonText(out, aPort.iManufacturer);
        out += ", \"product\": ";
        AppendJsonText(out, aPort.iProduct);
        out += ", \"place\": ";
        AppendJsonText(out, aPort.iPlace);
        out += "}";
    } else {
        out += "null";
    }
    if (aProbe != nullptr) {
        out += ", \"name\": ";
        if (aProbe->iAnswered) {
            AppendJsonString(out, aProbe->iName.c_str());
        } else {
            out += "null";
        }
    }
    out += "}\n";
    return out;
}

// The first line is the port, then two spaces and the adapter text. For example, a non-USB port
// whose only fact is its driver gives one more line, "    driver " plus that driver's name.
std::string PlainEntry(const TPortInfo& aPort, const std::string& aText, const TProbeResult* aProbe) {
    std::string out = aPort.iPort;
    if (!aText.empty()) out += "  " + aText;
    out += "\n";
    std::string about;
    if (aPort.iUsb) {
        about = "USB " + aPort.iVendorId + ":" + aPort.iProductId + ", ";
        about += aPort.iHasSerial ? "serial number " + aPort.iSerial : std::string("no serial number");
        // The space goes in only when both names are present, so a lone manufacturer or product
        // leaves no stray blank.
        const bool both = !aPort.iManufacturer.empty() && !aPort.iProduct.empty();
        const std::string names = aPort.iManufacturer + (both ? " " : "") + aPort.iProduct;
        if (!names.empty()) about += ", " + names;
        if (!aPort.iPlace.empty()) about += ", place " + aPort.iPlace;
    }
    // The comma is added only after USB facts, so a driver alone starts the line.
    if (!aPort.iDriver.empty()) about += (about.empty() ? "" : ", ") + std::string("driver ") + aPort.iDriver;
    if (!about.empty()) out += "    " + about + "\n";
    for (const std::string& link : aPort.iById) out += "    " + link + "\n";
    for (const std::string& link : aPort.iByPath) out += "    " + link + "\n";
    if (aProbe != nullptr) {
        // Three outcomes: a name, a port that was asked but did not answer, or the console, which
        // is never asked.
        const std::string name = aProbe->iAnswered ? aProbe->iName
                                 : aProbe->iAsked  ? std::string("no name obtained")
                                                   : std::string("not asked (the system's console)");
        out += "    sensor: " + name + "\n";
    }
    return out;
}

}  // namespace

std::string PortEntry(const TPortInfo& aPort, const std::vector<TPortInfo>& aPorts, bool aJson,
                      const TProbeResult* aProbe) {
    const std::string text = AdapterTextFor(aPort, aPorts);
    return aJson ? JsonEntry(aPort, text, aProbe) : PlainEntry(aPort, text, aProbe);
}

int ListSerialPorts(bool aJson, bool aProbe) {
    std::vector<TPortInfo> ports;
    if (!ListPorts(ports)) {
        // JSON mode prints nothing here, so a program reading the output sees no text that is not
        // JSON; only the status tells it.
        if (!aJson) OutText("The system lists no serial ports.\n");
        return 2;
    }
    std::vector<TProbeResult> names;
    // names stays empty without probing, and it is indexed only when aProbe is set.
    if (aProbe) names = ProbePorts(ports);
    // An empty list is still exit status 0; only plain mode says so.
    if (ports.empty() && !aJson) OutText("No serial ports.\n");
    for (std::size_t i = 0; i < ports.size(); ++i) {
        OutText(PortEntry(ports[i], ports, aJson, aProbe ? &names[i] : nullptr).c_str());
    }
    return 0;
}
