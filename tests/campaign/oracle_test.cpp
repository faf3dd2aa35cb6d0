// The campaign's own judgement on hand-made sensors and outputs, so that a
// failure of the campaign is the tool's: the exchange's outcomes that the
// plans expect, and the verdict on runs right, missing and wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan.h"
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
        const TVerdict verdict = Judge(Sensor(item.iExact), item.iJson, Printed(item.iOut, item.iStatus), 5.0);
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

TEST(CampaignOracle, RunsBeyondTheBoundFail) {
    ProcessResult run = Printed("-3.5\n45.6\n1013.2\nAB-1\n", 0);
    run.iSeconds = 6.2;
    EXPECT_NE(Judge(Sensor(true), false, run, 5.0).iProblems.find("took 6.200 s"), std::string::npos);
}

// Every seed's plan is one the sensor can play and the verdict can judge:
// a reply fixed as a value is read whole, and a command after a hang-up
// is missing.
TEST(CampaignOracle, PlansHoldTogether) {
    int kinds[3] = {0, 0, 0};
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        const TPlan plan = DrawPlan(seed);
        ++kinds[static_cast<int>(plan.iKind)];
        bool hungUp = false;
        for (const TCommandPlan& command : plan.iCommands) {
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
        EXPECT_NE(Script(plan), "") << "seed " << seed;
    }
    for (int count : kinds) EXPECT_GT(count, 100);
}

}  // namespace
