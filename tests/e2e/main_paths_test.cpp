// The tool's main job against a sensor that answers everything.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "e2e_fixture.h"
#include "sensor_files.h"

namespace {

struct TSelectionCase {
    std::vector<std::string> iArgs;
    bool iVerbose;
    std::string iOut;                    // after the banner when verbose
    std::vector<std::string> iCommands;  // what the sensor must receive, in order
};

}  // namespace

// Selections in both forms, the exact output, and exactly the bytes the tool
// put on the line: per quantity a line feed, the purge, the command; a lone
// quantity's command twice, the second only to measure the sensor's
// turnaround.
TEST_F(EndToEnd, SelectionsPrintTheReadingsAndSendOnlyTheirCommands) {
    // A few selections and both forms; what each option selects is the
    // command line's table (tests/cli).
    const std::vector<TSelectionCase> cases = {
        {{"-d", "com3"}, false, "1013.2\n", {"GP", "GP"}},
        {{"-d", "com3", "-n", "-j"}, false, "{ \"name\": \"AB-1\" }\n", {"GN", "GN"}},
        {{"-d", "COM3", "-a"}, false, KPlainAll, {"GT", "GH", "GP", "GN"}},
        {{"-d", "com3", "-n", "-h"}, false, "45.6\nAB-1\n", {"GH", "GN"}},
        {{"-v", "-d", "com3", "-a", "-j"}, true, KJsonAll, {"GT", "GH", "GP", "GN"}},
    };
    for (const TSelectionCase& c : cases) {
        SCOPED_TRACE(Joined(c.iArgs));
        ASSERT_TRUE(StartSensor({}));
        ProcessResult run = RunTool(c.iArgs);
        ASSERT_EQ(StopSensor(), 0);
        if (c.iVerbose) {
            ASSERT_TRUE(StripBanner(run));
        }
        EXPECT_TRUE(Ran(run, 0, c.iOut));

        std::vector<std::string> commands;
        int loneFeeds = 0;
        EXPECT_TRUE(SentCommands(&commands, &loneFeeds));
        EXPECT_EQ(commands, c.iCommands) << "sent \"" << Visible(SensorLog()) << "\"";
        EXPECT_EQ(loneFeeds, static_cast<int>(commands.size())) << "sent \"" << Visible(SensorLog()) << "\"";
    }
}

// The lone line feed ends whatever partial line the sensor holds, and the
// purge right after it must not take it back: on a pseudo-terminal it used
// to win that race in a third of the exchanges.
TEST_F(EndToEnd, TheLoneLineFeedReachesTheSensorBeforeEveryCommand) {
    const int runs = NativeTool() ? 100 : 25;
    ASSERT_TRUE(StartSensor({}));
    for (int i = 0; i < runs; ++i) {
        ASSERT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 0, KPlainAll)) << "run " << i;
    }
    ASSERT_EQ(StopSensor(), 0);
    std::vector<std::string> commands;
    int loneFeeds = 0;
    ASSERT_TRUE(SentCommands(&commands, &loneFeeds));
    EXPECT_EQ(commands.size(), 4u * static_cast<unsigned>(runs));
    EXPECT_EQ(loneFeeds, 4 * runs);
}

TEST_F(EndToEnd, HelpIsShownWithoutTouchingThePort) {
    ASSERT_TRUE(StartSensor({}));
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"-v"},
        {"--help", "-d", "com3", "-a"},
        {"-d", "com3", "-a", "--help"},
    };
    for (const std::vector<std::string>& args : commandLines) {
        SCOPED_TRACE(Joined(args));
        ProcessResult run = RunTool(args);
        ASSERT_FALSE(run.iTimedOut);
        EXPECT_EQ(run.iStatus, 1);
        ASSERT_TRUE(StripBanner(run));
        EXPECT_EQ(run.iOut.rfind("\nUsage: " + UsageName() + " [options]\nOptions:\n", 0), 0u) << Visible(run.iOut);
    }
    ASSERT_EQ(StopSensor(), 0);
    EXPECT_EQ(SensorLog(), "");
}

// Firmware says "nan" or "ERR" when a measurement failed; no such reply may
// pass for a real value. Infinity is a value, printed as JSON allows.
TEST_F(EndToEnd, RepliesWithoutANumberAreMissing) {
    ASSERT_TRUE(StartSensor({"--temperature=--.--", "--humidity=-Infinity", "--pressure=ERR"}));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 2, "NaN\n-inf\nNaN\nAB-1\n"));
    ProcessResult verbose = RunTool({"-v", "-d", "com3", "-a", "-j"});
    ASSERT_TRUE(StripBanner(verbose));
    EXPECT_TRUE(Ran(verbose, 2,
                    "{ ERROR: Not a number.\n\"temperature\": null, \"humidity\": nullERROR: Not a number.\n"
                    ", \"pressure\": null, \"name\": \"AB-1\" }\n"));
}

// The text is rounded once, straight to single precision, by the tool's own
// runtime: just below halfway between FLT_MAX and 2^128 it is FLT_MAX, from
// halfway on infinite.
TEST_F(EndToEnd, ReadingsAreRoundedOnce) {
    ASSERT_TRUE(StartSensor({"--humidity=340282356779733661637539395458142568447",
                             "--pressure=340282356779733661637539395458142568448"}));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-h"}), 0, "340282346638528859811704183484516925440.0\n"));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-p"}), 0, "inf\n"));
}

// Elsewhere the split sign is no number: missing, not -1.0 and 0.0.
TEST_F(EndToEnd, OnlyTheTemperatureGetsTheSignRepair) {
    ASSERT_TRUE(StartSensor({"--temperature=-1.-25", "--humidity=-1.-25", "--pressure=0.-25"}));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 2, "-1.2\nNaN\nNaN\nAB-1\n"));
}

// A reply read by its first bytes printed them as the value: a decimal
// comma, a thousands separator, a BREAK's zero byte, an old runtime's NaN.
// Read whole, each is missing; a unit after the number is not.
TEST_F(EndToEnd, NumbersAreReadWhole) {
    ASSERT_TRUE(StartSensor({"--reply=GT:32332c340d0a", "--reply=GH:3200332e340d0a", "--reply=GP:31203031332e320d0a",
                             "--reply=GN:4761720064656e2073656e736f720d0a"}));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 2, "NaN\nNaN\nNaN\nUNKNOWN\n"));
    ASSERT_TRUE(StartSensor({"--temperature=1.#QNAN0", "--humidity=Info", "--pressure=0x1A"}));
    ProcessResult verbose = RunTool({"-v", "-d", "com3", "-a", "-j"});
    ASSERT_TRUE(StripBanner(verbose));
    EXPECT_TRUE(Ran(verbose, 2,
                    "{ ERROR: Not a number.\n\"temperature\": nullERROR: Not a number.\n"
                    ", \"humidity\": nullERROR: Not a number.\n"
                    ", \"pressure\": null, \"name\": \"AB-1\" }\n"));
    ASSERT_TRUE(StartSensor({"--temperature=23.4 C", "--humidity=45.6%", "--pressure=1013.2hPa"}));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 0, KPlainAll));
}

// Bytes of every kind reach the tool as they were sent: nothing of the
// terminal's line discipline (flow control, CR mapping, erase, signals,
// stripping of the eighth bit) may touch them.
TEST_F(EndToEnd, NameBytesArriveUnchangedAndJsonStaysValid) {
    struct TCase {
        std::string iReplyHex;
        std::string iPlain;  // the name line without its line end
        std::string iJson;   // the name member's text between its quotes
    };
    const std::string longName(63, 'A');
    std::string longReply;
    for (int i = 0; i < 200; ++i) longReply += "41";
    const std::vector<TCase> cases = {
        {"41422d310d0a", "AB-1", "AB-1"},
        {"4122425c01ff0d0a", "A\"B\\\x01\xff", "A\\\"B\\\\\\u0001\\u00ff"},
        {"c3a96b0d0a", "\xc3\xa9k", "\xc3\xa9k"},
        {"4111421343034404457f460d470d0a", "A\x11" "B\x13" "C\x03" "D\x04" "E\x7f" "F\rG",
         "A\\u0011B\\u0013C\\u0003D\\u0004E\\u007fF\\rG"},
        {"0d0a", "", ""},
        {"2020414220090d0a", "  AB", "  AB"},
        {"0041422d31", "", ""},
        {longReply + "0d0a", longName, longName},
        // Cut at 63 bytes, a name keeps whole UTF-8 characters only.
        {std::string(124, '4') + "c3a90d0a", std::string(62, 'D'), std::string(62, 'D')},
        {std::string(122, '4') + "f09f98800d0a", std::string(61, 'D'), std::string(61, 'D')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("reply " + c.iReplyHex.substr(0, 40));
        // The rest of a reply beyond 127 bytes is still on its way when a run
        // ends; a fresh sensor keeps it out of the next run.
        ASSERT_TRUE(StartSensor({"--reply=GN:" + c.iReplyHex}));
        EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-n"}), 0, c.iPlain + "\n"));
        ASSERT_TRUE(StartSensor({"--reply=GN:" + c.iReplyHex}));
        ProcessResult json = RunTool({"-d", "com3", "-n", "-j"});
        json.iOut = LowerJsonEscapes(json.iOut);
        EXPECT_TRUE(Ran(json, 0, "{ \"name\": \"" + c.iJson + "\" }\n"));
    }
}

// Many runs against one sensor: each run's close must leave the terminal
// ready for the next. The times are the tool's whole run, start-up included.
TEST_F(EndToEnd, RepeatedRunsAgainstOneSensorAllSucceed) {
    ASSERT_TRUE(StartSensor({}));
    constexpr int KRuns = 25;
    std::vector<double> millis;
    for (int i = 0; i < KRuns; ++i) {
        ProcessResult run = RunTool({"-d", "com3", "-a"});
        ASSERT_TRUE(Ran(run, 0, KPlainAll)) << "run " << i;
        millis.push_back(run.iSeconds * 1000.0);
    }
    std::sort(millis.begin(), millis.end());
    const double median = millis[KRuns / 2];
    RecordProperty("median_run_ms", std::to_string(median));
    RecordProperty("max_run_ms", std::to_string(millis.back()));
    std::printf("tarnel -d com3 -a: median %.2f ms, max %.2f ms over %d runs\n", median, millis.back(), KRuns);
    ASSERT_EQ(StopSensor(), 0);
    std::vector<std::string> commands;
    ASSERT_TRUE(SentCommands(&commands));
    EXPECT_EQ(commands.size(), static_cast<std::size_t>(4 * KRuns));
    // Four exchanges of a 1 ms pause and a read window of at most 1 ms each:
    // a native run far above its own start and exit spends its time
    // somewhere it should not. The start is measured, not assumed: a
    // sanitized build takes tens of milliseconds to start on a slow machine.
    if (NativeTool()) {
        std::vector<double> startup;
        for (int i = 0; i < 9; ++i) startup.push_back(RunTool({"-d", "com3", "-a"}).iSeconds * 1000.0);
        std::sort(startup.begin(), startup.end());
        std::printf("the same run with no device behind COM3: median %.2f ms\n", startup[4]);
        EXPECT_LT(median - startup[4], 60.0);
    }
}
