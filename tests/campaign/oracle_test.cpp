// The campaign's own judgement on hand-made sensors and outputs, so that a
// failure of the campaign is the tool's: the exchange's outcomes that the
// plans expect, and the verdict on runs right, missing and wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "plan.h"
#include "sight.h"
#include "verdict.h"

namespace {

struct TOutcomeCase {
    const char* iWhat;
    std::vector<TChunk> iChunks;
    int iLatencyMs;
    long iHangupUs;
    bool iWhole;
    bool iMissing;
    bool iSpill;
    bool iSettled;
};

TEST(CampaignOracle, ExchangeOutcomesFollowTheDocumentedBounds) {
    const std::string overlong = std::string(150, '7') + "\r\n";
    const std::vector<TOutcomeCase> cases = {
        {"prompt", {{0, "23.4\r\n"}}, 0, -1, true, false, false, false},
        {"late, well within the second", {{900000, "23.4\r\n"}}, 0, -1, true, false, false, false},
        // Read whole, or not at all and then in the next exchange.
        {"late, within 50 ms of the second", {{960000, "23.4\r\n"}}, 0, -1, true, true, true, false},
        {"late, held 16 ms by the adapter, still clear", {{900000, "23.4\r\n"}}, 16, -1, true, false, false, false},
        {"late, held 16 ms into the 50 ms", {{940000, "23.4\r\n"}}, 16, -1, true, true, true, false},
        {"begun in time, its line feed within 50 ms of the second", {{100000, "23"}, {980000, ".4\r\n"}}, 0, -1,
         true, true, false, true},
        {"the rest of the number after the second", {{100000, "23"}, {1500000, ".4\r\n"}}, 0, -1, false, true,
         false, true},
        {"only the line end after the second", {{100000, "23.4"}, {1500000, "\r\n"}}, 0, -1, true, false, false,
         true},
        {"no line end at all", {{100000, "23.4"}}, 0, -1, true, false, false, true},
        {"after the second: no response, and bytes for the next exchange", {{1200000, "23.4\r\n"}}, 0, -1, false,
         true, true, false},
        {"the rest after the settling too", {{100000, "23"}, {2300000, ".4\r\n"}}, 0, -1, true, false, true, true},
        {"hang-up on receipt", {}, 0, 0, false, true, false, false},
        {"hang-up before the reply", {{500000, "23.4\r\n"}}, 0, 200000, false, true, false, false},
        {"hang-up well after the reply", {{0, "23.4\r\n"}}, 0, 300000, true, false, false, false},
        {"overlong, read on to its line feed", {{0, overlong}}, 0, -1, true, false, false, true},
    };
    for (const TOutcomeCase& item : cases) {
        const TExchangeOutcome outcome = ExchangeOutcomes(item.iChunks, item.iLatencyMs, item.iHangupUs);
        EXPECT_EQ(outcome.iWhole, item.iWhole) << item.iWhat;
        EXPECT_EQ(outcome.iMissing, item.iMissing) << item.iWhat;
        EXPECT_EQ(outcome.iSpill, item.iSpill) << item.iWhat;
        EXPECT_EQ(outcome.iSettled, item.iSettled) << item.iWhat;
    }
}

TCommandPlan Command(const std::string& aReply, const std::string& aValue, bool aValueAllowed, bool aMissingAllowed) {
    TCommandPlan command;
    command.iReply = aReply;
    command.iReplyObtained = !aValue.empty();
    command.iReplyValue = aValue;
    command.iValueAllowed = aValueAllowed;
    command.iMissingAllowed = aMissingAllowed;
    command.iValue = aValueAllowed ? aValue : "";
    command.iChunks.push_back(TChunk{0, aReply});
    return command;
}

// A sensor of well-formed replies, and one that also sent "0" unasked.
TPlan Sensor(bool aExact) {
    TPlan plan;
    plan.iKind = aExact ? TSensorKind::EReplies : TSensorKind::EStrays;
    plan.iExact = aExact;
    plan.iCommands[0] = Command("-3.5\r\n", "-3.5", true, !aExact);
    plan.iCommands[1] = Command("45.6\r\n", "45.6", true, !aExact);
    plan.iCommands[2] = Command("1013.2\r\n", "1013.2", true, !aExact);
    plan.iCommands[3] = Command("AB-1\r\n", "AB-1", true, !aExact);
    if (!aExact) plan.iOtherLines.push_back("0\r\n");
    return plan;
}

ProcessResult Printed(const std::string& aOut, int aStatus) {
    ProcessResult run;
    run.iOut = aOut;
    run.iStatus = aStatus;
    run.iSeconds = 0.1;
    return run;
}

struct TVerdictCase {
    const char* iWhat;
    bool iExact;
    bool iJson;
    std::string iOut;
    int iStatus;
    const char* iWrong;     // a text the wrong values must hold; empty: none
    const char* iProblem;   // likewise for the other problems
};

TEST(CampaignOracle, VerdictTellsRightMissingAndWrong) {
    const std::vector<TVerdictCase> cases = {
        {"every value right", true, false, "-3.5\n45.6\n1013.2\nAB-1\n", 0, "", ""},
        {"every value right, JSON", true, true,
         "{ \"temperature\": -3.5, \"humidity\": 45.6, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n", 0, "", ""},
        {"a missing value where the times fix the value", true, false, "-3.5\nNaN\n1013.2\nAB-1\n", 2, "",
         "humidity printed \"NaN\""},
        {"the humidity's reply under the pressure", true, false, "-3.5\n45.6\n45.6\nAB-1\n", 0,
         "pressure printed \"45.6\", want \"1013.2\" (the reply sent for humidity)", ""},
        {"missing but exit 0", false, false, "-3.5\nNaN\n1013.2\nAB-1\n", 0, "", "exit status 0, want 2"},
        {"a stray line's value", false, false, "-3.5\n0.0\nNaN\nUNKNOWN\n", 2,
         "humidity printed \"0.0\", want \"45.6\" or missing (the stray line \"0\\r\\n\")", ""},
        {"missing wherever there were strays", false, true,
         "{ \"temperature\": null, \"humidity\": null, \"pressure\": 1013.2, \"name\": \"UNKNOWN\" }\n", 2, "", ""},
        {"JSON that does not parse", false, true, "{ \"temperature\": null, }\n", 2, "", "does not parse"},
        {"a name cut to another's", true, false, "-3.5\n45.6\n1013.2\nAB\n", 0, "name printed \"AB\"", ""},
        {"an infinity taken from another line, JSON", false, true,
         "{ \"temperature\": -3.5, \"humidity\": null, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n", 0,
         "humidity printed null with status 0", ""},
        {"the reply read by its first bytes", true, false, "-3.0\n45.6\n1013.2\nAB-1\n", 0,
         "temperature printed \"-3.0\", want \"-3.5\" (its own reply, read by its first bytes)", ""},
    };
    for (const TVerdictCase& item : cases) {
        TPlan plan = Sensor(item.iExact);
        plan.iRun.iJson = item.iJson;
        const TVerdict verdict = Judge(plan, Printed(item.iOut, item.iStatus), 5.0);
        if (*item.iWrong == '\0') {
            EXPECT_EQ(verdict.iWrong, "") << item.iWhat;
        } else {
            EXPECT_NE(verdict.iWrong.find(item.iWrong), std::string::npos) << item.iWhat << ": " << verdict.iWrong;
        }
        if (*item.iProblem == '\0') {
            EXPECT_EQ(verdict.iProblems, "") << item.iWhat;
        } else {
            EXPECT_NE(verdict.iProblems.find(item.iProblem), std::string::npos)
                << item.iWhat << ": " << verdict.iProblems;
        }
    }
}

struct TLinesFirstCase {
    const char* iWhat;
    std::vector<std::string> iOptions;
    std::vector<TChunk> iBefore;   // the first command's lines before its reply
    long iReplyUs;
    std::vector<TChunk> iUnasked;
    bool iFollows;                 // a second run, after one that asked for the name
    bool iLeftovers;               // and left lines behind
    bool iLinesFirst;
};

// A run whose lines before its first reply are as many as its exchanges,
// and runs near it that are not: one line short, a line unasked that comes
// only after the reply, more exchanges than lines, a run before that left
// nothing behind.
TEST(CampaignOracle, LinesBeforeTheFirstReplyAreCountedAgainstTheExchanges) {
    const std::vector<TChunk> two = {{0, "0\r\n"}, {3000, "0\r\n"}};
    const std::vector<TChunk> one = {{0, "ACK\r\n"}};
    const std::vector<TLinesFirstCase> cases = {
        {"two lines, a lone quantity", {"-h"}, two, 49000, {}, false, false, true},
        {"two lines, the humidity and the name", {"-a", "-h"}, two, 49000, {}, false, false, true},
        {"two lines, four quantities", {"-a"}, two, 49000, {}, false, false, false},
        {"one line, a lone quantity", {"-t"}, one, 49000, {}, false, false, false},
        {"one line and one unasked before the reply", {"-t"}, one, 49000, {{20000, "OK\r\n"}}, false, false, true},
        {"one unasked within 50 ms after the reply begins", {"-t"}, one, 49000, {{90000, "OK\r\n"}}, false, false,
         true},
        {"one unasked well after the reply", {"-t"}, one, 49000, {{200000, "OK\r\n"}}, false, false, false},
        {"a blank line and a status line in one chunk", {"-p"}, {{0, "\r\nOK\r\n"}}, 49000, {},
         false, false, true},
        {"one line after a run that left lines behind", {"-t"}, one, 49000, {}, true, true, true},
        {"one line after a run that left nothing behind", {"-t"}, one, 49000, {}, true, false, false},
    };
    for (const TLinesFirstCase& item : cases) {
        TPlan plan;
        plan.iKind = TSensorKind::EStrays;
        for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
            TCommandPlan& command = plan.iCommands[quantity];
            command.iReply = "12.5\r\n";
            command.iReplyObtained = true;
            command.iReplyValue = "12.5";
            command.iChunks = item.iBefore;
            command.iChunks.push_back(TChunk{item.iReplyUs, command.iReply});
            command.iReplyChunk = item.iBefore.size();
        }
        plan.iUnasked = item.iUnasked;
        plan.iRun = Selection(item.iOptions);
        plan.iFollows = item.iFollows;
        plan.iLeftovers = item.iLeftovers;
        plan.iEarlierSelected[3] = item.iFollows;
        Expectations(plan);
        EXPECT_EQ(plan.iLinesFirst, item.iLinesFirst) << item.iWhat << ": " << LinesBeforeFirstReply(plan) << " lines";
        if (item.iFollows && item.iLeftovers) {
            // The run before asked for the name twice, two lines each time:
            // once it is known to have let all four out, nothing is left
            // for this run's second exchange; with one still to come, it is.
            EXPECT_FALSE(LinesFirstAfter(plan, 4)) << item.iWhat;
            EXPECT_TRUE(LinesFirstAfter(plan, 3)) << item.iWhat;
        }
    }
    // A silent first command has no reply to count up to.
    TPlan silent;
    silent.iCommands[2].iSilent = true;
    silent.iCommands[2].iChunks = two;
    silent.iRun = Selection({"-p"});
    Expectations(silent);
    EXPECT_FALSE(silent.iLinesFirst);
}

// Two prompt exchanges (latencies 1 ms each) listen 1 + 1 + 0 + 2 ms after
// the last reply: a line more at 5 ms after it is seen, at 10 ms it is out
// of sight; a blank line is no line more, but an exchange takes it as its
// reply; a line before the next command is seen by the look; a command with
// no line in its second fails the exchange, and the listening is 2.5 s.
TEST(CampaignOracle, AShiftIsOutOfSightOnlyPastTheDocumentedListening) {
    const struct {
        const char* iWhat;
        std::vector<TSensorChunk> iLog;
        bool iOutOfSight;
    } cases[] = {
        {"a line more after the listening",
         {{0, false, "\nGT\n"}, {1000, true, "23.4\n"}, {2000, false, "\nGH\n"}, {3000, true, "45.6\n"},
          {13000, true, "OK\n"}},
         true},
        {"a line more within it",
         {{0, false, "\nGT\n"}, {1000, true, "23.4\n"}, {2000, false, "\nGH\n"}, {3000, true, "45.6\n"},
          {6000, true, "OK\n"}},
         false},
        {"a blank line within it",
         {{0, false, "\nGT\n"}, {1000, true, "23.4\n"}, {2000, false, "\nGH\n"}, {3000, true, "45.6\n"},
          {5000, true, " \t\r\n"}, {13000, true, "OK\n"}},
         true},
        // The name's blank reply is the empty name; the reply it displaced
        // comes after the listening.
        {"a blank line taken as the reply",
         {{0, false, "\nGT\n"}, {1000, true, "23.4\n"}, {2000, false, "\nGN\n"}, {2500, true, " \r\n"},
          {45000, true, "AB-1\r\n"}, {60000, true, "987.65\r\n"}},
         true},
        {"a line before the next command",
         {{0, false, "\nGT\n"}, {1000, true, "23.4\n"}, {1500, true, "OK\n"}, {2000, false, "\nGH\n"},
          {3000, true, "45.6\n"}},
         false},
        {"a command without a line in its second, a line in the 2.5 s after",
         {{0, false, "\nGT\n"}, {1000, true, "23.4\n"}, {2000, false, "\nGH\n"}, {1100000, true, "45.6\n"}},
         false},
        // A lone quantity asked again, unprinted: a silent command whose
        // window held a line unasked leaves nothing to count.
        {"the same command again, left without a line, nothing after",
         {{0, false, "\nGT\n"}, {774000, true, "3.4e38\r\n"}, {776000, false, "\nGT\n"}, {9000000, true, "OK\n"}},
         true},
        {"nothing more at all",
         {{0, false, "\nGT\n"}, {1000, true, "23.4\n"}, {2000, false, "\nGH\n"}, {3000, true, "45.6\n"}},
         true},
        {"one exchange: no latency to sum", {{0, false, "\nGT\n"}, {1000, true, "23.4\n"}}, false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(ShiftOutOfSight(item.iLog, 0, 2000000), item.iOutOfSight) << item.iWhat;
    }
    // The listening is the documented one, not the run's: a line that came
    // within it after the run had ended is in sight all the same.
    const std::vector<TSensorChunk> early = {
        {0, false, "\nGT\n"}, {1000, true, "23.4\n"}, {2000, false, "\nGH\n"}, {3000, true, "45.6\n"},
        {6000, true, "OK\n"}};
    EXPECT_FALSE(ShiftOutOfSight(early, 0, 4000));
}

TEST(CampaignOracle, RunsBeyondTheBoundFail) {
    ProcessResult run = Printed("-3.5\n45.6\n1013.2\nAB-1\n", 0);
    run.iSeconds = 6.2;
    EXPECT_NE(Judge(Sensor(true), run, 5.0).iProblems.find("took 6.200 s"), std::string::npos);
}

// The first line of a sensor script that the simulated sensor would refuse
// (CMD MICROS HEX with at least one byte, CMD silent, CMD hangup MICROS),
// or empty when it has none and at least one line.
std::string ScriptProblem(const std::string& aScript) {
    if (aScript.empty()) return "an empty script";
    std::istringstream lines(aScript);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string command, second, third, more;
        words >> command >> second >> third >> more;
        const bool ok = !command.empty() && more.empty() &&
                        (second == "silent" ? third.empty() : !second.empty() && !third.empty());
        if (!ok) return line;
    }
    return "";
}

// Every seed's plan is one the sensor can play and the verdict can judge:
// a reply fixed as a value is read whole, a command after a hang-up is
// missing, a run whose outcomes are fixed is never counted apart, and the
// draws reach every selection, both forms, -v, pairs of runs, every kind of
// sensor, sensors that take their own time for each command, and lines
// that fill every exchange in first and second runs.
TEST(CampaignOracle, PlansHoldTogether) {
    int kinds[3] = {0, 0, 0};
    int pairs = 0;
    int verbose = 0;
    int json = 0;
    int afterLeftovers = 0;
    int linesFirst[2] = {0, 0};
    int uneven = 0;
    std::vector<std::string> selections;
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        const std::vector<TPlan> runs = DrawRuns(seed);
        ASSERT_FALSE(runs.empty());
        pairs += runs.size() > 1 ? 1 : 0;
        uneven += runs.front().iUneven ? 1 : 0;
        for (const TPlan& plan : runs) {
            ++kinds[static_cast<int>(plan.iKind)];
            verbose += plan.iRun.iVerbose ? 1 : 0;
            json += plan.iRun.iJson ? 1 : 0;
            afterLeftovers += plan.iLeftovers ? 1 : 0;
            linesFirst[plan.iFollows ? 1 : 0] += plan.iLinesFirst ? 1 : 0;
            if (plan.iExact) {
                EXPECT_FALSE(plan.iLinesFirst) << "seed " << seed;
            }
            std::string selection;
            for (bool selected : plan.iRun.iSelected) selection += selected ? "1" : "0";
            if (std::find(selections.begin(), selections.end(), selection) == selections.end()) {
                selections.push_back(selection);
            }
            EXPECT_EQ(Selection(plan.iRun.iArgs).iJson, plan.iRun.iJson);
            bool hungUp = false;
            for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
                const TCommandPlan& command = plan.iCommands[quantity];
                if (!plan.iRun.iSelected[quantity]) continue;
                EXPECT_TRUE(command.iValueAllowed || command.iMissingAllowed) << "seed " << seed;
                if (hungUp) {
                    EXPECT_FALSE(command.iValueAllowed) << "seed " << seed;
                }
                if (command.iValueAllowed) {
                    EXPECT_EQ(command.iValue, command.iReplyValue) << "seed " << seed;
                }
                if (!plan.iExact) {
                    EXPECT_TRUE(command.iMissingAllowed) << "seed " << seed;
                }
                hungUp = hungUp || command.iHangupUs >= 0;
            }
            // The second run goes on from the first: a sensor gone by then
            // has nothing to answer.
            if (plan.iFollows) {
                for (const TCommandPlan& command : plan.iCommands) EXPECT_LT(command.iHangupUs, 0) << "seed " << seed;
            }
            EXPECT_EQ(ScriptProblem(Script(plan)), "") << "seed " << seed;
        }
    }
    // Replies drawn empty (a placeholder without its line end), which the
    // sensor refused as a chunk without bytes, so that the run never ran.
    for (std::uint32_t seed : {3856U, 41029U}) EXPECT_EQ(ScriptProblem(Script(DrawPlan(seed))), "") << "seed " << seed;
    EXPECT_GT(kinds[0], 500);
    EXPECT_GT(kinds[1], 500);
    EXPECT_GT(kinds[2], 20);
    EXPECT_GT(pairs, 300);
    EXPECT_GT(uneven, 200);
    EXPECT_GT(afterLeftovers, 100);
    EXPECT_GT(linesFirst[0], 100);
    EXPECT_GT(linesFirst[1], 100);
    EXPECT_GT(verbose, 300);
    EXPECT_GT(json, 600);
    // Temperature, humidity, pressure, name; the name with humidity or
    // pressure; all four.
    EXPECT_EQ(selections.size(), 7u);
}

// Each selecting option replaces the selection before it, but -h and -p
// keep a selected name; without one, the pressure alone.
TEST(CampaignOracle, OptionsSelectAsTheManualSays) {
    const struct {
        std::vector<std::string> iArgs;
        const char* iSelected;  // temperature, humidity, pressure, name
        bool iJson;
        bool iVerbose;
    } cases[] = {
        {{}, "0010", false, false},
        {{"-j"}, "0010", true, false},
        {{"-t"}, "1000", false, false},
        {{"-n"}, "0001", false, false},
        {{"-a", "-h"}, "0101", false, false},
        {{"-n", "-p", "-j"}, "0011", true, false},
        {{"-p", "-n"}, "0001", false, false},
        {{"-t", "-n"}, "0001", false, false},
        {{"-n", "-t"}, "1000", false, false},
        {{"-h", "-p"}, "0010", false, false},
        {{"-n", "-h", "-p"}, "0011", false, false},
        {{"-a", "-t"}, "1000", false, false},
        {{"-vanj"}, "0001", true, true},
        {{"--all", "--humidity", "--verbose"}, "0101", false, true},
        {{"-jv", "--name", "-a"}, "1111", true, true},
    };
    for (const auto& item : cases) {
        const TRunOptions run = Selection(item.iArgs);
        std::string selected;
        for (bool one : run.iSelected) selected += one ? "1" : "0";
        EXPECT_EQ(selected, item.iSelected) << OptionsText(run);
        EXPECT_EQ(run.iJson, item.iJson) << OptionsText(run);
        EXPECT_EQ(run.iVerbose, item.iVerbose) << OptionsText(run);
    }
}

// A run of some quantities, with -v: the banner first, and the messages
// among the values, in either form.
TEST(CampaignOracle, VerdictFindsTheValuesAmongTheMessages) {
    const std::string banner = "tarnel V1.00.00 (build on Jan  1 2026 00:00:00) Reads an environmental sensor.\n";
    const struct {
        const char* iWhat;
        std::vector<std::string> iArgs;
        std::string iOut;
        int iStatus;
        const char* iWrong;
        const char* iProblem;
    } cases[] = {
        {"the name and the pressure", {"-n", "-p"}, "1013.2\nAB-1\n", 0, "", ""},
        {"the humidity and the name in JSON", {"-a", "-h", "-j"}, "{ \"humidity\": 45.6, \"name\": \"AB-1\" }\n", 0,
         "", ""},
        {"the pressure alone, taken from the humidity's reply", {}, "45.6\n", 0, "pressure printed \"45.6\"", ""},
        {"a member too many", {"-t", "-j"}, "{ \"temperature\": -3.5, \"humidity\": 45.6 }\n", 0, "",
         "2 JSON members, want 1"},
        {"a message before the missing value", {"-v", "-t", "-h"}, banner + "ERROR: No response.\nNaN\n", 2, "", ""},
        {"messages inside the JSON", {"-vaj"},
         banner + "{ ERROR: No response.\n\"temperature\": null, \"humidity\": 45.6, ERROR: Not a number.\n"
                  "\"pressure\": null, \"name\": \"AB-1\" }\n",
         2, "", ""},
        {"a line more, said once", {"-v", "-n"}, banner + "ERROR: More lines than commands.\nUNKNOWN\n", 2, "", ""},
        {"a line more, and a value printed", {"-v", "-n", "-p"},
         banner + "ERROR: More lines than commands.\n1013.2\nUNKNOWN\n", 2, "", "unproven 1 times, and 1 values printed"},
        {"a read failed after the reply", {"-v", "-h"}, banner + "ERROR: Transfer failed; lines not counted.\nNaN\n", 2, "",
         ""},
        {"no banner", {"-v", "-n"}, "AB-1\n", 0, "", "no banner"},
        {"missing without a word", {"-v", "-t"}, banner + "NaN\n", 2, "", "no message"},
        {"a message without -v", {"-t"}, "ERROR: No response.\nNaN\n", 2, "", "2 lines printed, want 1"},
    };
    for (const auto& item : cases) {
        TPlan plan = Sensor(false);
        plan.iRun = Selection(item.iArgs);
        const TVerdict verdict = Judge(plan, Printed(item.iOut, item.iStatus), 5.0);
        if (*item.iWrong == '\0') {
            EXPECT_EQ(verdict.iWrong, "") << item.iWhat;
        } else {
            EXPECT_NE(verdict.iWrong.find(item.iWrong), std::string::npos) << item.iWhat << ": " << verdict.iWrong;
        }
        if (*item.iProblem == '\0') {
            EXPECT_EQ(verdict.iProblems, "") << item.iWhat;
        } else {
            EXPECT_NE(verdict.iProblems.find(item.iProblem), std::string::npos)
                << item.iWhat << ": " << verdict.iProblems;
        }
    }
}

}  // namespace
