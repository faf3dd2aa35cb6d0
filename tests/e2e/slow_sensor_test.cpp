// Sensors that take their time and, as firmware does, answer one command at
// a time. A late reply must come out under its own quantity, or not at all:
// a value printed under another quantity is stored as true by the scripts
// that read it.
#include "e2e_fixture.h"

namespace {

std::vector<std::string> Sequential(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), "--sequential");
    return aArgs;
}

}  // namespace

// A one-wire conversion takes 750 ms; radio and network bridges add hundreds
// of milliseconds. Every reply has a second.
TEST_F(EndToEnd, LateSensorsGiveEveryValueUnderItsOwnQuantity) {
    for (const char* delay : {"--delay=150000", "--delay=750000", "--delay=GT:150000", "--delay=GT:750000"}) {
        SCOPED_TRACE(delay);
        ASSERT_TRUE(StartSensor(Sequential({delay})));
        EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 0, KPlainAll));
        EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a", "-j"}), 0, KJsonAll));
    }
}

// A reply that pauses on the way is read whole within the second. One that
// pauses beyond it is settled before anything is printed: its rest is read
// to its line feed, and a rest that holds more than white space makes it
// incomplete, hence missing, never the number or name its first bytes make.
TEST_F(EndToEnd, APausedReplyIsWholeOrMissing) {
    ASSERT_TRUE(StartSensor(Sequential({"--split=GT:2:300000", "--split=GN:1:300000"})));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 0, KPlainAll));

    ASSERT_TRUE(StartSensor(Sequential({"--split=GT:2:1500000", "--name=Garden sensor", "--split=GN:4:1300000"})));
    ProcessResult run = RunTool({"-d", "com3", "-a"});
    EXPECT_TRUE(Ran(run, 2, "NaN\n45.6\n1013.2\nUNKNOWN\n"));
    EXPECT_GE(run.iSeconds, 2.8);
    ProcessResult verbose = RunTool({"-v", "-d", "com3", "-t", "-j"});
    ASSERT_TRUE(StripBanner(verbose));
    EXPECT_TRUE(Ran(verbose, 2, "{ ERROR: Incomplete reply.\n\"temperature\": null }\n"));

    // Only its line end came late: the reply was whole.
    ASSERT_TRUE(StartSensor(Sequential({"--split=GT:4:1300000"})));
    run = RunTool({"-d", "com3", "-a", "-j"});
    EXPECT_TRUE(Ran(run, 0, KJsonAll));
    EXPECT_GE(run.iSeconds, 1.3);

    // Without a line end the reply is complete only at the second; the wait
    // for a rest that never comes costs another.
    ASSERT_TRUE(StartSensor(Sequential({"--reply=GT:32332e34"})));  // 23.4
    run = RunTool({"-d", "com3", "-a"});
    EXPECT_TRUE(Ran(run, 0, KPlainAll));
    EXPECT_GE(run.iSeconds, 2.0);
}

// A reply longer than 127 bytes is cut there while its rest is still on the
// line; that rest is read to its line feed at once. The reading is missing,
// not the number its first bytes make, and the rest is no later quantity's.
TEST_F(EndToEnd, AnOverlongReplyIsMissingAndNoLaterQuantity) {
    ASSERT_TRUE(StartSensor(Sequential({"--temperature=12.5" + std::string(196, '0')})));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 2, "NaN\n45.6\n1013.2\nAB-1\n"));
}

// A quantity the sensor ignores costs its second, and the listening after
// the last reply that a failed exchange calls for: the other quantities are
// still asked and come out right. A sensor that answers nothing is not
// listened to.
TEST_F(EndToEnd, ASilentQuantityCostsOnlyItsOwnSecond) {
    ASSERT_TRUE(StartSensor(Sequential({"--silent=GT", "--silent=GH", "--silent=GP", "--silent=GN"})));
    ProcessResult run = RunTool({"-d", "com3", "-a"});
    EXPECT_TRUE(Ran(run, 2, KAllMissing));
    EXPECT_GE(run.iSeconds, 4.0);
    EXPECT_LT(run.iSeconds, 4.5);

    ASSERT_TRUE(StartSensor(Sequential({"--silent=GH"})));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 2, "23.4\nNaN\n1013.2\nAB-1\n"));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a", "-j"}), 2,
                    "{ \"temperature\": 23.4, \"humidity\": null, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n"));
}
