// What the program prints for the sensor's reply bytes: readings, names and
// their JSON form, through the whole program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli-run.h"
#include "json_check.h"

namespace {

// One reply per rule, through the whole program: the rules' own tables are
// in tests/replies, in one process.
TEST(Reply, EachRuleReachesTheOutput) {
    const struct {
        const char* iOption;
        const char* iCommand;
        std::string iReply;
        std::string iPlain;
        std::string iJson;  // the object's line
        int iStatus;
    } cases[] = {
        // The temperature's sign repair.
        {"-t", "GT", "-1.-25\r\n", "-1.2\n", "{ \"temperature\": -1.2 }\n", 0},
        // No number: the missing value, and status 2.
        {"-p", "GP", "ERR\r\n", "NaN\n", "{ \"pressure\": null }\n", 2},
        // Infinity was obtained: inf, or null in JSON.
        {"-h", "GH", "1e39\r\n", "inf\n", "{ \"humidity\": null }\n", 0},
        // The name as received, or as a JSON string.
        {"-n", "GN", "A\"B\xE9\r\n", "A\"B\xE9\n", "{ \"name\": \"A\\\"B\\u00E9\" }\n", 0},
        // A number is read whole: a comma, a zero byte after it, and it is missing.
        {"-h", "GH", "23,4\r\n", "NaN\n", "{ \"humidity\": null }\n", 2},
        {"-p", "GP", std::string("2\0" "3.4\r\n", 7), "NaN\n", "{ \"pressure\": null }\n", 2},
        {"-p", "GP", "1013.2hPa\r\n", "1013.2\n", "{ \"pressure\": 1013.2 }\n", 0},
        // A zero byte inside a name: not all of it is there.
        {"-n", "GN", std::string("Gar\0den sensor\r\n", 17), "UNKNOWN\n", "{ \"name\": \"UNKNOWN\" }\n", 2},
        // A name cut at 63 bytes keeps whole UTF-8 characters only.
        {"-n", "GN", std::string(62, 'N') + "\xC3\xA9\r\n", std::string(62, 'N') + "\n",
         "{ \"name\": \"" + std::string(62, 'N') + "\" }\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iOption);
        const std::string script = Reply(c.iCommand, c.iReply);
        const TCliRun plain = RunFake({"-d", "COM3", c.iOption}, script);
        EXPECT_EQ(plain.iOut, c.iPlain);
        EXPECT_EQ(plain.iStatus, c.iStatus);
        EXPECT_EQ(plain.iErr, "");
        const TCliRun json = RunFake({"-d", "COM3", c.iOption, "-j"}, script);
        EXPECT_EQ(json.iOut, c.iJson);
        EXPECT_EQ(json.iStatus, c.iStatus);
    }
}

// With -v, a reply that is no number or no name says so where its value
// would be read.
TEST(Reply, VerboseSaysWhyAValueIsMissing) {
    const TCliRun run = RunFake({"-v", "-d", "COM3", "-n", "-h"},
                                Reply("GH", "1.#QNAN0\r\n") + Reply("GN", std::string("Gar\0den\r\n", 9)));
    EXPECT_EQ(AfterBanner(run.iOut), "ERROR: Not a number.\nNaN\nERROR: Not a name.\nUNKNOWN\n");
    EXPECT_EQ(run.iStatus, 2);
}

// JSON lines of several members with odd names and infinite readings.
TEST(JsonLine, ParsesWithEveryMember) {
    const TCliRun run = RunFake({"-d", "COM3", "-a", "-j"},
                                Reply("GT", "1e39") + Reply("GH", "-0.04") + Reply("GP", "-1e39") +
                                    Reply("GN", "\"q\"\\\x01\xFF\xC3\xA9"));
    EXPECT_EQ(run.iOut,
              "{ \"temperature\": null, \"humidity\": -0.0, \"pressure\": null, "
              "\"name\": \"\\\"q\\\"\\\\\\u0001\\u00FF\xC3\xA9\" }\n");
    EXPECT_EQ(run.iStatus, 0);
    std::string why;
    EXPECT_TRUE(IsJsonText(run.iOut, &why)) << why;
}

}  // namespace
