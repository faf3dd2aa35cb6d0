// The promise that every reading is right or missing, tried on many random
// sensors. For each seed the simulated sensor, answering one command at a
// time as firmware does, gets a behaviour for each command: prompt, late,
// split (the rest in time or late), silent, without a line end, overlong, a
// placeholder, nan or inf, or a hang-up (plan.h). The tool reads it with
// -a and with -a -j, each run against a fresh sensor, and every quantity
// must be the value sent for it or missing where the behaviour made it so,
// never another's; the status 0 exactly when all were obtained; the JSON
// valid; and the run within its bound. Several seeds run at once, each with
// its own sensor and port: the tool mostly waits. A failed run during which
// the machine held up a pseudo-terminal's bytes is tried again (pty_watch.h).
//
// ctest runs a fixed set of seeds (tests/campaign/CMakeLists.txt). Longer or
// other runs, and the replay that a failure prints:
//
//   TARNEL_CAMPAIGN_SEEDS=1000-2999 build/native/campaign_tests
//   TARNEL_CAMPAIGN_SEEDS=17,40-45 ctest --preset native -R '^wine\.campaign$'
//
// TARNEL_CAMPAIGN_JOBS sets how many seeds run at once. TARNEL_TOOL,
// TARNEL_RUNNER and TARNEL_PORT_MAP choose the tool as for the end-to-end
// suite (tests/support/port_map.h). TARNEL_CAMPAIGN_VIA=ser2net (or
// --via=ser2net) reads each sensor through its own ser2net over RFC 2217.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plan.h"
#include "port_map.h"
#include "process.h"
#include "pty_watch.h"
#include "sensor_files.h"
#include "sensor_sim.h"
#include "ser2net.h"
#include "temp_dir.h"
#include "tool_runner.h"
#include "verdict.h"

namespace {

// From the command line that CMake gives, unless the environment says otherwise.
std::string gSeedText = "1-20";
std::string gJobsText = "4";
std::string gCtestName;
std::string gCtestDir;
std::string gViaText;

// What starting and ending the tool may add to the exchanges' bound. On an
// idle machine a run against a prompt sensor takes 10 ms natively and 30 to
// 110 ms under Wine, its session up; a busy one adds its share.
constexpr double KNativeSlackS = 0.5;
constexpr double KWineSlackS = 1.0;

// A hold-up this long can move a reply across a bound: the plans keep 50 ms
// from each.
constexpr std::chrono::milliseconds KHeldUp(25);
constexpr int KTries = 3;

bool ParseSeeds(const std::string& aText, std::vector<std::uint32_t>& aSeeds) {
    aSeeds.clear();
    std::string::size_type start = 0;
    while (start <= aText.size()) {
        std::string::size_type comma = aText.find(',', start);
        if (comma == std::string::npos) comma = aText.size();
        const std::string item = aText.substr(start, comma - start);
        const std::string::size_type dash = item.find('-');
        char* end = nullptr;
        const unsigned long first = std::strtoul(item.c_str(), &end, 10);
        unsigned long last = first;
        if (item.empty() || end == item.c_str()) return false;
        if (dash != std::string::npos) {
            const char* high = item.c_str() + dash + 1;
            last = std::strtoul(high, &end, 10);
            if (end == high) return false;
        }
        if (*end != '\0' || last < first || last > 0xFFFFFFFFUL || last - first > 1000000) return false;
        for (unsigned long seed = first; seed <= last; ++seed) aSeeds.push_back(static_cast<std::uint32_t>(seed));
        start = comma + 1;
    }
    return !aSeeds.empty();
}

std::string FromEnvironment(const char* aName, const std::string& aDefault) {
    const char* value = std::getenv(aName);
    return value != nullptr && *value != '\0' ? value : aDefault;
}

std::string ShellQuoted(const std::string& aText) {
    std::string quoted = "'";
    for (char c : aText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ThisProgram() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("campaign_tests");
}

// The command lines that run this seed again, with everything that chose
// the tool and its ports.
std::string Replay(std::uint32_t aSeed) {
    const std::string seeds = "TARNEL_CAMPAIGN_SEEDS=" + std::to_string(aSeed);
    std::string direct = seeds;
    for (const char* name : {"TARNEL_CAMPAIGN_VIA", "TARNEL_TOOL", "TARNEL_RUNNER", "TARNEL_PORT_MAP", "TARNEL_SENSOR_SIM", "WINEPREFIX",
                             "WINEARCH", "WINELOADER", "TARNEL_WINE", "WINEDEBUG", "WINEDLLOVERRIDES"}) {
        const char* value = std::getenv(name);
        if (value != nullptr) direct += std::string(" ") + name + "=" + ShellQuoted(value);
    }
    direct += " " + ShellQuoted(ThisProgram());
    if (gCtestName.empty()) return "  replay: " + direct + "\n";
    // ctest starts the Wine session first, as the run that failed had it.
    return "  replay: " + seeds + " ctest --test-dir " + ShellQuoted(gCtestDir) + " -R " +
           ShellQuoted("^" + gCtestName + "$") + " --output-on-failure\n" + "      or: " + direct + "\n";
}

class CCampaign {
public:
    CCampaign() : iTool(ToolFromEnvironment(TARNEL_NATIVE_TOOL)), iPortMap(iTool.iTool) {}

    // False with the reason when the campaign cannot run here.
    bool Prepare(std::string& aWhy) {
        if (!iPortMap.Supported(aWhy)) return false;
        if (!iDir.Make("tarnel-campaign")) {
            aWhy = "cannot make a temporary directory";
            return false;
        }
        if (!iWatch.Start()) {
            aWhy = "cannot open a pseudo-terminal to watch";
            return false;
        }
        iPortMap.Isolate(iBase);
        iSlackS = iTool.iRunner.empty() ? KNativeSlackS : KWineSlackS;
        iViaSer2Net = FromEnvironment("TARNEL_CAMPAIGN_VIA", gViaText) == "ser2net";
        if (iViaSer2Net && CSer2Net::Program().empty()) {
            aWhy = "ser2net is not installed (tools/install-deps.sh)";
            return false;
        }
        // A device text without a usable number means COM1: never a real port.
        return iPortMap.Map(1, iDir.PathOf("no-such-port"), iBase, aWhy);
    }

    void Run(const std::vector<std::uint32_t>& aSeeds, int aJobs) {
        iSeeds = aSeeds;
        std::vector<std::thread> workers;
        for (int job = 0; job < aJobs; ++job) workers.emplace_back(&CCampaign::Work, this, 3 + job);
        for (std::thread& worker : workers) worker.join();
        iPortMap.Clear();
    }

    const std::vector<std::string>& Failures() const { return iFailures; }
    // One line a failed run, in the order they ended.
    const std::vector<std::string>& Summaries() const { return iSummaries; }
    std::vector<std::uint32_t> FailedSeeds() const {
        std::vector<std::uint32_t> seeds = iFailedSeeds;
        std::sort(seeds.begin(), seeds.end());
        seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
        return seeds;
    }
    int Runs() const { return iRuns; }
    // Runs held up in every try.
    int Unjudged() const { return iUnjudged; }
    // The summaries of the failed runs tried again.
    const std::vector<std::string>& HeldUpRuns() const { return iHeldUpRuns; }
    long LongestHoldMs() { return static_cast<long>(iWatch.Longest().count()); }
    double WorstOverBound() const { return iWorstOverBound; }
    double Quickest() const { return iQuickest; }
    double Slack() const { return iSlackS; }

private:
    void Work(int aPort) {
        ProcessOptions options = iBase;
        for (;;) {
            const std::size_t next = iNext++;
            if (next >= iSeeds.size()) return;
            for (bool json : {false, true}) RunSeed(iSeeds[next], json, aPort, options);
        }
    }

    // A run is judged on the plan's times. When the machine held up a
    // terminal's bytes meanwhile, its sensor did not keep them: a failed run
    // is tried again, and one that never ran on time is left unjudged. A run
    // that fails on time fails.
    void RunSeed(std::uint32_t aSeed, bool aJson, int aPort, ProcessOptions& aOptions) {
        std::string report;
        std::string summary;
        int tries = 0;
        bool heldUp = false;
        std::vector<std::string> heldUpRuns;
        do {
            const CPtyWatch::TClock::time_point from = CPtyWatch::TClock::now();
            report = TryRun(aSeed, aJson, aPort, aOptions, summary);
            heldUp = !report.empty() && iWatch.HeldUp(from, CPtyWatch::TClock::now(), KHeldUp);
            if (heldUp) heldUpRuns.push_back(summary);
        } while (heldUp && ++tries < KTries);

        std::lock_guard<std::mutex> lock(iResultLock);
        ++iRuns;
        iHeldUpRuns.insert(iHeldUpRuns.end(), heldUpRuns.begin(), heldUpRuns.end());
        if (report.empty()) return;
        if (heldUp) {
            ++iUnjudged;
            return;
        }
        iFailures.push_back(report);
        iSummaries.push_back(summary);
        iFailedSeeds.push_back(aSeed);
    }

    // The report of a failed run and its summary line; empty when the run
    // kept every promise.
    std::string TryRun(std::uint32_t aSeed, bool aJson, int aPort, ProcessOptions& aOptions, std::string& aSummary) {
        const TPlan plan = DrawPlan(aSeed);
        const std::string form = aJson ? "json" : "plain";
        const std::string log = iDir.PathOf("seed-" + std::to_string(aSeed) + "-" + form + ".log");
        std::vector<std::string> sensorArgs = {"--log=" + log};
        const std::vector<std::string> planArgs = SensorArgs(plan);
        sensorArgs.insert(sensorArgs.end(), planArgs.begin(), planArgs.end());

        std::string problems;
        CSensorSim sensor;
        std::string error;
        ProcessResult run;
        std::string port = "COM" + std::to_string(aPort);
        const double limit = BoundSeconds(plan) + iSlackS;
        CSer2Net server;
        if (!sensor.Start(sensorArgs, &error)) {
            problems = "the sensor did not start: " + error + "\n";
        } else {
            if (iViaSer2Net) {
                // A ser2net of its own in front of the sensor, its files in a
                // folder of this job's.
                const std::string dir = iDir.PathOf("ser2net-" + std::to_string(aPort));
                mkdir(dir.c_str(), 0700);
                if (server.Start(sensor.TerminalPath(), "9600n81", dir, &error)) {
                    port = server.Rfc2217();
                } else {
                    problems = error + "\n";
                }
            } else {
                std::lock_guard<std::mutex> lock(iMapLock);
                if (!iPortMap.Map(aPort, sensor.TerminalPath(), aOptions, error)) problems = error + "\n";
            }
            if (problems.empty()) {
                std::vector<std::string> toolArgs = {"-d", port, "-a"};
                if (aJson) toolArgs.push_back("-j");
                // Killed well past the bound, so that a slow run shows its time.
                aOptions.iTimeoutMs = static_cast<int>((limit + 10.0) * 1000.0);
                run = RunProcess(ToolArgv(iTool, toolArgs), aOptions);
                iPortMap.Normalize(run);
                server.Stop();
                sensor.Stop();
                problems = RunProblems(plan, aJson, run, limit);
            }
        }

        std::string report;
        if (!problems.empty()) {
            char time[64];
            std::snprintf(time, sizeof time, "%.3f s (bound %.3f s)", run.iSeconds, limit);
            report = "seed " + std::to_string(aSeed) + ", tarnel -d " + port + " -a" + (aJson ? " -j" : "") + "\n" +
                     Describe(plan) + "  printed (status " + std::to_string(run.iStatus) + ", " + time + "):\n" +
                     "    " + Visible(run.iOut) + "\n" + "  problems:\n";
            for (const std::string& line : SplitLines(problems)) report += "    " + line + "\n";
            report += "  the sensor's traffic:\n" + SensorTimeline(ReadWholeFile(log), 40, 1000) + Replay(aSeed);
            aSummary = "seed " + std::to_string(aSeed) + " " + form + ":";
            for (const std::string& line : SplitLines(problems)) aSummary += " " + line + ";";
        } else {
            std::lock_guard<std::mutex> lock(iResultLock);
            iWorstOverBound = std::max(iWorstOverBound, run.iSeconds - (limit - iSlackS));
        }
        std::remove(log.c_str());
        {
            std::lock_guard<std::mutex> lock(iResultLock);
            iQuickest = std::min(iQuickest, run.iSeconds);
        }
        return report;
    }

    ToolCommand iTool;
    CPortMap iPortMap;
    CTempDir iDir;
    ProcessOptions iBase;
    double iSlackS = KNativeSlackS;
    bool iViaSer2Net = false;
    std::vector<std::uint32_t> iSeeds;
    std::atomic<std::size_t> iNext{0};
    std::mutex iMapLock;
    std::mutex iResultLock;
    std::vector<std::string> iFailures;
    std::vector<std::string> iSummaries;
    std::vector<std::uint32_t> iFailedSeeds;
    CPtyWatch iWatch;
    int iRuns = 0;
    int iUnjudged = 0;
    std::vector<std::string> iHeldUpRuns;
    double iWorstOverBound = -1e9;
    double iQuickest = 1e9;
};

TEST(Campaign, EveryReadingIsRightOrMissing) {
    ASSERT_EQ(PoolClash(), "");
    std::vector<std::uint32_t> seeds;
    const std::string seedText = FromEnvironment("TARNEL_CAMPAIGN_SEEDS", gSeedText);
    ASSERT_TRUE(ParseSeeds(seedText, seeds)) << "bad seeds '" << seedText << "' (want N, N-M, or a list of them)";
    const std::string jobsText = FromEnvironment("TARNEL_CAMPAIGN_JOBS", gJobsText);
    const int jobs = std::atoi(jobsText.c_str());
    ASSERT_TRUE(jobs >= 1 && jobs <= 16) << "bad job count '" << jobsText << "' (1 to 16)";

    CCampaign campaign;
    std::string why;
    ASSERT_TRUE(campaign.Prepare(why)) << why;
    const auto start = std::chrono::steady_clock::now();
    campaign.Run(seeds, jobs);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("campaign: seeds %s, %d runs, %d at once, %.1f s; quickest run %.3f s, slowest %+.3f s beyond its "
                "bound (slack %.1f s)\n",
                seedText.c_str(), campaign.Runs(), jobs, wall, campaign.Quickest(), campaign.WorstOverBound(),
                campaign.Slack());
    std::printf("  %d failed tries with a terminal's bytes held up for more than %ld ms (the longest %ld ms), "
                "%d runs held up in each of %d tries and not judged\n",
                static_cast<int>(campaign.HeldUpRuns().size()), static_cast<long>(KHeldUp.count()),
                campaign.LongestHoldMs(), campaign.Unjudged(), KTries);
    for (const std::string& line : campaign.HeldUpRuns()) std::printf("  held up: %s\n", line.c_str());
    // A few runs may meet a busy machine; a campaign that judged little
    // has not tested the promise.
    EXPECT_LE(campaign.Unjudged() * 20, campaign.Runs())
        << campaign.Unjudged() << " of " << campaign.Runs() << " runs were held up in every try: the machine is too "
        << "busy to play the sensors' times";
    const std::vector<std::string>& failures = campaign.Failures();
    const std::size_t shown = std::min<std::size_t>(failures.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) ADD_FAILURE() << failures[i];
    if (!failures.empty()) {
        std::string list;
        for (std::uint32_t seed : campaign.FailedSeeds()) list += (list.empty() ? "" : ",") + std::to_string(seed);
        std::string summaries;
        for (const std::string& line : campaign.Summaries()) summaries += "  " + line + "\n";
        ADD_FAILURE() << failures.size() << " of " << campaign.Runs() << " runs failed (" << shown
                      << " shown in full):\n" << summaries << "seeds " << list;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string::size_type equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        if (name == "--seeds") {
            gSeedText = value;
        } else if (name == "--jobs") {
            gJobsText = value;
        } else if (name == "--ctest-name") {
            gCtestName = value;
        } else if (name == "--ctest-dir") {
            gCtestDir = value;
        } else if (name == "--via") {
            gViaText = value;
        } else {
            std::fprintf(stderr, "campaign_tests: unknown argument %s\n", argv[i]);
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
