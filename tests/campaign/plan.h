// One seed's sensor: a behaviour for each command, the options that make
// the simulated sensor play it, and what the tool may print for it.
#ifndef TARNEL_CAMPAIGN_PLAN_H
#define TARNEL_CAMPAIGN_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "pools.h"

enum class TBehaviour {
    EPrompt,
    ELate,          // the whole reply late, its line feed within 950 ms
    ESplitInTime,   // the first part at once, the rest within 950 ms
    ESplitLate,     // the first part at once, the rest 1.05 to 1.95 s after the command
    ESilent,
    ENoLineEnd,     // no line feed at all
    EOverlong,      // more than 127 bytes before the line feed
    EPlaceholder,
    ENanInf,
    EHangUp,        // the sensor hangs up on receipt of the command
};

const char* BehaviourName(TBehaviour aBehaviour);

struct TCommandPlan {
    TBehaviour iBehaviour = TBehaviour::EPrompt;
    std::string iBytes;       // what the sensor sends, line end included where there is one
    long iDelayUs = 0;        // before the first byte
    std::size_t iSplitBytes = 0;
    long iSplitUs = 0;        // between the first part's last byte and the rest
    long iLineFeedUs = -1;    // when the line feed is out, after the command; -1 when none comes
    // What the tool may print for the quantity: the value, missing, or
    // either where a time lies within 50 ms of a bound.
    bool iValueAllowed = false;
    bool iMissingAllowed = false;
    std::string iValue;       // plain form
};

struct TPlan {
    std::uint32_t iSeed = 0;
    TCommandPlan iCommands[KQuantityCount];
};

TPlan DrawPlan(std::uint32_t aSeed);

// The simulated sensor's options, without its log and report.
std::vector<std::string> SensorArgs(const TPlan& aPlan);

// What the tool may print for each quantity of a run of -a: after a
// hang-up the port is gone, and every later quantity is missing.
std::vector<TCommandPlan> Expected(const TPlan& aPlan);

// The bound of a run of -a in seconds, without process start: a second for
// each reply the sensor is asked for (none after a hang-up), and a second
// for each reply that ends without its line feed.
double BoundSeconds(const TPlan& aPlan);

// The plan in words, one line a command.
std::string Describe(const TPlan& aPlan);

#endif
