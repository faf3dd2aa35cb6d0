#include "e2e_fixture.h"

#include <unistd.h>


#include "sensor_files.h"

const char* const KPlainAll = "23.4\n45.6\n1013.2\nAB-1\n";
const char* const KAllMissing = "NaN\nNaN\nNaN\nUNKNOWN\n";
const char* const KJsonAll =
    "{ \"temperature\": 23.4, \"humidity\": 45.6, \"pressure\": 1013.2, \"name\": \"AB-1\" }\n";

void EndToEnd::SetUp() {
    iTool = ToolFromEnvironment(TARNEL_NATIVE_TOOL);
    iPortMap.reset(new CPortMap(iTool.iTool));
    std::string why;
    if (!iPortMap->Supported(why)) {
        if (!iPortMap->Known()) FAIL() << why;
        GTEST_SKIP() << why;
    }

    ASSERT_TRUE(iTempDir.Make("tarnel-e2e")) << "cannot make a temporary directory";

    iToolOptions.iTimeoutMs = KToolTimeLimitMs;
    iPortMap->Isolate(iToolOptions);
    // A device text without a usable number means COM1; no test may ever
    // reach a real serial port through it.
    ASSERT_TRUE(MapPort(1, NowherePath()));
}

void EndToEnd::TearDown() {
    if (iPortMap) {
        StopSensor();
        iPortMap->Clear();
    }
    iTempDir.Remove();
}

::testing::AssertionResult EndToEnd::StartSensor(const std::vector<std::string>& aArgs, int aPort) {
    StopSensor();
    ++iSensorCount;
    iLogPath = TempPath("sensor-" + std::to_string(iSensorCount) + ".log");
    iReportPath = TempPath("sensor-" + std::to_string(iSensorCount) + ".report");
    std::vector<std::string> args = {"--log=" + iLogPath, "--report=" + iReportPath};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    std::string error;
    if (!iSensor.Start(args, &error)) return ::testing::AssertionFailure() << error;
    iSensorPort = aPort;
    return MapPort(aPort, iSensor.TerminalPath());
}

int EndToEnd::StopSensor() {
    int status = iSensor.Stop();
    if (iSensorPort != 0) {
        std::string error;
        iPortMap->Map(iSensorPort, NowherePath(), iToolOptions, error);
        iSensorPort = 0;
    }
    return status;
}

::testing::AssertionResult EndToEnd::MapPort(int aPort, const std::string& aDevice) {
    std::string error;
    if (!iPortMap->Map(aPort, aDevice, iToolOptions, error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

ProcessResult EndToEnd::RunTool(const std::vector<std::string>& aArgs, const std::string& aStdoutTo) {
    ProcessOptions options = iToolOptions;
    options.iStdoutTo = aStdoutTo;
    ProcessResult run = RunProcess(ToolArgv(iTool, aArgs), options);
    iPortMap->Normalize(run);
    return run;
}

::testing::AssertionResult EndToEnd::Ran(const ProcessResult& aRun, int aStatus, const std::string& aOut) const {
    ::testing::AssertionResult result = RanWith(aRun, aStatus, aOut);
    if (!result && !iLogPath.empty()) {
        // The sensor writes its log from a thread of its own; give it time.
        usleep(200000);
        result << "\n  the sensor's last traffic:\n" << SensorTimeline(ReadWholeFile(iLogPath), 24);
    }
    return result;
}

std::string EndToEnd::SensorLog() const { return SensorReceivedBytes(ReadWholeFile(iLogPath)); }

::testing::AssertionResult EndToEnd::SentCommands(std::vector<std::string>* aCommands, int* aLoneFeeds) const {
    const std::string sent = SensorLog();
    int loneFeeds = 0;
    std::string problem;
    aCommands->clear();
    if (!SplitExchanges(sent, *aCommands, loneFeeds, problem)) {
        return ::testing::AssertionFailure() << problem << " in \"" << Visible(sent) << "\"";
    }
    if (aLoneFeeds != nullptr) *aLoneFeeds = loneFeeds;
    return ::testing::AssertionSuccess();
}

std::vector<TSensorChunk> EndToEnd::SensorTraffic() const { return SensorChunks(ReadWholeFile(iLogPath)); }

std::vector<std::string> EndToEnd::SensorReport() const { return SplitLines(ReadWholeFile(iReportPath)); }

::testing::AssertionResult RanWith(const ProcessResult& aRun, int aStatus, const std::string& aOut) {
    if (aRun.iTimedOut) {
        return ::testing::AssertionFailure() << "still running after " << KToolTimeLimitMs << " ms; printed \""
                                             << Visible(aRun.iOut) << "\"";
    }
    if (aRun.iSignal != 0) return ::testing::AssertionFailure() << "ended by signal " << aRun.iSignal;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (aRun.iStatus != aStatus || aRun.iOut != aOut || !aRun.iErr.empty()) {
        return ::testing::AssertionFailure() << "\n  status " << aRun.iStatus << " (want " << aStatus << ")"
                                             << "\n  stdout \"" << Visible(aRun.iOut) << "\""
                                             << "\n    want \"" << Visible(aOut) << "\""
                                             << "\n  stderr \"" << Visible(aRun.iErr) << "\"";
    }
    return result;
}

::testing::AssertionResult StripBanner(ProcessResult& aRun) {
    std::string rest;
    if (!TakeBanner(aRun.iOut, rest)) {
        return ::testing::AssertionFailure() << "no banner line; status " << aRun.iStatus << ", stdout \""
                                             << Visible(aRun.iOut.substr(0, 300)) << "\", stderr \""
                                             << Visible(aRun.iErr) << "\"";
    }
    aRun.iOut = rest;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EndToEnd::TakeCause(ProcessResult& aRun, const std::string& aDevice,
                                               const std::string& aNativeCause) const {
    const std::string failure = aDevice + ": Error: ";
    const std::string::size_type at = aRun.iOut.find(failure);
    const std::string::size_type end = at == std::string::npos ? at : aRun.iOut.find('\n', at);
    const std::string::size_type causeEnd = end == std::string::npos ? end : aRun.iOut.find('\n', end + 1);
    if (causeEnd == std::string::npos) {
        return ::testing::AssertionFailure() << "no failure and cause lines for " << aDevice << " in \""
                                             << Visible(aRun.iOut) << "\"";
    }
    const std::string cause = aRun.iOut.substr(end + 1, causeEnd - end - 1);
    const std::string expected = aDevice + ": " + aNativeCause;
    if (NativeTool() ? cause != expected : cause.compare(0, aDevice.size() + 2, aDevice + ": ") != 0 ||
                                               cause.size() <= aDevice.size() + 2) {
        return ::testing::AssertionFailure() << "cause line \"" << Visible(cause) << "\", expected \""
                                             << Visible(expected) << "\"";
    }
    aRun.iOut.erase(end + 1, causeEnd - end);
    return ::testing::AssertionSuccess();
}

std::string LowerJsonEscapes(const std::string& aText) {
    std::string text = aText;
    std::string::size_type at = 0;
    while (at + 1 < text.size()) {
        if (text[at] != '\\') {
            ++at;
            continue;
        }
        if (text[at + 1] == 'u') {
            for (std::string::size_type i = at + 2; i < at + 6 && i < text.size(); ++i) {
                if (text[i] >= 'A' && text[i] <= 'F') text[i] = static_cast<char>(text[i] - 'A' + 'a');
            }
        }
        at += 2;
    }
    return text;
}
