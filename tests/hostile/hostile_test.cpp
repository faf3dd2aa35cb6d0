// The promise that every reading is right or missing, and every run within
// its bound, against hostile servers. For each seed a server on the loopback
// (hostile_server.h) plays a plan drawn from what a Telnet server may send or
// withhold (hostile_plan.h): NOPs, commands, option offers made again and
// again, subnegotiations long, endless and unterminated, notifications,
// floods and trickles, IACs doubled and CR NUL inside the replies, purge
// answers withheld, half-closes, resets, a server that stops reading. The
// sensor's replies are inside, one for each command, in turn. The real tool
// reads it with -a (or -a -j), and each quantity must be its own reply's
// value or missing, the status 0 exactly when all were obtained, nothing on
// standard error (the sanitized build reports there), and the run within
// the manual's bound.
//
// ctest runs a fixed set of seeds (tests/hostile/CMakeLists.txt). Longer or
// other runs, and the replay that a failure prints:
//
//   TARNEL_HOSTILE_SEEDS=1000-1999 build/native/tests/hostile/hostile_tests
//   TARNEL_HOSTILE_MINUTES=30 TARNEL_HOSTILE_SEEDS=1000-999999 build/native/tests/hostile/hostile_tests
//
// TARNEL_HOSTILE_JOBS sets how many seeds run at once (4), and
// TARNEL_HOSTILE_SLACK the seconds that starting and ending the tool may
// add to the bound (1). TARNEL_TOOL chooses the tool as for the end-to-end
// suite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostile_plan.h"
#include "hostile_server.h"
#include "plan.h"
#include "process.h"
#include "seeds.h"
#include "tool_runner.h"
#include "verdict.h"

namespace {

std::string FromEnvironment(const char* aName, const std::string& aDefault) {
    const char* value = std::getenv(aName);
    return value != nullptr && *value != '\0' ? value : aDefault;
}

// The campaign's judge, told that any quantity may be missing and none may
// print anything but its own reply's value.
TPlan AsJudged(const THostilePlan& aPlan) {
    TPlan plan;
    plan.iSeed = aPlan.iSeed;
    plan.iExact = false;
    // Every run reads all four, with -a.
    plan.iRun.iJson = aPlan.iJson;
    if (aPlan.iJson) plan.iRun.iArgs.push_back("-j");
    for (int q = 0; q < KQuantityCount; ++q) {
        const TCommandScript& script = aPlan.iCommands[q];
        TCommandPlan& command = plan.iCommands[q];
        command.iReply = script.iReply;
        command.iReplyObtained = script.iObtained;
        command.iReplyValue = script.iPrinted;
        command.iValueAllowed = script.iObtained && !script.iHow.empty();
        command.iValue = script.iPrinted;
        command.iMissingAllowed = true;
    }
    return plan;
}

struct TOutcome {
    std::string iReport;  // empty: kept the promise
    bool iWrong = false;
    double iSeconds = 0.0;
    int iObtained = 0;
};

TOutcome RunPlan(const THostilePlan& plan, const ToolCommand& aTool, double aSlack) {
    const std::uint32_t aSeed = plan.iSeed;
    CHostileServer server(plan);
    const TPlan judged = AsJudged(plan);
    std::vector<std::string> args = {"-d", server.Device()};
    args.insert(args.end(), judged.iRun.iArgs.begin(), judged.iRun.iArgs.end());
    ProcessOptions options;
    options.iTimeoutMs = 40000;
    const ProcessResult run = RunProcess(ToolArgv(aTool, args), options);
    const double bound = HostileBoundSeconds(plan) + aSlack;
    const TVerdict verdict = Judge(judged, run, bound);
    TOutcome outcome;
    outcome.iSeconds = run.iSeconds;
    outcome.iObtained = verdict.iObtained;
    outcome.iWrong = !verdict.iWrong.empty();
    if (verdict.iWrong.empty() && verdict.iProblems.empty()) return outcome;
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.3f s (bound %.3f s)", run.iSeconds, bound);
    outcome.iReport = DescribeHostile(plan) + "  took " + seconds + ", status " + std::to_string(run.iStatus) +
                      ", printed:\n" + run.iOut + verdict.iWrong + verdict.iProblems + "  the server:\n" +
                      server.Log() +
                      (aSeed == 0 ? std::string()
                                  : "  replay: TARNEL_HOSTILE_SEEDS=" + std::to_string(aSeed) + " hostile_tests\n");
    return outcome;
}

}  // namespace

TEST(HostileServers, EveryValueRightOrMissingWithinTheBound) {
    std::vector<std::uint32_t> seeds;
    const std::string seedText = FromEnvironment("TARNEL_HOSTILE_SEEDS", "1-20");
    ASSERT_TRUE(ParseSeeds(seedText, seeds)) << "TARNEL_HOSTILE_SEEDS: " << seedText;
    const int jobs = std::atoi(FromEnvironment("TARNEL_HOSTILE_JOBS", "4").c_str());
    const double minutes = std::atof(FromEnvironment("TARNEL_HOSTILE_MINUTES", "0").c_str());
    const double slack = std::atof(FromEnvironment("TARNEL_HOSTILE_SLACK", "1").c_str());
    const ToolCommand tool = ToolFromEnvironment(TARNEL_NATIVE_TOOL);

    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::vector<std::string> failures;
    int runs = 0, wrong = 0, allObtained = 0, obtained = 0;
    double longest = 0.0;
    std::vector<std::thread> workers;
    for (int j = 0; j < (jobs > 0 ? jobs : 1); ++j) {
        workers.emplace_back([&] {
            for (;;) {
                if (minutes > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
                                       minutes * 60) {
                    return;
                }
                const std::size_t i = next++;
                if (i >= seeds.size()) return;
                const TOutcome outcome = RunPlan(DrawHostilePlan(seeds[i]), tool, slack);
                std::lock_guard<std::mutex> lock(mutex);
                ++runs;
                if (outcome.iWrong) ++wrong;
                obtained += outcome.iObtained;
                if (outcome.iObtained == KQuantityCount) ++allObtained;
                if (outcome.iSeconds > longest) longest = outcome.iSeconds;
                if (!outcome.iReport.empty()) failures.push_back(outcome.iReport);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    std::printf("%d runs, %d values obtained, %d runs with every value, %d with a wrong value, %zu failed; "
                "longest %.3f s\n",
                runs, obtained, allObtained, wrong, failures.size(), longest);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// The servers that held a run for good: an endless subnegotiation, endless
// NOPs, data while the purge's answer is withheld, and a flood while the
// server reads nothing. Each run ends within its bound, the values that
// came before the hostility obtained, unless the hostility is lines more
// than the commands asked for, which make every value missing.
TEST(HostileServers, TheServersThatHeldARunEndWithinTheBound) {
    const std::string nop = "\xff\xf1";
    const auto action = [](TAction::TKind aKind, const std::string& aBytes, long aMicros) {
        TAction a;
        a.iKind = aKind;
        a.iBytes = aBytes;
        a.iMicros = aMicros;
        return a;
    };
    const long endless = 60000000L;
    struct TCase {
        const char* iWhat;
        std::vector<TAction> iActions;  // for the humidity
        bool iWithhold;
        bool iTemperatureStands;
    };
    const std::vector<TCase> cases = {
        {"endless subnegotiation",
         {action(TAction::ESend, "\xff\xfa\x18", 0), action(TAction::EFlood, std::string(64, 'x'), endless)}, false, true},
        {"endless NOPs", {action(TAction::EFlood, nop, endless)}, false, true},
        {"data while the purge's answer is withheld", {action(TAction::EFlood, "45.6\r\n", endless)}, true, false},
        {"a flood while reading nothing",
         {action(TAction::EDeaf, "", 0), action(TAction::EFlood, nop, endless)}, false, true},
    };
    const ToolCommand tool = ToolFromEnvironment(TARNEL_NATIVE_TOOL);
    const double slack = std::atof(FromEnvironment("TARNEL_HOSTILE_SLACK", "1").c_str());
    std::vector<std::string> reports(cases.size());
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        runs.emplace_back([&, i] {
            THostilePlan plan;
            plan.iJson = i % 2 == 1;
            TCommandScript& temperature = plan.iCommands[0];
            temperature.iHow = "answers";
            temperature.iReply = "-3.5\r\n";
            temperature.iObtained = true;
            temperature.iPrinted = "-3.5";
            temperature.iActions = {action(TAction::ESend, temperature.iReply, 0)};
            TCommandScript& humidity = plan.iCommands[1];
            humidity.iHow = cases[i].iWhat;
            humidity.iActions = cases[i].iActions;
            humidity.iWithholdPurge = cases[i].iWithhold;
            humidity.iReply = "45.6\r\n";
            const TOutcome outcome = RunPlan(plan, tool, slack);
            reports[i] = outcome.iReport;
            const int obtained = cases[i].iTemperatureStands ? 1 : 0;
            if (outcome.iObtained != obtained) reports[i] += "the temperature was not obtained as expected\n";
        });
    }
    for (std::thread& run : runs) run.join();
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(reports[i], "") << cases[i].iWhat;
}
