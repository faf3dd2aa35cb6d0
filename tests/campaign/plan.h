// One seed's sensor: what it sends for each command as timed chunks of
// bytes, what it sends unasked, the script that makes the simulated sensor
// play it, and what the tool may print for it.
#ifndef TARNEL_CAMPAIGN_PLAN_H
#define TARNEL_CAMPAIGN_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "pools.h"

// What kind of sensor a seed draws.
enum class TSensorKind {
    EReplies,       // each command's reply and nothing else: every time is judged
    EStrays,        // replies with lines around them, unasked lines, replies past the second
    EUndetectable,  // lines where commands get none: a stream, a silent command, a hang-up among strays
};

const char* SensorKindName(TSensorKind aKind);

// One run of the tool: its options after -d PORT as typed, and what they
// select and print.
struct TRunOptions {
    std::vector<std::string> iArgs = {"-a"};
    bool iSelected[KQuantityCount] = {true, true, true, true};  // in the order of -a
    bool iJson = false;
    bool iVerbose = false;
};

// What the options select, as the manual says: each selecting option
// replaces the selection before it, except that -h and -p keep a selected
// name; without one, the pressure alone. Short options may be grouped.
TRunOptions Selection(const std::vector<std::string>& aArgs);

// The options as the tool is given them, for reports.
std::string OptionsText(const TRunOptions& aRun);

// Bytes sent this long after the sensor took the command, or, unasked,
// after the first command arrived.
struct TChunk {
    long iOffsetUs = 0;
    std::string iBytes;
};

struct TCommandPlan {
    std::string iHow;                // how the reply was drawn, in words
    std::vector<TChunk> iChunks;     // everything sent for the command, strays included, in time order
    std::size_t iReplyChunk = 0;     // the first of iChunks that is the reply's
    std::string iReply;              // the reply's bytes; empty when silent
    bool iReplyObtained = false;     // what the reply prints when read whole
    std::string iReplyValue;
    bool iSilent = false;
    long iHangupUs = -1;             // the sensor hangs up this long after taking the command
    bool iMaySettle = false;         // the tool may read on for a second past the first
    // What the tool may print for the quantity: the reply's value, missing,
    // or either.
    bool iValueAllowed = false;
    bool iMissingAllowed = false;
    std::string iValue;              // plain form
};

struct TPlan {
    std::uint32_t iSeed = 0;
    // Of this run: a command left unanswered among strays makes a run
    // undetectable only where the run asks it.
    TSensorKind iKind = TSensorKind::EReplies;
    int iUnanswered = -1;            // the command left unanswered among strays
    std::string iVariant;            // of the sensor, in words, where it is one of a kind
    TRunOptions iRun;
    // The second of two runs back to back on one sensor, which may still
    // send what the first asked for.
    bool iFollows = false;
    // Whether the sensor may still send what an earlier run asked for.
    bool iLeftovers = false;
    bool iEarlierSelected[KQuantityCount] = {false, false, false, false};  // by the run before, if any
    // Whether the lines that may reach the tool before the sensor's first
    // reply to this run are as many as the run's exchanges: each is then
    // taken as a reply, as a prompt sensor's would be, and the reply that
    // shows them comes after the listening. Wrong values are counted apart.
    bool iLinesFirst = false;
    int iLatencyMs = 0;              // the USB adapter's latency timer; 0: none
    // Whether the sensor takes its own time for each command, prompt for
    // some and slow for others, instead of about the same for all.
    bool iUneven = false;
    TCommandPlan iCommands[KQuantityCount];
    std::vector<TChunk> iUnasked;
    // Whether the sensor sent only its replies, each read whole within its
    // exchange whatever the 50 ms around each bound: then every quantity's
    // outcome is fixed, or open only where a time lies near a bound.
    // Otherwise any value may be missing, but none may be another line's.
    bool iExact = true;
    // Every line sent that is no command's reply, to name a wrong value's origin.
    std::vector<std::string> iOtherLines;
};

// A seed's sensor and its run, or its two runs back to back, each with
// its own options and what it may print.
std::vector<TPlan> DrawRuns(std::uint32_t aSeed);
TPlan DrawPlan(std::uint32_t aSeed);

// What the tool may print for each command that a plan's run asks, once its
// chunks, replies and kind are set: each outcome fixed by the times where
// the sensor sends its replies alone, else its reply's value or missing.
void Expectations(TPlan& aPlan);

// The name of the runs that iLinesFirst marks, for reports.
extern const char* const KLinesFirstName;

// How many exchanges the run makes: a lone quantity is asked twice.
int ExchangeCount(const TRunOptions& aRun);

// The lines whose line feed may reach the tool before the sensor starts
// its reply to the run's first command, 50 ms of scheduling allowed: its
// own lines before the reply and lines unasked; for a run after one that
// left lines behind, everything that run asked for and every line unasked,
// since when they come is not fixed. 0 where the command gets no reply.
int LinesBeforeFirstReply(const TPlan& aPlan);

// Whether the lines before the first reply fill every exchange, once the
// run before has run: of what it asked for and of the lines unasked,
// aLinesOut had gone out before it stopped reading, and only the rest may
// reach this run. Tighter than iLinesFirst, which cannot know when the run
// before ended.
bool LinesFirstAfter(const TPlan& aPlan, int aLinesOut);

// What the tool's exchange may make of a reply sent in these chunks after
// the command, by its documented rules, at any time within 50 ms of each
// of its bounds and with or without the adapter's hold.
struct TExchangeOutcome {
    bool iWhole = false;    // read whole: the reply's value, or its missing reading
    bool iMissing = false;  // no response, cut, or the line hung up first
    bool iSpill = false;    // bytes of it come after the exchange, into the next one
    bool iSettled = false;  // read on past the second
};
TExchangeOutcome ExchangeOutcomes(const std::vector<TChunk>& aChunks, int aLatencyMs, long aHangupUs);

// The simulated sensor's script (sensor-sim --script) and its other options,
// without its log.
std::string Script(const TPlan& aPlan);
std::vector<std::string> SensorArgs(const TPlan& aPlan, const std::string& aScriptPath);

// The bound of the plan's run in seconds, without process start: a second
// for each reply the sensor is asked for (a lone quantity twice, none after
// a hang-up), a second
// for each exchange that may read on past it, and listening after the last
// reply for as long as the sensor takes to answer, at least 2.6 s.
double BoundSeconds(const TPlan& aPlan);

// The plan in words, one line a command or unasked line.
std::string Describe(const TPlan& aPlan);

#endif
