// The run's deadline, kept by a thread of its own: whatever the broker's
// library waits in (a name's lookup, a connection that no peer answers),
// the deadline ends the run with the line that says where it stood.
#ifndef TARNEL_MQTT_DEADLINE_H
#define TARNEL_MQTT_DEADLINE_H

#include <string>

// Ends the process with exit status 2 at aEnds (MonotonicSeconds).
bool StartDeadline(double aEnds, unsigned aSeconds, const std::string& aBroker);

// What the run waits for: the broker's first answer, then each message.
void AwaitingBroker();
void AwaitingMessage(const std::string& aTopic);

// A line on standard error, never interleaved with the deadline's.
void Say(const std::string& aLine);

#endif
