// The listing of the machine's serial ports (--list-ports): for people, a
// few lines a port; for programs, one JSON object a line.
#ifndef TARNEL_LINE_PORT_LISTING_H
#define TARNEL_LINE_PORT_LISTING_H

#include <string>
#include <vector>

#include "platform/ports.h"

// What asking a port for its sensor's name found.
struct TProbeResult {
    bool iAsked = false;     // not the console
    bool iAnswered = false;  // a name was obtained
    std::string iName;
};

// One port's entry; aProbe null when the ports were not asked.
std::string PortEntry(const TPortInfo& aPort, const std::vector<TPortInfo>& aPorts, bool aJson,
                      const TProbeResult* aProbe);

// Lists the ports present on standard output; with aProbe, asks each for its
// sensor's name first. The exit status: 0 listed, 2 the system gave no list.
int ListSerialPorts(bool aJson, bool aProbe);

#endif
