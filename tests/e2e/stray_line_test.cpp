// Sensors that send a line more than the commands asked for: a status line
// after the value, in the same read or a few milliseconds later, a blank
// line, or a reply so late that the adapter delivers it after its second.
// Each line taken for a reply pushes the real one into the next exchange;
// no value of such a run may come out as obtained.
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
        EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a"}), 2, KAllMissing));
        EXPECT_TRUE(Ran(RunTool({"-d", "com3", "-a", "-j"}), 2, KJsonMissing));
        ProcessResult verbose = RunTool({"-v", "-d", "com3", "-a"});
        ASSERT_TRUE(StripBanner(verbose));
        EXPECT_TRUE(RanStray(verbose));
    }
}

// The temperature sent at 990 ms reaches the tool through a 16 ms adapter
// after its second: it is no reply, and the humidity's exchange must not
// take it for one. (A machine that holds the tool back past that moment
// may let the temperature's own exchange take it, which is right too.)
TEST_F(EndToEnd, AReplyDeliveredAfterItsSecondIsNoLaterQuantitys) {
    ASSERT_TRUE(StartSensor({"--sequential", "--latency=16", "--delay=GT:990000", "--temperature=-7.7"}));
    const ProcessResult run = RunTool({"-d", "com3", "-a", "-j"});
    const ::testing::AssertionResult missing = Ran(run, 2, KJsonMissing);
    EXPECT_TRUE(missing ||
                Ran(run, 0, "{ \"temperature\": -7.7, \"humidity\": 45.6, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n"))
        << missing.message();
    ProcessResult verbose = RunTool({"-v", "-d", "com3", "-a"});
    ASSERT_TRUE(StripBanner(verbose));
    const ::testing::AssertionResult stray = RanStray(verbose);
    EXPECT_TRUE(stray || Ran(verbose, 0, "-7.7\n45.6\n1013.2\nAB-1\n")) << stray.message();
    if (stray) {
        EXPECT_NE(verbose.iOut.find("ERROR: No response.\nNaN\n"), std::string::npos);
    }
}
