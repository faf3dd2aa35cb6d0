// Bytes as pairs of hexadecimal digits: what the simulated sensor is told to
// send (--reply) and what its log records, and the scripted serial layer's
// replies in the tests.
#ifndef TARNEL_SENSOR_SIM_HEX_H
#define TARNEL_SENSOR_SIM_HEX_H

#include <string>

// Two lower-case digits a byte.
std::string Hex(const std::string& aBytes);

// False for an odd count of digits or anything that is no digit.
bool Unhex(const std::string& aHex, std::string* aBytes);

#endif
