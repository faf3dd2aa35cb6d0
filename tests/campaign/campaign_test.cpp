// The promise that every reading is right or missing, tried on many random
// sensors. For each seed the simulated sensor, answering one command at a
// time as firmware does, plays a timed script drawn from everything a line
// can carry (plan.h): each command's reply from its quantity's pool or
// malformed, at any time up to 2.2 s, in pieces; stray, blank and echo lines
// around it; lines sent unasked; an adapter's latency; hang-ups. The tool
// reads it with options the seed draws (any selection, -j, -v), some seeds
// twice back to back on the same sensor, and every quantity asked must be
// its own reply's value or missing, never another line's: where the sensor
// sent only its replies, as their times fix it; the status 0 exactly when
// all were obtained; the JSON valid; -v's messages in their place; and the
// run within its bound. Wrong values are counted apart, not failed, in
// runs whose sensor log shows every line more after the documented
// listening (sight.h), and in runs whose lines before the first reply are
// as many as their exchanges, which read as a prompt sensor's; a sensor
// kind excuses nothing. Several seeds run at
// once, each with its own sensor and port: the tool mostly waits. A failed
// run during which the machine held up a pseudo-terminal's bytes is tried
// again (pty_watch.h).
//
// ctest runs a fixed set of seeds (tests/campaign/CMakeLists.txt). Longer or
// other runs, and the replay that a failure prints:
//
//   TARNEL_CAMPAIGN_SEEDS=1000-2999 build/native/campaign_tests
//   TARNEL_CAMPAIGN_SEEDS=17,40-45 ctest --preset native -R '^wine\.campaign$'
//   TARNEL_CAMPAIGN_MINUTES=60 TARNEL_CAMPAIGN_SEEDS=1000-999999 build/native/campaign_tests
//
// TARNEL_CAMPAIGN_JOBS sets how many seeds run at once,
// TARNEL_CAMPAIGN_MINUTES stops taking new seeds after that long, and
// TARNEL_CAMPAIGN_KINDS=replies,strays,undetectable runs only the seeds
// that draw those kinds of sensor.
// TARNEL_TOOL, TARNEL_RUNNER and TARNEL_PORT_MAP choose the tool as for the
// end-to-end suite (tests/support/port_map.h).
// TARNEL_CAMPAIGN_VIA=ser2net (or --via=ser2net) reads each sensor through
// its own ser2net over RFC 2217.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plan.h"
#include "seeds.h"
#include "port_map.h"
#include "process.h"
#include "pty_watch.h"
#include "sensor_files.h"
#include "sensor_sim.h"
#include "sight.h"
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

// Stops taking new seeds after this many minutes; 0: never.
double gMinutes = 0.0;
// The kinds of sensor to run, by SensorKindName's first word; empty: all.
std::string gKinds;

bool KindWanted(TSensorKind aKind) {
    if (gKinds.empty()) return true;
    const std::string name = SensorKindName(aKind);
    return gKinds.find(name.substr(0, name.find(' '))) != std::string::npos;
}

// What starting and ending the tool may add to the exchanges' bound. On an
// idle machine a run against a prompt sensor takes 10 ms natively and 30 to
// 110 ms under Wine, its session up; a busy one adds its share.
constexpr double KNativeSlackS = 0.5;
constexpr double KWineSlackS = 1.0;

// How long before its exit a run may have stopped reading: its close and
// its end, and under Wine the session's. Lines sent in that time count as
// left for the run after it.
constexpr long long KNativeLastReadUs = 200000;
constexpr long long KWineLastReadUs = 600000;

// The longest listening after the last exchange, after a failed one, and
// a tenth for the sensor's own delivery.
constexpr int KLongestListeningMs = 2600;

// A hold-up this long can move a reply across a bound: the plans keep 50 ms
// from each.
constexpr std::chrono::milliseconds KHeldUp(25);
constexpr int KTries = 3;

long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
bool HangsUpInsideAReply(const TPlan& aPlan) {
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        if (aPlan.iRun.iSelected[quantity] &&
            aPlan.iCommands[quantity].iHow.find("hang-up inside") != std::string::npos) {
            return true;
        }
    }
    return false;
}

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
        iStart = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int job = 0; job < aJobs; ++job) workers.emplace_back(&CCampaign::Work, this, 3 + job);
        for (std::thread& worker : workers) worker.join();
        iPortMap.Clear();
    }

    // The report of runs made by hand, one after another on one sensor;
    // empty when they kept every promise but the undetectable ones. Tried
    // again, as the seeds are, while the machine held up a terminal.
    std::string RunPlans(const std::vector<TPlan>& aRuns) {
        ProcessOptions options = iBase;
        std::string report;
        int tries = 0;
        bool heldUp = false;
        do {
            const CPtyWatch::TClock::time_point from = CPtyWatch::TClock::now();
            report.clear();
            for (const TTry& result : TryRuns(aRuns, 3, options)) report += result.iReport;
            heldUp = !report.empty() && iWatch.HeldUp(from, CPtyWatch::TClock::now(), KHeldUp);
        } while (heldUp && ++tries < KTries);
        return report;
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
    int Pairs() const { return iPairs; }
    int SeedsRun() const { return static_cast<int>(std::min(iNext.load(), iSeeds.size())); }
    // Runs held up in every try.
    int Unjudged() const { return iUnjudged; }
    int NotUnderWine() const { return iNotUnderWine; }
    // The summaries of the failed runs tried again.
    const std::vector<std::string>& HeldUpRuns() const { return iHeldUpRuns; }
    long LongestHoldMs() { return static_cast<long>(iWatch.Longest().count()); }
    double WorstOverBound() const { return iWorstOverBound; }
    double Quickest() const { return iQuickest; }
    double Slack() const { return iSlackS; }
    // Per kind of sensor: runs, runs that printed a wrong value, quantities
    // obtained of those asked.
    struct TKindCount {
        int iRuns = 0;
        int iWrong = 0;
        int iObtained = 0;
        int iAsked = 0;
        int iExact = 0;
    };
    const TKindCount& Count(TSensorKind aKind) const { return iCounts[static_cast<int>(aKind)]; }
    // The runs whose lines before the first reply fill every exchange, of any kind.
    const TKindCount& LinesFirstCount() const { return iLinesFirstCount; }
    // Second runs on a sensor that may still send what the first asked for,
    // and how many of them the lines before the first reply filled.
    int AfterLeftovers() const { return iAfterLeftovers; }
    // Runs with a wrong value whose lines, by the sensor's log, came where
    // the documented looks and listening do not count them.
    int OutOfSightWrong() const { return iOutOfSightWrong; }
    int LinesFirstAfterLeftovers() const { return iLinesFirstAfterLeftovers; }
    // The summaries of the runs whose wrong values are counted apart:
    // undetectable, or lines before the first reply in every exchange.
    const std::vector<std::string>& UndetectedWrong() const { return iUndetectedWrong; }

private:
    void Work(int aPort) {
        ProcessOptions options = iBase;
        for (;;) {
            if (gMinutes > 0.0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - iStart).count() >
                                      gMinutes * 60.0) {
                return;
            }
            const std::size_t next = iNext++;
            if (next >= iSeeds.size()) return;
            RunSeed(iSeeds[next], aPort, options);
        }
    }

    struct TTry {
        std::string iReport;    // of a failed run; empty when it kept every promise
        std::string iSummary;
        bool iWrong = false;    // printed a value that is not its reply's
        bool iLinesFirst = false;  // as judged, after the run before
        bool iOutOfSight = false;  // a shift the documented rule cannot see
        // What cannot be detected prints wrong values that are counted, not
        // failed: lines more that the sensor's log shows came after the
        // documented listening, and lines that fill every exchange before
        // the first reply, as a prompt sensor's replies would (whether the
        // look before a command or the command's exchange reads a line that
        // comes just then, a network hop decides, which the log cannot
        // show). A sensor kind excuses nothing: a command left unanswered
        // is judged by the log too.
        bool Excused() const { return iLinesFirst || iOutOfSight; }
        int iObtained = 0;
        int iAsked = 0;
    };

    // A run is judged on the plan's times. When the machine held up a
    // terminal's bytes meanwhile, its sensor did not keep them: failed runs
    // are tried again, and runs that never ran on time are left unjudged.
    // A run that fails on time fails.
    void RunSeed(std::uint32_t aSeed, int aPort, ProcessOptions& aOptions) {
        const std::vector<TPlan> runs = DrawRuns(aSeed);
        bool wanted = false;
        for (const TPlan& plan : runs) wanted = wanted || KindWanted(plan.iKind);
        if (!wanted) return;
        // Wine shows a terminal's hang-up as silence, where Windows' own
        // drivers fail the read of a device that is gone: a hang-up inside
        // a reply is then a sensor that stopped mid-reply, which reads as a
        // reply without a line end. Not drawn there; counted.
        if (!iTool.iRunner.empty() && HangsUpInsideAReply(runs.front())) {
            std::lock_guard<std::mutex> lock(iResultLock);
            iNotUnderWine += static_cast<int>(runs.size());
            return;
        }
        std::vector<TTry> results;
        int tries = 0;
        bool heldUp = false;
        std::vector<std::string> heldUpRuns;
        do {
            const CPtyWatch::TClock::time_point from = CPtyWatch::TClock::now();
            results = TryRuns(runs, aPort, aOptions);
            bool failed = false;
            for (const TTry& result : results) failed = failed || !result.iReport.empty();
            heldUp = failed && iWatch.HeldUp(from, CPtyWatch::TClock::now(), KHeldUp);
            if (heldUp) {
                for (const TTry& result : results) {
                    if (!result.iSummary.empty()) heldUpRuns.push_back(result.iSummary);
                }
            }
        } while (heldUp && ++tries < KTries);

        std::lock_guard<std::mutex> lock(iResultLock);
        iRuns += static_cast<int>(runs.size());
        if (runs.size() > 1) ++iPairs;
        iHeldUpRuns.insert(iHeldUpRuns.end(), heldUpRuns.begin(), heldUpRuns.end());
        if (heldUp) {
            iUnjudged += static_cast<int>(runs.size());
            return;
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const TPlan& plan = runs[i];
            const TTry& result = results[i];
            TKindCount& count = iCounts[static_cast<int>(plan.iKind)];
            ++count.iRuns;
            count.iObtained += result.iObtained;
            count.iAsked += result.iAsked;
            if (plan.iExact) ++count.iExact;
            if (result.iWrong) ++count.iWrong;
            if (plan.iFollows && plan.iLeftovers) {
                ++iAfterLeftovers;
                if (result.iLinesFirst) ++iLinesFirstAfterLeftovers;
            }
            if (result.iLinesFirst) {
                ++iLinesFirstCount.iRuns;
                iLinesFirstCount.iObtained += result.iObtained;
                iLinesFirstCount.iAsked += result.iAsked;
                if (result.iWrong) ++iLinesFirstCount.iWrong;
            }
            if (result.iWrong && result.iOutOfSight) ++iOutOfSightWrong;
            if (result.Excused() && result.iWrong) iUndetectedWrong.push_back(result.iSummary);
            if (result.iReport.empty()) continue;
            iFailures.push_back(result.iReport);
            iSummaries.push_back(result.iSummary);
            iFailedSeeds.push_back(aSeed);
        }
    }

    // Runs the tool once for each plan, back to back on one sensor.
    std::vector<TTry> TryRuns(const std::vector<TPlan>& aRuns, int aPort, ProcessOptions& aOptions) {
        const std::uint32_t seed = aRuns.front().iSeed;
        const std::string log = iDir.PathOf("seed-" + std::to_string(seed) + ".log");
        const std::string scriptPath = iDir.PathOf("seed-" + std::to_string(seed) + ".script");
        {
            std::ofstream script(scriptPath, std::ios::binary | std::ios::trunc);
            script << Script(aRuns.front());
        }
        std::vector<std::string> sensorArgs = {"--log=" + log};
        const std::vector<std::string> planArgs = SensorArgs(aRuns.front(), scriptPath);
        sensorArgs.insert(sensorArgs.end(), planArgs.begin(), planArgs.end());

        std::string problems;
        CSensorSim sensor;
        std::string error;
        std::string port = "COM" + std::to_string(aPort);
        CSer2Net server;
        std::vector<ProcessResult> outputs;
        std::vector<long long> startedUs;
        std::vector<long long> endedUs;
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
            for (const TPlan& plan : aRuns) {
                if (!problems.empty()) break;
                std::vector<std::string> toolArgs = {"-d", port};
                toolArgs.insert(toolArgs.end(), plan.iRun.iArgs.begin(), plan.iRun.iArgs.end());
                // Killed well past the bound, so that a slow run shows its time.
                aOptions.iTimeoutMs = static_cast<int>((BoundSeconds(plan) + iSlackS + 10.0) * 1000.0);
                startedUs.push_back(NowUs());
                outputs.push_back(RunProcess(ToolArgv(iTool, toolArgs), aOptions));
                endedUs.push_back(NowUs());
                iPortMap.Normalize(outputs.back());
            }
            // A line the documented listening would have met shows only in
            // the sensor's log: where a run printed a wrong value, the
            // sensor goes on for the longest listening, so that a tool that
            // stopped listening early is not excused by a sensor stopped
            // with it.
            bool wrong = false;
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                wrong = wrong || !Judge(aRuns[i], outputs[i], BoundSeconds(aRuns[i]) + iSlackS).iWrong.empty();
            }
            if (wrong) std::this_thread::sleep_for(std::chrono::milliseconds(KLongestListeningMs));
            server.Stop();
            sensor.Stop();
        }
        const std::string logText = ReadWholeFile(log);
        const std::string traffic = SensorTimeline(logText, 40, 1000);
        const std::vector<TSensorChunk> chunks = SensorChunks(logText);
        std::remove(log.c_str());
        std::remove(scriptPath.c_str());

        std::vector<TTry> results;
        for (std::size_t i = 0; i < aRuns.size(); ++i) {
            const TPlan& plan = aRuns[i];
            const double limit = BoundSeconds(plan) + iSlackS;
            TVerdict verdict;
            ProcessResult run;
            if (i < outputs.size()) {
                run = outputs[i];
                verdict = Judge(plan, run, limit);
            } else {
                verdict.iProblems = problems;
            }
            // What the run before left is known once it has run: the lines
            // the sensor had sent by then were that run's to read.
            TPlan judged = plan;
            if (i > 0 && i - 1 < endedUs.size()) {
                const long long lastRead =
                    endedUs[i - 1] - (iTool.iRunner.empty() ? KNativeLastReadUs : KWineLastReadUs);
                int out = 0;
                for (const TSensorChunk& chunk : chunks) {
                    if (chunk.iSent && chunk.iMicros <= lastRead) {
                        out += static_cast<int>(std::count(chunk.iBytes.begin(), chunk.iBytes.end(), '\n'));
                    }
                }
                judged.iLinesFirst = LinesFirstAfter(plan, out);
            }
            TTry result = Verdict(judged, port, run, verdict, limit, traffic,
                                  i < endedUs.size() && ShiftOutOfSight(chunks, startedUs[i], endedUs[i]));
            results.push_back(result);
        }
        return results;
    }

    // aOutOfSight: the sensor's log shows that the lines after those the
    // exchanges took came later than the documented listening.
    TTry Verdict(const TPlan& aPlan, const std::string& aPort, const ProcessResult& aRun, const TVerdict& aVerdict,
                 double aLimit, const std::string& aTraffic, bool aOutOfSight) {
        const std::uint32_t seed = aPlan.iSeed;
        const std::string& problems = aVerdict.iProblems;
        const std::string options = OptionsText(aPlan.iRun);
        TTry result;
        result.iWrong = !aVerdict.iWrong.empty();
        result.iLinesFirst = aPlan.iLinesFirst;
        result.iOutOfSight = aOutOfSight;
        result.iObtained = aVerdict.iObtained;
        for (bool selected : aPlan.iRun.iSelected) result.iAsked += selected ? 1 : 0;
        const std::string wrong = result.Excused() ? "" : aVerdict.iWrong;
        const std::string all = aVerdict.iWrong + problems;
        const std::string which = aPlan.iFollows ? " (second run)" : "";
        if (!all.empty()) {
            result.iSummary = "seed " + std::to_string(seed) + which + " '" + options + "' (" +
                              SensorKindName(aPlan.iKind) +
                              (aPlan.iLinesFirst ? std::string("; ") + KLinesFirstName : std::string()) + "):";
            for (const std::string& line : SplitLines(all)) result.iSummary += " " + line + ";";
        }
        if (!wrong.empty() || !problems.empty()) {
            char time[64];
            std::snprintf(time, sizeof time, "%.3f s (bound %.3f s)", aRun.iSeconds, aLimit);
            result.iReport = "seed " + std::to_string(seed) + which + ", tarnel -d " + aPort + " " + options + "\n" +
                             Describe(aPlan) + "  printed (status " + std::to_string(aRun.iStatus) + ", " + time +
                             "):\n" + "    " + Visible(aRun.iOut) + "\n" + "  problems:\n";
            for (const std::string& line : SplitLines(wrong + problems)) result.iReport += "    " + line + "\n";
            result.iReport += "  the sensor's traffic:\n" + aTraffic +
                              (seed == 0 ? "  replay: " + ShellQuoted(ThisProgram()) +
                                               " --gtest_filter=Campaign.HandMadeSensorsAreJudgedAsTheyAre\n"
                                         : Replay(seed));
        } else if (aRun.iSeconds > 0.0) {
            std::lock_guard<std::mutex> lock(iResultLock);
            iWorstOverBound = std::max(iWorstOverBound, aRun.iSeconds - (aLimit - iSlackS));
            iQuickest = std::min(iQuickest, aRun.iSeconds);
        }
        return result;
    }

    ToolCommand iTool;
    CPortMap iPortMap;
    CTempDir iDir;
    ProcessOptions iBase;
    double iSlackS = KNativeSlackS;
    bool iViaSer2Net = false;
    std::vector<std::uint32_t> iSeeds;
    std::atomic<std::size_t> iNext{0};
    std::chrono::steady_clock::time_point iStart = std::chrono::steady_clock::now();
    std::mutex iMapLock;
    std::mutex iResultLock;
    std::vector<std::string> iFailures;
    std::vector<std::string> iSummaries;
    std::vector<std::uint32_t> iFailedSeeds;
    CPtyWatch iWatch;
    int iRuns = 0;
    int iPairs = 0;
    int iUnjudged = 0;
    int iNotUnderWine = 0;
    std::vector<std::string> iHeldUpRuns;
    double iWorstOverBound = -1e9;
    double iQuickest = 1e9;
    TKindCount iCounts[3];
    TKindCount iLinesFirstCount;
    int iAfterLeftovers = 0;
    int iLinesFirstAfterLeftovers = 0;
    int iOutOfSightWrong = 0;
    std::vector<std::string> iUndetectedWrong;
};

TCommandPlan HandReply(const std::string& aText, const std::string& aPrinted, long aAtUs) {
    TCommandPlan command;
    command.iHow = "by hand";
    command.iReply = aText + "\r\n";
    command.iReplyObtained = true;
    command.iReplyValue = aPrinted;
    command.iChunks.push_back(TChunk{aAtUs, command.iReply});
    return command;
}

// Sensors made by hand that every tool keeping the promise reads without a
// wrong value, and mostly with every value: the campaign's whole machinery,
// script, sensor and verdict, on plans whose outcome is known.
TEST(Campaign, HandMadeSensorsAreJudgedAsTheyAre) {
    std::vector<TPlan> plans;
    TPlan prompt;  // seed 0: made by hand
    prompt.iLatencyMs = 16;
    prompt.iCommands[0] = HandReply("-3.5", "-3.5", 0);
    prompt.iCommands[1] = HandReply("45.6", "45.6", 20000);
    prompt.iCommands[2] = HandReply("1013.2", "1013.2", 300000);
    prompt.iCommands[3] = HandReply("AB-1", "AB-1", 0);
    plans.push_back(prompt);
    // A line after the last reply: the tool has what it asked for, or says
    // that it cannot be sure of it.
    TPlan trailer = prompt;
    trailer.iKind = TSensorKind::EStrays;
    trailer.iCommands[3].iChunks.push_back(TChunk{30000, "OK\r\n"});
    trailer.iOtherLines.push_back("OK\r\n");
    plans.push_back(trailer);
    // A status line back to back with every reply.
    TPlan status = prompt;
    status.iKind = TSensorKind::EStrays;
    status.iLatencyMs = 0;
    for (TCommandPlan& command : status.iCommands) command.iChunks[0].iBytes += "OK\r\n";
    status.iOtherLines.push_back("OK\r\n");
    plans.push_back(status);
    // Lines unasked long after the run.
    TPlan unasked = prompt;
    unasked.iKind = TSensorKind::EStrays;
    unasked.iUnasked.push_back(TChunk{7000000, "12.5\r\n"});
    unasked.iOtherLines.push_back("12.5\r\n");
    plans.push_back(unasked);

    // A line before every reply (the sensor acknowledges each command), where
    // a run of one or two commands has no later exchange to measure how long
    // the sensor takes.
    TPlan acknowledges = prompt;
    acknowledges.iKind = TSensorKind::EStrays;
    acknowledges.iLatencyMs = 0;
    for (TCommandPlan& command : acknowledges.iCommands) {
        command.iChunks[0].iOffsetUs = 50000;
        command.iChunks.insert(command.iChunks.begin(), TChunk{0, "ACK\r\n"});
        command.iReplyChunk = 1;
    }
    acknowledges.iOtherLines.push_back("ACK\r\n");
    // Two lines before every reply, the second 3 ms after the first: a run
    // of one or two commands answered by them alone has measured the
    // sensor's lines, not its turnaround.
    TPlan twoBefore = prompt;
    twoBefore.iKind = TSensorKind::EStrays;
    twoBefore.iLatencyMs = 0;
    for (TCommandPlan& command : twoBefore.iCommands) {
        command.iChunks[0].iOffsetUs = 49000;
        command.iChunks.insert(command.iChunks.begin(), {TChunk{0, "0\r\n"}, TChunk{3000, "0\r\n"}});
        command.iReplyChunk = 2;
    }
    twoBefore.iOtherLines.push_back("0\r\n");

    CCampaign campaign;
    std::string why;
    ASSERT_TRUE(campaign.Prepare(why)) << why;
    for (const TPlan& plan : plans) {
        for (const std::vector<std::string>& options :
             std::vector<std::vector<std::string>>{{"-a"}, {"-a", "-j"}, {"-n", "-v"}, {"-a", "-h", "-j"}}) {
            TPlan run = plan;
            run.iRun = Selection(options);
            Expectations(run);
            EXPECT_EQ(campaign.RunPlans({run}), "");
        }
    }
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-n", "-j"}, {"-t"}, {"-vp"}, {"--name", "--pressure"}}) {
        TPlan run = acknowledges;
        run.iRun = Selection(options);
        Expectations(run);
        EXPECT_FALSE(run.iLinesFirst) << OptionsText(run.iRun);
        EXPECT_EQ(campaign.RunPlans({run}), "");
    }
    // Two lines fill the two exchanges of a lone quantity, or of the
    // humidity and the name: their wrong values are counted apart. All
    // four make four exchanges, and the later ones meet the replies.
    struct TTwoBefore {
        std::vector<std::string> iOptions;
        bool iLinesFirst;
    };
    for (const TTwoBefore& item : std::vector<TTwoBefore>{
             {{"-h"}, true}, {{"-a", "-h", "-j"}, true}, {{"-n", "-v"}, true}, {{"-a"}, false}}) {
        TPlan run = twoBefore;
        run.iRun = Selection(item.iOptions);
        Expectations(run);
        EXPECT_EQ(run.iLinesFirst, item.iLinesFirst) << OptionsText(run.iRun);
        EXPECT_EQ(campaign.RunPlans({run}), "");
    }
}

TEST(Campaign, EveryReadingIsRightOrMissing) {
    ASSERT_EQ(PoolClash(), "");
    std::vector<std::uint32_t> seeds;
    const std::string seedText = FromEnvironment("TARNEL_CAMPAIGN_SEEDS", gSeedText);
    ASSERT_TRUE(ParseSeeds(seedText, seeds)) << "bad seeds '" << seedText << "' (want N, N-M, or a list of them)";
    const std::string jobsText = FromEnvironment("TARNEL_CAMPAIGN_JOBS", gJobsText);
    gKinds = FromEnvironment("TARNEL_CAMPAIGN_KINDS", "");
    const char* minutes = std::getenv("TARNEL_CAMPAIGN_MINUTES");
    if (minutes != nullptr && *minutes != '\0') gMinutes = std::atof(minutes);
    const int jobs = std::atoi(jobsText.c_str());
    ASSERT_TRUE(jobs >= 1 && jobs <= 16) << "bad job count '" << jobsText << "' (1 to 16)";

    CCampaign campaign;
    std::string why;
    ASSERT_TRUE(campaign.Prepare(why)) << why;
    const auto start = std::chrono::steady_clock::now();
    campaign.Run(seeds, jobs);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("campaign: seeds %s (%d of them run), %d runs (%d pairs back to back), %d at once, %.1f s; quickest run %.3f s, slowest "
                "%+.3f s beyond its bound (slack %.1f s)\n",
                seedText.c_str(), campaign.SeedsRun(), campaign.Runs(), campaign.Pairs(), jobs, wall, campaign.Quickest(),
                campaign.WorstOverBound(), campaign.Slack());
    for (TSensorKind kind : {TSensorKind::EReplies, TSensorKind::EStrays, TSensorKind::EUndetectable}) {
        const CCampaign::TKindCount& count = campaign.Count(kind);
        std::printf("  %-13s %5d runs (%d with every outcome fixed), %d printed a wrong value, %d of %d "
                    "quantities obtained\n",
                    SensorKindName(kind), count.iRuns, count.iExact, count.iWrong, count.iObtained, count.iAsked);
    }
    const CCampaign::TKindCount& linesFirst = campaign.LinesFirstCount();
    std::printf("  of them, %s: %d runs (%d of the %d second runs that may meet leftovers), %d printed a wrong "
                "value, %d of %d quantities obtained\n",
                KLinesFirstName, linesFirst.iRuns, campaign.LinesFirstAfterLeftovers(), campaign.AfterLeftovers(),
                linesFirst.iWrong, linesFirst.iObtained, linesFirst.iAsked);
    std::printf("  %d runs printed a wrong value whose lines more came, by the sensor's log, after the listening "
                "their latencies call for\n",
                campaign.OutOfSightWrong());
    for (const std::string& line : campaign.UndetectedWrong()) std::printf("  not failed: %s\n", line.c_str());
    std::printf("  %d failed tries with a terminal's bytes held up for more than %ld ms (the longest %ld ms), "
                "%d runs held up in each of %d tries and not judged\n",
                static_cast<int>(campaign.HeldUpRuns().size()), static_cast<long>(KHeldUp.count()),
                campaign.LongestHoldMs(), campaign.Unjudged(), KTries);
    for (const std::string& line : campaign.HeldUpRuns()) std::printf("  held up: %s\n", line.c_str());
    if (campaign.NotUnderWine() > 0) {
        std::printf("  %d runs not made under Wine: a hang-up inside a reply, which Wine shows as silence\n",
                    campaign.NotUnderWine());
    }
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
        } else if (name == "--minutes") {
            gMinutes = std::atof(value.c_str());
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
