// The exchange with the sensor: one command, its reply, one result.
#ifndef TARNEL_QUERY_H
#define TARNEL_QUERY_H

#include <cstddef>
#include <cstdint>

#include "exchange/reading.h"
#include "exchange/results.h"

constexpr std::size_t KCommandSize = 4;  // two letters, a line feed and a terminator

// Sends the command and reads the reply into the buffer, terminated: the
// bytes up to a line feed, 127 bytes, or what came within 1000 ms of the
// command. A reply that ends short of its line feed is settled at once: its
// rest is read, up to its line feed or for another 1000 ms, and when that
// rest holds more than white space the reply was incomplete. Returns the
// number of bytes received (1 to 127), or -1 after a write failure, a read
// failure, no response or an incomplete reply. Text where no reply is due,
// before the command or after the line feed, counts as a line more for
// EndQueries.
int QuerySensor(const char (&aCommand)[KCommandSize], char (&aReply)[KReplySize]);

// Whether the reply QuerySensor last returned filled all 127 bytes and more
// text followed it: a name keeps its first characters, a number is
// incomplete.
extern bool gReplyOverlong;

// A run's exchanges as one. A sequential sensor answers each command with
// one line; a line it sends besides (a status line after its value, debug
// output, a streamed reading) takes the place of a reply, and the reply it
// displaced still comes, so the run ends one line short. That line shows:
// in what has come before the next command, as a second line in the read
// of a reply, or after the last reply. Seen anywhere, every value of the
// run may be another quantity's, and none is obtained; so with a read or a
// command's write that fails after a reply, which may have lost that line.

// Forgets what an earlier run saw; the first exchange follows.
void BeginQueries();

// After a run of one answered exchange, asks the same again, unprinted, to
// measure the sensor's turnaround. Then listens after the last reply for
// the longest sum of two consecutive exchanges' latencies and a margin,
// unless a line more has been seen already. True when the run's values are
// unproven: the sensor sent a line that no command asked for, or a read or
// a command's write failed after a reply.
bool EndQueries();

// What -v says of such a run, once.
const char* UnprovenMessage();

// The reading of one quantity; the missing value when the exchange failed.
float QueryReading(TQuantity aQuantity);

// Fills the name, "UNKNOWN" when the exchange failed. Returns whether the
// sensor answered.
bool QueryName(char (&aName)[KNameSize]);

#endif
