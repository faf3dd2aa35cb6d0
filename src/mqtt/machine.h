// This machine among all that publish to the broker.
#ifndef TARNEL_MQTT_MACHINE_H
#define TARNEL_MQTT_MACHINE_H

#include <string>

// The machine id of /etc/machine-id or /var/lib/dbus/machine-id: 32
// hexadecimal digits, empty when there is none.
std::string MachineId();

// The node that the machine id gives: twelve hexadecimal digits of a hash
// of it, which tell nothing of the id and stay the same at every run.
std::string NodeOfMachine(const std::string& aMachineId);

// What the ownership records name the machine by: another hash of the id,
// so that a record shows neither the id nor the node; empty without an id.
std::string MachineMark(const std::string& aMachineId);

// The SHA-256 of the bytes, in lower-case hexadecimal.
std::string Sha256Hex(const std::string& aBytes);

#endif
