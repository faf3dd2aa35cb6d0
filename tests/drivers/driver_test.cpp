// The tool on the kernel's real serial drivers: one virtual machine for all
// cases (driver_cases.cpp), booted once; each case on each driver it names,
// in order, with a fresh sensor.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "banner.h"
#include "driver_cases.h"
#include "guest_vm.h"
#include "json_check.h"
#include "process.h"
#include "sensor_files.h"
#include "sensor_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

// The guest runs a case's line for at most this long (guest/init.sh).
constexpr int KLineLimitMs = 60000;
// Boot reads the guest's console until "@@ ready" or until this much time has passed, counted from
// the moment the guest was started.
constexpr int KBootLimitMs = 120000;

// The steady clock keeps durations right even if the wall clock is changed while a case runs.
double SecondsSince(Clock::time_point aStart) {
    return std::chrono::duration<double>(Clock::now() - aStart).count();
}

std::string Replace(std::string aText, const std::string& aFrom, const std::string& aTo) {
    // The search resumes after the inserted text, so a replacement that contains aFrom is not
    // replaced again. For example, "{dev} {dev}" with "/dev/ttyS1" becomes "/dev/ttyS1
    // /dev/ttyS1".
    for (std::string::size_type at = aText.find(aFrom); at != std::string::npos; at = aText.find(aFrom, at + aTo.size())) {
        aText.replace(at, aFrom.size(), aTo);
    }
    return aText;
}

// The verbose banner carries the build's date.
std::string WithoutBanner(const std::string& aOutput) {
    // Banner lines are matched one by one, wherever they fall in the output, and each is replaced
    // with the marker that the cases' iOutput uses.
    std::istringstream lines(aOutput);
    std::string line;
    std::string out;
    while (std::getline(lines, line)) {
        out += (IsBannerLine(line) ? "[banner]" : line) + "\n";
    }
    // getline loses whether the last line ended in a line feed, and the loop adds one to every
    // line. This step drops that added feed again when the input had none, so "a\nb" comes out as
    // "a\nb" and not "a\nb\n".
    if (!aOutput.empty() && aOutput.back() != '\n' && !out.empty()) out.pop_back();
    return out;
}

// Every line, including the first, gets four spaces in front. A trailing line feed therefore
// leaves a last line of four spaces.
std::string Indented(const std::string& aText) {
    std::string out = "    ";
    for (char c : aText) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

// Empty when every command in the sensor's log came after its own lone line
// feed; the tool sends one before each, to end whatever partial line the
// sensor holds.
std::string LineFeedProblem(const std::string& aSensorLog) {
    std::vector<std::string> commands;
    int loneFeeds = 0;
    std::string problem;
    // When the log cannot be split into exchanges, the reason SplitExchanges gives becomes the
    // problem text.
    if (!SplitExchanges(SensorReceivedBytes(aSensorLog), commands, loneFeeds, problem)) return problem;
    if (commands.empty()) return "no command reached the sensor";
    // Only the two counts are compared here. For example, four commands with three lone feeds
    // gives "3 lone line feeds for 4 commands".
    if (loneFeeds == static_cast<int>(commands.size())) return "";
    return std::to_string(loneFeeds) + " lone line feeds for " + std::to_string(commands.size()) + " commands";
}

// How the runs of a KRightOrMissing case came out. A wrong run printed a
// value other than the one sent for its quantity, or a status that does not
// match what it printed, or something that is no result at all.
struct TRunVerdict {
    // iRuns is the sum of the "N runs" counts. A line that is no result adds 1 to iWrong but
    // nothing to iRuns.
    int iRuns = 0;
    int iWhole = 0;    // every value right, exit 0
    int iMissing = 0;  // right or missing, some missing, exit 2
    int iWrong = 0;
    std::string iWrongLines;
};

std::string Unescaped(const std::string& aText) {
    std::string out;
    for (std::string::size_type i = 0; i < aText.size(); ++i) {
        if (aText[i] == '\\' && i + 1 < aText.size()) {
            out += aText[i + 1] == 'n' ? '\n' : aText[i + 1];
            ++i;
        } else {
            out += aText[i];
        }
    }
    return out;
}

// One run's output and status against the right result; empty when sound,
// else why not. aMissing tells whether anything was missing.
std::string JudgeRun(const std::string& aOutput, int aStatus, const std::vector<TJsonMember>& aRight, bool* aMissing) {
    std::vector<TJsonMember> printed;
    std::string error;
    if (!ParseJsonObject(aOutput, printed, &error)) return "no JSON object: " + error;
    // Members are compared position by position, so both their count and their order must match
    // the expected object.
    if (printed.size() != aRight.size()) return "not the members asked for";
    *aMissing = false;
    std::string wrong;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const TJsonMember& got = printed[i];
        const TJsonMember& right = aRight[i];
        if (got.iName != right.iName) return "member " + got.iName + " where " + right.iName + " belongs";
        // A missing string quantity is printed as "UNKNOWN", and any other missing quantity as
        // null. For example, "name": "UNKNOWN" and "pressure": null both count as missing rather
        // than wrong.
        const bool missing = right.iKind == TJsonKind::EString
                                 ? got.iKind == TJsonKind::EString && got.iValue == "UNKNOWN"
                                 : got.iKind == TJsonKind::ENull;
        if (missing) {
            *aMissing = true;
        } else if (got.iKind != right.iKind || got.iValue != right.iValue) {
            // Every wrong value is gathered before returning, e.g. "wrong temperature 99.9 (sent
            // 23.4)". This way one run reports all of its bad quantities.
            wrong += (wrong.empty() ? "" : ", ") + got.iName + " " + got.iValue + " (sent " + right.iValue + ")";
        }
    }
    if (!wrong.empty()) return "wrong " + wrong;
    // The status must agree with what was printed: 2 when any value is missing, 0 when all are
    // there.
    const int due = *aMissing ? 2 : 0;
    if (aStatus != due) return "exit " + std::to_string(aStatus) + " where " + std::to_string(due) + " is due";
    return "";
}

// guest-helper repeat's lines, "N runs, exit S: OUTPUT", each run judged.
TRunVerdict JudgeRuns(const std::string& aGrouped, const std::string& aRight) {
    TRunVerdict verdict;
    std::vector<TJsonMember> right;
    // If the case's own result does not parse, no run is counted. iRuns then stays 0 and cannot
    // match the repeat count.
    if (!ParseJsonObject(aRight, right)) {
        verdict.iWrongLines = "the case's own result is no JSON object\n";
        return verdict;
    }
    for (const std::string& line : SplitLines(aGrouped)) {
        const std::string::size_type exitAt = line.find(", exit ");
        // The ": " is searched for from ", exit " onward, so the colon that ends the status is
        // found before any colon inside the JSON that follows.
        const std::string::size_type outputAt = line.find(": ", exitAt == std::string::npos ? 0 : exitAt);
        const int count = std::atoi(line.c_str());
        if (exitAt == std::string::npos || outputAt == std::string::npos || count <= 0) {
            verdict.iWrongLines += "  not a result: " + line + "\n";
            ++verdict.iWrong;
            continue;
        }
        // The 7 skips ", exit ". For "5 runs, exit 0: {…}", the count is 5, the status 0, and the
        // output starts after ": ".
        const int status = std::atoi(line.c_str() + exitAt + 7);
        bool missing = false;
        // Each group's output is held on one line, so its line feeds and quotes arrive escaped and
        // are restored before parsing.
        const std::string why = JudgeRun(Unescaped(line.substr(outputAt + 2)), status, right, &missing);
        // One line stands for a group of runs that printed the same thing, so its verdict is
        // counted once for each run in the group.
        verdict.iRuns += count;
        if (!why.empty()) {
            verdict.iWrong += count;
            verdict.iWrongLines += "  " + line + "\n    " + why + "\n";
        } else {
            (missing ? verdict.iMissing : verdict.iWhole) += count;
        }
    }
    return verdict;
}

// The N of "repeat N" in a case's line.
int RepeatCount(const std::string& aLine) {
    const std::string::size_type at = aLine.find("repeat ");
    // The 7 skips "repeat ". A line without "repeat " gives 0.
    return at == std::string::npos ? 0 : std::atoi(aLine.c_str() + at + 7);
}

// What the guest answered for one case.
struct TAnswer {
    // iComplete is set only when "@@end <id>" arrives. iStatus stays -1 if no status line came.
    bool iComplete = false;
    std::string iOutput;
    int iStatus = -1;
    std::string iNotes;
    std::string iGuestSensorLog;
    double iSeconds = 0;
};

// The machine and the two host lines, for the whole run.
class CMachine {
public:
    // Builds the initramfs and boots; false with everything known about why
    // not in Problem().
    bool Boot();
    void PowerOff();

    bool Up() const { return iUp; }
    // A guest that stopped answering answers no later case either.
    void Lost(const std::string& aWhy) {
        iUp = false;
        iProblem = aWhy;
    }
    const std::string& Problem() const { return iProblem; }
    // The UART has a host line of its own, while FTDI and ACM both use the USB line.
    const CHostLine& Line(TDriver aDriver) const { return aDriver == KUart ? iUart : iUsb; }
    CGuest& Guest() { return iGuest; }
    const std::string& Work() const { return iWork; }

    // Hands a case to the guest, and collects what it answered. The gadget's
    // sensor is "-" for none, or "+" and its options.
    bool Send(const std::string& aId, const std::string& aGadgetSensor, const std::string& aLine);
    TAnswer Collect(const std::string& aId);

    std::string ConsoleTail() const { return iGuest.ConsoleTail(40); }

private:
    CHostLine iUart;
    CHostLine iUsb;
    CGuest iGuest;
    std::string iWork;
    std::string iProblem;
    bool iUp = false;
    // Set by Send, so that Collect's deadline counts from when the case was handed over.
    Clock::time_point iSent;
};

bool CMachine::Boot() {
    const auto start = Clock::now();
    iWork = TARNEL_DRIVERS_WORK;
    // The result is not checked. A work directory left over from an earlier run is simply reused.
    mkdir(iWork.c_str(), 0755);

    const ProcessResult where = RunProcess({TARNEL_GUEST_KERNEL_SCRIPT, "--path"});
    // Only the first line of the script's output is taken, as the kernel tree.
    const std::string tree = where.iOut.substr(0, where.iOut.find('\n'));
    // The tree is passed as $0 so that its path needs no quoting inside the command, and the first
    // image the glob matches is used.
    const ProcessResult images = RunProcess({"/bin/sh", "-c", "ls \"$0\"/boot/vmlinuz-*", tree});
    const std::string kernel = images.iOut.substr(0, images.iOut.find('\n'));
    if (images.iStatus != 0 || kernel.empty()) {
        iProblem = "no kernel in " + tree + ": run tools/install-deps.sh (as root), which fetches it";
        return false;
    }

    const std::string initramfs = iWork + "/initramfs.cpio";
    const ProcessResult made = RunProcess({TARNEL_DRIVERS_DIR "/make-initramfs.sh", tree, initramfs,
                                           TARNEL_TOOL_PATH, CSensorSim::ProgramPath(),
                                           TARNEL_GUEST_HELPER, TARNEL_UART_TESTS});
    if (made.iStatus != 0) {
        iProblem = "make-initramfs.sh failed:\n" + made.iOut + made.iErr;
        return false;
    }
    // Because of short-circuiting, the USB line is never opened when the UART line fails.
    if (!iUart.Open(&iProblem) || !iUsb.Open(&iProblem)) return false;

    TGuestConfig config;
    config.iKernel = kernel;
    config.iInitramfs = initramfs;
    config.iQmpSocket = iWork + "/qmp.socket";
    config.iQemuLog = iWork + "/qemu.log";
    config.iUart = &iUart;
    config.iUsb = &iUsb;
    if (!iGuest.Start(config, &iProblem)) return false;

    const auto deadline = Clock::now() + std::chrono::milliseconds(KBootLimitMs);
    std::string line;
    std::string problems;
    while (iGuest.ReadLine(deadline, &line)) {
        // Console lines end in a carriage return, which would make the "@@ " comparisons fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "@@ ready") {
            // A "@@ ready" that comes after any "@@ " problem line is not counted as a successful
            // boot.
            if (!problems.empty()) break;
            iUp = true;
            std::printf("guest ready after %.1f s\n", SecondsSince(start));
            return true;
        }
        if (line.rfind("@@ ", 0) == 0) problems += line.substr(3) + "\n";
    }
    iProblem = "the guest did not come up" + (problems.empty() ? "" : ":\n" + problems) +
              "\nconsole:\n" + iGuest.ConsoleTail(60) + "\nQEMU: " + ReadWholeFile(config.iQemuLog);
    iGuest.Kill();
    return false;
}

void CMachine::PowerOff() {
    // Doing nothing here lets TearDown run even when the boot failed.
    if (!iGuest.Running()) return;
    iGuest.Send("quit");
    if (!iGuest.WaitForExit(20000)) {
        std::printf("the guest did not power off by itself; killed\n");
    }
}

bool CMachine::Send(const std::string& aId, const std::string& aGadgetSensor, const std::string& aLine) {
    iSent = Clock::now();
    // The guest reads a case as one line: id, gadget sensor and shell line, separated by tabs.
    return iGuest.Send(aId + "\t" + aGadgetSensor + "\t" + aLine);
}

TAnswer CMachine::Collect(const std::string& aId) {
    TAnswer answer;
    const auto start = iSent;
    // The extra 30 s beyond the guest's own limit leaves time for the notes and the sensor's log
    // to arrive after the line ends.
    const auto deadline = start + std::chrono::milliseconds(KLineLimitMs + 30000);
    std::string line;
    // The markers "@@begin", "@@status", "@@notes" and "@@sensor", each followed by the id, switch
    // which field receives the lines that follow. Markers with another id are stored as ordinary
    // text or dropped.
    std::string* section = nullptr;
    bool inOutput = false;
    while (iGuest.ReadLine(deadline, &line)) {
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        if (bare == "@@begin " + aId) {
            section = &answer.iOutput;
            inOutput = true;
            continue;
        }
        if (bare.rfind("@@status " + aId + " ", 0) == 0) {
            // The 10 is the 9 characters of "@@status " plus the space after the id. With a
            // 10-character id, the status digits start at offset 20.
            answer.iStatus = std::atoi(bare.c_str() + 10 + aId.size());
            // The guest adds one line feed after the output.
            if (inOutput && !answer.iOutput.empty()) answer.iOutput.pop_back();
            inOutput = false;
            section = nullptr;
            continue;
        }
        if (bare == "@@notes " + aId) {
            section = &answer.iNotes;
            continue;
        }
        if (bare == "@@sensor " + aId) {
            section = &answer.iGuestSensorLog;
            continue;
        }
        if (bare == "@@end " + aId) {
            answer.iComplete = true;
            break;
        }
        // The raw line is stored, with any carriage return still on it; only the markers are
        // compared without it.
        if (section != nullptr) *section += line + "\n";
    }
    answer.iSeconds = SecondsSince(start);
    return answer;
}

// This is shared by the environment and every test, and is set only between SetUp and TearDown.
CMachine* gMachine = nullptr;

class MachineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gMachine = new CMachine;
        iStart = Clock::now();
        // A failed boot is only printed here. Each test then stops at its own check of Up(),
        // showing the same Problem().
        if (!gMachine->Boot()) std::printf("%s\n", gMachine->Problem().c_str());
    }
    void TearDown() override {
        gMachine->PowerOff();
        std::printf("driver test: %.1f s in all\n", SecondsSince(iStart));
        delete gMachine;
        gMachine = nullptr;
    }

private:
    Clock::time_point iStart;
};

struct TRun {
    const TDriverCase* iCase;
    TDriver iDriver;
};

// gtest uses this to describe a parameter in its messages, instead of printing the raw bytes.
void PrintTo(const TRun& aRun, std::ostream* aOut) {
    *aOut << aRun.iCase->iName << " on " << DriverInfo(aRun.iDriver).iDevice;
}

std::vector<TRun> AllRuns() {
    std::vector<TRun> runs;
    for (const TDriverCase& c : DriverCases()) {
        // Each case runs on its drivers in the order UART, FTDI, ACM. For example, iDrivers 5
        // gives UART first, then ACM.
        for (TDriver driver : {KUart, KFtdi, KAcm}) {
            if ((c.iDrivers & driver) != 0) runs.push_back(TRun{&c, driver});
        }
    }
    return runs;
}

class Drivers : public ::testing::TestWithParam<TRun> {
protected:
    // Waits until the sensor has sent the first bytes of its reply, and a
    // moment more for the guest to take them; then pulls the adapter.
    void UnplugWhenReplyBegins(const std::string& aLog) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            // " tx " in the sensor's log marks its first reply bytes. If none appear within 20 s,
            // the adapter is pulled anyway.
            if (ReadWholeFile(aLog).find(" tx ") != std::string::npos) break;
            usleep(1000);
        }
        usleep(50000);
        std::string error;
        // The time is taken before device_del, so the printed delay includes the unplug itself.
        iUnplugged = Clock::now();
        if (!gMachine->Guest().Monitor(R"({"execute": "device_del", "arguments": {"id": "ftdi"}})", &error)) {
            ADD_FAILURE() << "the adapter could not be pulled: " << error;
        }
    }

    // The sensor's FT232 plugged in again with a serial number, after four
    // more without a sensor behind them: two that share a
    // serial number, one with none (an empty one), one of their own; memory
    // lines, as QEMU attaches an adapter only once its line is open. A
    // device_del of a USB device ends at once; the adapter may be gone
    // already (UnplugDuringReply).
    void Replug() {
        std::string error;
        // The error is ignored because the adapter may already have been removed.
        gMachine->Guest().Monitor(R"({"execute": "device_del", "arguments": {"id": "ftdi"}})", &error);
        const char* const spares[][2] = {
            {"spare1", "SPARE0001"}, {"spare2", "SHARED01"}, {"spare3", "SHARED01"}, {"spare4", ""}};
        for (const auto& spare : spares) {
            const std::string id = spare[0];
            // Each spare needs its memory line added before the device that is attached to it.
            if (!gMachine->Guest().Monitor(R"({"execute": "chardev-add", "arguments": {"id": ")" + id +
                                               R"(", "backend": {"type": "ringbuf", "data": {}}}})",
                                           &error) ||
                !gMachine->Guest().Monitor(R"({"execute": "device_add", "arguments": {"driver": "usb-serial", "id": ")" +
                                               id + R"(", "chardev": ")" + id + R"(", "bus": "xhci.0", "serial": ")" +
                                               spare[1] + R"("}})",
                                           &error)) {
                ADD_FAILURE() << "adapter " << id << " could not be plugged in: " << error;
            }
        }
        if (!gMachine->Guest().Monitor(R"({"execute": "device_add", "arguments": {"driver": "usb-serial", "id": "ftdi", )"
                                       R"("chardev": "ftdi", "bus": "xhci.0", "serial": "SENSOR01"}})",
                                       &error)) {
            ADD_FAILURE() << "the sensor's adapter could not be plugged in again: " << error;
        }
    }

    // The zero time point means "not pulled", which keeps the timing line out of every other case.
    Clock::time_point iUnplugged{};
};

TEST_P(Drivers, Case) {
    const TDriverCase& c = *GetParam().iCase;
    const TDriverInfo& driver = DriverInfo(GetParam().iDriver);
    // Once the guest is lost, every later case stops here, carrying the reason.
    ASSERT_TRUE(gMachine->Up()) << gMachine->Problem();

    const std::string id = c.iName + "." + driver.iName;
    // The driver's own sensor options come first and the case's are added after them.
    std::vector<std::string> sensor = driver.iSensor;
    sensor.insert(sensor.end(), c.iSensor.begin(), c.iSensor.end());
    const bool sensorRuns = (c.iNeeds & KNoSensor) == 0;
    const std::string log = gMachine->Work() + "/" + id + ".log";
    const std::string report = gMachine->Work() + "/" + id + ".report";
    // Removing files left by an earlier run means a sensor that never starts cannot leave an old
    // log or report to be judged.
    unlink(log.c_str());
    unlink(report.c_str());
    CSensorSim host;
    if (sensorRuns && driver.iHostSensor) {
        std::vector<std::string> args = {"--terminal=" + gMachine->Line(driver.iDriver).FarEnd(), "--log=" + log,
                                         "--report=" + report};
        args.insert(args.end(), sensor.begin(), sensor.end());
        std::string error;
        ASSERT_TRUE(host.Start(args, &error)) << error;
    }
    // The guest starts the gadget's sensor when this is not "-".
    const std::string gadgetSensor = sensorRuns && !driver.iHostSensor ? "+" + Joined(sensor) : "-";
    const std::string line = Replace(Replace(c.iLine, "{dev}", driver.iDevice), "{unplug}", driver.iUnplug);

    // The replug has to finish before the line is sent, because the line expects the new set of
    // adapters.
    if ((c.iNeeds & KHostReplug) != 0) Replug();
    ASSERT_TRUE(gMachine->Send(id, gadgetSensor, line)) << "the guest's console is gone";
    // Only the FTDI adapter is pulled by the host; the ACM gadget is unplugged by the {unplug}
    // command in the guest.
    if ((c.iNeeds & KHostUnplug) != 0 && driver.iDriver == KFtdi) UnplugWhenReplyBegins(log);
    const TAnswer answer = gMachine->Collect(id);
    // The host sensor is stopped before its log and report are read below.
    host.Stop();
    if (!answer.iComplete) gMachine->Lost("the guest stopped answering at " + id);
    if (iUnplugged != Clock::time_point{}) {
        std::printf("%s: the answer came %.0f ms after the adapter was pulled\n", id.c_str(),
                    std::chrono::duration<double, std::milli>(Clock::now() - iUnplugged).count());
    }

    const std::string expected = Replace(c.iOutput, "{dev}", driver.iDevice);
    const std::string output = WithoutBanner(answer.iOutput);
    std::string saw;
    if (!c.iSensorSaw.empty() && sensorRuns && driver.iHostSensor) {
        for (const std::string& entry : SplitLines(ReadWholeFile(report))) {
            if (entry.find(c.iSensorSaw) == std::string::npos) saw += entry + "\n";
        }
        // A report that is empty does not pass just because it has no lines: it is flagged as no
        // command having reached the sensor.
        if (ReadWholeFile(report).empty()) saw = "(no command reached the sensor)\n";
    }
    // The guest's sensor log arrives with the answer, while a host sensor writes its own file.
    const std::string sensorLog = driver.iHostSensor ? ReadWholeFile(log) : answer.iGuestSensorLog;
    const std::string feeds = sensorRuns && (c.iNeeds & KNoToolExchanges) == 0 ? LineFeedProblem(sensorLog) : "";
    if (!answer.iNotes.empty()) std::printf("%s: %s", id.c_str(), answer.iNotes.c_str());

    const bool judged = (c.iNeeds & KRightOrMissing) != 0;
    TRunVerdict verdict;
    if (judged) {
        verdict = JudgeRuns(output, expected);
        std::printf("%s: %d runs: %d whole, %d with values missing, %d wrong\n", id.c_str(), verdict.iRuns,
                    verdict.iWhole, verdict.iMissing, verdict.iWrong);
    }
    // A judged case passes only when no run is wrong and the runs add up to exactly the N in
    // "repeat N".
    const bool printedWell = judged ? verdict.iWrong == 0 && verdict.iRuns == RepeatCount(c.iLine)
                                    : answer.iStatus == c.iStatus && output == expected;
    const bool good = answer.iComplete && printedWell && saw.empty() && feeds.empty();
    if (good) return;
    std::ostringstream why;
    why << "case " << id << " (" << answer.iSeconds << " s)\n  guest line: " << line << "\n";
    if (!sensor.empty() || sensorRuns) why << "  sensor options: " << Joined(sensor) << "\n";
    if (!answer.iComplete) why << "  the guest gave no complete answer\n";
    if (judged) {
        why << "  " << verdict.iWrong << " of " << verdict.iRuns << " runs (" << RepeatCount(c.iLine)
            << " due) printed a value not sent for its quantity, a status that belies\n"
            << "  what they printed, or no result:\n"
            << verdict.iWrongLines << "  every result:\n" << Indented(Visible(output, true)) << "\n";
    } else {
        why << "  status " << answer.iStatus << ", expected " << c.iStatus << "\n";
    }
    if (!judged && output != expected) {
        why << "  printed:\n" << Indented(Visible(output, true)) << "\n  expected:\n" << Indented(Visible(expected, true)) << "\n";
    }
    if (!saw.empty()) why << "  sensor report lines without \"" << c.iSensorSaw << "\":\n" << Indented(saw) << "\n";
    if (!feeds.empty()) why << "  the sensor's commands: " << feeds << "\n";
    if (!answer.iNotes.empty()) why << "  notes:\n" << Indented(answer.iNotes) << "\n";
    if (sensorRuns) why << "  the sensor's log:\n" << Indented(SensorTimeline(sensorLog, 40)) << "\n";
    if (!answer.iComplete) why << "  console:\n" << Indented(gMachine->ConsoleTail()) << "\n";
    ADD_FAILURE() << why.str();
}

std::string RunName(const ::testing::TestParamInfo<TRun>& aInfo) {
    // The case names are letters only, which keeps these names valid for gtest.
    return aInfo.param.iCase->iName + "_" + DriverInfo(aInfo.param.iDriver).iName;
}

INSTANTIATE_TEST_SUITE_P(Guest, Drivers, ::testing::ValuesIn(AllRuns()), RunName);

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);
    return RUN_ALL_TESTS();
}
