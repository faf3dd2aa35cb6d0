// Device texts that name a USB adapter by what stays the same when ports
// are renumbered, the same on every platform:
//   usb:serial=SERIAL   its serial number (in any case)
//   usb:id=VVVV:PPPP    its vendor and product ids, where one such is present
//   usb:place=PLACE     its socket on the bus, as the listing shows it
// A text names a port only when exactly one present port matches it.
#ifndef TARNEL_LINE_ADAPTER_TEXT_H
#define TARNEL_LINE_ADAPTER_TEXT_H

#include <string>
#include <vector>

#include "platform/ports.h"

// The one present port the text names: true with its name (/dev/ttyUSB0,
// COM12), or false with a line that says why and names the candidates.
bool ResolveAdapter(const char* aText, const std::vector<TPortInfo>& aPorts, std::string* aPort,
                    std::string* aRefusal);

// The text that names this port's adapter among the ports present: its
// serial number, else its ids, else its place, whichever alone is unique;
// empty when none is (not a USB adapter, or one port of several of one).
std::string AdapterTextFor(const TPortInfo& aPort, const std::vector<TPortInfo>& aPorts);

#endif
