// Sensors that send a line more than the commands asked for: a status line
// after the value, in the same read or a few milliseconds later, a blank
// line, or a reply so late that the adapter delivers it after its second.
// Each line taken for a reply pushes the real one into the next exchange;
// no value of such a run may come out as obtained.
#include <fstream>

#include "e2e_fixture.h"
#include "hex.h"

namespace {

// Every command answered with its value, then the trailer after the pause.
std::vector<std::string> Trailing(const std::string& aTrailer, long aPauseUs) {
    const char* const commands[] = {"GT", "GH", "GP", "GN"};
    const char* const values[] = {"23.4\r\n", "45.6\r\n", "1013.2\r\n", "AB-1\r\n"};
    std::vector<std::string> args = {"--sequential"};
    for (int i = 0; i < 4; ++i) {
        const std::string value = values[i];
        args.push_back(std::string("--reply=") + commands[i] + ":" + Hex(value + aTrailer));
        if (aPauseUs > 0) {
            args.push_back(std::string("--split=") + commands[i] + ":" + std::to_string(value.size()) + ":" +
                           std::to_string(aPauseUs));
        }
    }
    return args;
}

const char KStray[] = "ERROR: More lines than commands.\n";

// A run with -v: the message first, and every value missing. Which exchange
// took a stray line, and said "Not a number" for it, is up to the timing.
::testing::AssertionResult RanStray(const ProcessResult& aRun) {
    const std::string& out = aRun.iOut;
    std::string values;
    for (std::string::size_type at = 0; at < out.size();) {
        std::string::size_type end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(at, 7, "ERROR: ") != 0) values += out.substr(at, end - at);
        at = end;
    }
    if (aRun.iStatus != 2 || out.compare(0, sizeof KStray - 1, KStray) != 0 || values != KAllMissing) {
        return ::testing::AssertionFailure() << "status " << aRun.iStatus << ", output\n" << out;
    }
    return ::testing::AssertionSuccess();
}
const char KAllRight[] = "23.4\n45.6\n1013.2\nAB-1\n";
const char KJsonRight[] = "{ \"temperature\": 23.4, \"humidity\": 45.6, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n";
const char KJsonMissing[] =
    "{ \"temperature\": null, \"humidity\": null, \"pressure\": null, \"name\": \"UNKNOWN\" }\n";

}  // namespace

TEST_F(EndToEnd, ALineMoreThanAskedForMakesEveryValueMissing) {
    const struct {
        const char* iWhat;
        std::vector<std::string> iSensor;
    } cases[] = {
        {"0 5 ms after the value", Trailing("0\r\n", 5000)},
        {"OK 2.8 ms after the value", Trailing("OK\r\n", 2800)},
        {"a blank line 5 ms after the value", Trailing("\r\n", 5000)},
        {"OK right after the value", Trailing("OK\r\n", 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iWhat);
        ASSERT_TRUE(StartSensor(c.iSensor));
        // A blank line that is already there when the tool looks before the
        // next command is white space where nothing is due, and displaces
        // nothing: every value then reads right. A tool that is slower
        // between two exchanges (Wine) may meet it there.
        const bool blank = std::string(c.iWhat).compare(0, 7, "a blank") == 0;
        const ProcessResult plain = RunTool({"-d", "com3", "-a"});
        EXPECT_TRUE((blank && Ran(plain, 0, KAllRight)) || Ran(plain, 2, KAllMissing));
        const ProcessResult json = RunTool({"-d", "com3", "-a", "-j"});
        EXPECT_TRUE((blank && Ran(json, 0, KJsonRight)) || Ran(json, 2, KJsonMissing));
        ProcessResult verbose = RunTool({"-v", "-d", "com3", "-a"});
        ASSERT_TRUE(StripBanner(verbose));
        EXPECT_TRUE((blank && Ran(verbose, 0, KAllRight)) || RanStray(verbose));
    }
}

// The temperature sent at 990 ms reaches the tool through a 16 ms adapter
// after its second: it is no reply, and the humidity's exchange must not
// take it for one. (A machine that holds the tool back past that moment
// may let the temperature's own exchange take it, which is right too; one
// that holds it back a little less, the sanitized build's, may have it
// purged unseen after the failed exchange, and the temperature alone is
// missing, which is right as well.)
TEST_F(EndToEnd, AReplyDeliveredAfterItsSecondIsNoLaterQuantitys) {
    ASSERT_TRUE(StartSensor({"--sequential", "--latency=16", "--delay=GT:990000", "--temperature=-7.7"}));
    const ProcessResult run = RunTool({"-d", "com3", "-a", "-j"});
    const ::testing::AssertionResult missing = Ran(run, 2, KJsonMissing);
    EXPECT_TRUE(missing ||
                Ran(run, 0, "{ \"temperature\": -7.7, \"humidity\": 45.6, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n") ||
                Ran(run, 2, "{ \"temperature\": null, \"humidity\": 45.6, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n"))
        << missing.message();
    ProcessResult verbose = RunTool({"-v", "-d", "com3", "-a"});
    ASSERT_TRUE(StripBanner(verbose));
    const ::testing::AssertionResult stray = RanStray(verbose);
    EXPECT_TRUE(stray || Ran(verbose, 0, "-7.7\n45.6\n1013.2\nAB-1\n") ||
                Ran(verbose, 2, "ERROR: No response.\nNaN\n45.6\n1013.2\nAB-1\n"))
        << stray.message();
    if (stray) {
        EXPECT_NE(verbose.iOut.find("ERROR: No response.\nNaN\n"), std::string::npos);
    }
}

namespace {

// A scripted sensor: each command's chunks (micros after taking it, bytes),
// and lines sent unasked after the first command arrived (command "*").
struct TScriptLine {
    const char* iCommand;
    long iMicros;
    std::string iBytes;
};

}  // namespace

// Runs of one and two quantities prove one line per command as -a does: a
// line before the reply is taken for it, and the reply it displaced comes
// one turnaround later, in the next exchange (a lone quantity's command is
// asked again, unprinted) or in the listening after it.
TEST_F(EndToEnd, EverySelectionProvesOneLinePerCommand) {
    const struct {
        const char* iWhat;
        std::vector<TScriptLine> iScript;
        std::vector<std::string> iSensor;
        std::vector<std::string> iArgs;
        std::string iOut;
    } cases[] = {
        {"an echo of the command, the reply 20 ms later",
         {{"GN", 0, "GN\n"}, {"GN", 20000, "AB-1\r\n"}}, {}, {"-n"}, "UNKNOWN\n"},
        {"ACK, the reply at 50 ms", {{"GN", 0, "ACK\r\n"}, {"GN", 50000, "AB-1\r\n"}}, {}, {"-n", "-j"},
         "{ \"name\": \"UNKNOWN\" }\n"},
        {"a blank line, the reply at 30 ms", {{"GN", 0, "\r\n"}, {"GN", 30000, "AB-1\r\n"}}, {}, {"-n"}, "UNKNOWN\n"},
        {"a streamed 45.6 at 1 ms, the reply at 30 ms", {{"*", 1000, "45.6\r\n"}, {"GP", 30000, "1013.2\r\n"}}, {},
         {}, "NaN\n"},
        {"a status line 0, the reply at 10 ms", {{"GH", 0, "0\r\n"}, {"GH", 10000, "45.6\r\n"}}, {}, {"-h"},
         "NaN\n"},
        {"through a 16 ms adapter: a line at 2 ms, the reply at 100 ms",
         {{"GT", 2000, "1013.2\r\n"}, {"GT", 100000, "23.4\r\n"}}, {"--latency=16"}, {"-t", "-j"},
         "{ \"temperature\": null }\n"},
        {"a 750 ms sensor, a line at 100 ms", {{"GT", 100000, "45.6\r\n"}, {"GT", 750000, "23.4\r\n"}}, {}, {"-t"},
         "NaN\n"},
        {"replies at 600 ms, 99.9 at 300 ms in the humidity's window",
         {{"GH", 300000, "99.9\r\n"}, {"GH", 600000, "45.6\r\n"}, {"GN", 600000, "AB-1\r\n"}}, {}, {"-a", "-h"},
         "NaN\nUNKNOWN\n"},
        // The read that fails may have lost the displaced temperature.
        {"a stray 99.9 before the temperature, then a hang-up",
         {{"GT", 0, "99.9\r\n"}, {"GT", 20000, "23.4\r\n"}}, {"--hangup=GH"}, {"-a"},
         "NaN\nNaN\nNaN\nUNKNOWN\n"},
    };
    int scripts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iWhat);
        const std::string path = TempPath("stray-" + std::to_string(++scripts) + ".script");
        {
            std::ofstream file(path);
            for (const TScriptLine& line : c.iScript) {
                file << line.iCommand << ' ' << line.iMicros << ' ' << Hex(line.iBytes) << '\n';
            }
        }
        std::vector<std::string> sensor = {"--sequential", "--script=" + path};
        sensor.insert(sensor.end(), c.iSensor.begin(), c.iSensor.end());
        ASSERT_TRUE(StartSensor(sensor));
        std::vector<std::string> args = {"-d", "com3"};
        args.insert(args.end(), c.iArgs.begin(), c.iArgs.end());
        EXPECT_TRUE(Ran(RunTool(args), 2, c.iOut));
    }
}

// Sensors that send their one line, however slow within their second, read
// right in a selection of one quantity and of two.
TEST_F(EndToEnd, ASlowSensorsOneLineReadsRightInEverySelection) {
    ASSERT_TRUE(StartSensor({"--sequential", "--delay=600000"}));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-t"}), 0, "23.4\n"));
    EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-n", "-p", "-j"}), 0,
                    "{ \"pressure\": 1013.2, \"name\": \"AB-1\" }\n"));
}

// A sensor slow on some commands and prompt on others: a line that reads
// as a number (an earlier measurement) at 400 ms before the temperature's
// reply at 800 ms shifts every later reply by one command, and the name's
// own reply comes about 0.5 s after the last exchange, which only a
// listening over the run's longest pair of turnarounds meets; the same
// with that line in a slow second exchange. Without it the same sensor
// reads right.
TEST_F(EndToEnd, UnevenTurnaroundsShowAStrayLine) {
    const auto script = [this](const std::string& aName, const std::vector<TScriptLine>& aLines) {
        const std::string path = TempPath(aName);
        std::ofstream file(path);
        for (const TScriptLine& line : aLines) {
            file << line.iCommand << ' ' << line.iMicros << ' ' << Hex(line.iBytes) << '\n';
        }
        return "--script=" + path;
    };
    const struct {
        const char* iWhat;
        std::vector<TScriptLine> iScript;
        int iStatus;
        const char* iOut;
    } cases[] = {
        {"the temperature at 800 ms behind 0.4 at 400 ms, the name at 500 ms",
         {{"GT", 400000, "0.4\r\n"}, {"GT", 800000, "23.4\r\n"}, {"GH", 5000, "45.6\r\n"},
          {"GP", 5000, "1013.2\r\n"}, {"GN", 500000, "AB-1\r\n"}},
         2, KAllMissing},
        {"the humidity at 800 ms behind 0.4 at 400 ms, the name at 700 ms",
         {{"GT", 5000, "23.4\r\n"}, {"GH", 400000, "0.4\r\n"}, {"GH", 800000, "45.6\r\n"},
          {"GP", 5000, "1013.2\r\n"}, {"GN", 700000, "AB-1\r\n"}},
         2, KAllMissing},
        {"the temperature at 800 ms, the name at 500 ms, nothing more",
         {{"GT", 800000, "23.4\r\n"}, {"GH", 5000, "45.6\r\n"}, {"GP", 5000, "1013.2\r\n"},
          {"GN", 500000, "AB-1\r\n"}},
         0, KAllRight},
    };
    int scripts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iWhat);
        ASSERT_TRUE(StartSensor({"--sequential", script("uneven-" + std::to_string(++scripts), c.iScript)}));
        EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), c.iStatus, c.iOut));
    }
}
