// check_tarnel's command line at its limits, in this process: what it
// accepts, and the usage error for what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/options.h"

namespace {

TParseOutcome Parse(std::vector<std::string> aArgs, TCheckOptions& aOptions, std::string& aError) {
    aArgs.insert(aArgs.begin(), "check_tarnel");
    std::vector<char*> argv;
    for (std::string& arg : aArgs) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return ParseCheckOptions(static_cast<int>(aArgs.size()), argv.data(), aOptions, aError);
}

TEST(CheckOptions, LimitsAndRepeatsAreUsageErrors) {
    const struct {
        std::vector<std::string> iArgs;  // after -d COM3
        const char* iError;              // "": accepted
        unsigned iTimeout;
        std::size_t iItems;
    } cases[] = {
        {{"-t", "1"}, "", 1, 3},
        {{"-t", "3600"}, "", 3600, 3},
        {{"-t", "3601"}, "not a time-out of 1 to 3600 seconds: 3601", 0, 0},
        {{"--timeout=36000"}, "not a time-out of 1 to 3600 seconds: 36000", 0, 0},
        {{"-t", "18446744073709551617"}, "not a time-out of 1 to 3600 seconds: 18446744073709551617", 0, 0},
        {{"-t", "0"}, "not a time-out of 1 to 3600 seconds: 0", 0, 0},
        {{"-q", "pressure,temperature,humidity"}, "", 10, 3},
        {{"-q", "temperature,temperature"}, "quantity named twice: temperature", 0, 0},
        {{"-q", "humidity,pressure,humidity"}, "quantity named twice: humidity", 0, 0},
        {{"--quantities=pressure,pressure", "-w", "1,2"}, "quantity named twice: pressure", 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-d", "COM3"};
        args.insert(args.end(), c.iArgs.begin(), c.iArgs.end());
        SCOPED_TRACE(c.iArgs.back());
        TCheckOptions options;
        std::string error;
        const TParseOutcome outcome = Parse(args, options, error);
        EXPECT_EQ(error, c.iError);
        if (std::string(c.iError).empty()) {
            EXPECT_EQ(outcome, EParseRun);
            EXPECT_EQ(options.iTimeout, c.iTimeout);
            EXPECT_EQ(options.iItems.size(), c.iItems);
        } else {
            EXPECT_EQ(outcome, EParseError);
        }
    }
}

}  // namespace
