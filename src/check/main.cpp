// check_tarnel: one reading of the sensor, judged and printed for a
// monitoring system, within the time-out whatever the sensor does.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/options.h"
#include "check/report.h"
#include "cli/frontend.h"
#include "line/device-text.h"
#include "platform/timer.h"
#include "platform/watchdog.h"
#include "exchange/query.h"
#include "cli/settings.h"

namespace {

// Whoever takes this first, the run or the watchdog, prints the one line.
std::atomic<bool> gOutputTaken(false);
std::string gTimeoutText;
int gTimeoutStatus = EStateUnknown;

bool TakeOutput() { return !gOutputTaken.exchange(true); }

int Print(const std::string& aText, int aStatus) {
    if (std::fwrite(aText.data(), 1, aText.size(), stdout) != aText.size() || std::fflush(stdout) != 0) {
        std::fputs("check_tarnel: write error\n", stderr);
        return EStateUnknown;
    }
    return aStatus;
}

void Expired() {
    if (!TakeOutput()) return;
    // The run may be inside any wait: end the process without unwinding it.
    std::_Exit(Print(gTimeoutText, gTimeoutStatus));
}

// The plugin's state as its exit status; Checkmk's agent and PRTG read the
// state from the output, and an exit status other than 0 would make them
// drop it.
int FormStatus(TCheckForm aForm, TState aState) { return aForm == EFormNagios ? aState : EStateOk; }

std::string ProblemText(const TCheckOptions& aOptions, const std::string& aText, bool aWithUsage) {
    switch (aOptions.iForm) {
        case EFormCheckmk: return CheckmkProblemOutput(aOptions.iDevice, aText);
        case EFormPrtg: return PrtgErrorOutput(aText);
        case EFormNagios: break;
    }
    std::string text = NagiosProblemOutput(aText);
    // The help's first line is the usage.
    const std::string help = KCheckHelp;
    if (aWithUsage) text += help.substr(0, help.find('\n') + 1);
    return text;
}

TCheckReport Judge(const TCheckOptions& aOptions, const TSelectionRun& aRun) {
    TCheckReport report;
    report.iDevice = aRun.iDevice;
    if (!aRun.iPortOpen) {
        report.iProblem = aRun.iDevice + ": " + MessageText(gSerial.iLastError);
        if (!aRun.iCause.empty()) report.iProblem += " (" + aRun.iCause + ")";
    }
    if (aRun.iStrayLine) report.iProblem = UnprovenMessage();
    if (aOptions.iHasSensor && report.iProblem.empty()) {
        const std::string expected = "\"" + aOptions.iSensor + "\"";
        const TResult* name = nullptr;
        for (const TResult& result : aRun.iResults) {
            if (result.iQuantity == KNameItem) name = &result;
        }
        if (name == nullptr || !name->iObtained || std::strcmp(name->iName, KMissingName) == 0 || name->iName[0] == '\0') {
            report.iProblem = aRun.iDevice + ": the sensor's name was not read; " + expected + " expected";
        } else if (name->iName != aOptions.iSensor) {
            report.iProblem = aRun.iDevice + ": the sensor \"" + name->iName + "\" answers, not " + expected;
            report.iProblemState = EStateCritical;
        }
    }
    report.iItems = aOptions.iItems;
    for (TCheckItem& item : report.iItems) {
        for (const TResult& result : aRun.iResults) {
            if (result.iQuantity != item.iQuantity) continue;
            // Performance data has no infinity: such a value is not one.
            item.iObtained = aRun.iPortOpen && !aRun.iStrayLine && result.iObtained && std::isfinite(result.iReading);
            if (!item.iObtained) continue;
            char text[64];  // "%.1f" of the largest float is 41 characters
            std::snprintf(text, sizeof text, "%.1f", static_cast<double>(result.iReading));
            item.iValue = text;
        }
    }
    // A value under a problem is no value: not even in the performance data.
    if (!report.iProblem.empty()) {
        for (TCheckItem& item : report.iItems) item.iObtained = false;
    }
    return report;
}

}  // namespace

int main(int aArgCnt, char** aArgList) {
    TCheckOptions options;
    std::string error;
    switch (ParseCheckOptions(aArgCnt, aArgList, options, error)) {
        case EParseHelp: return Print(KCheckHelp, EStateUnknown);
        case EParseVersion: return Print("check_tarnel " TARNEL_VERSION "\n", EStateUnknown);
        case EParseError: return Print(ProblemText(options, error, true), FormStatus(options.iForm, EStateUnknown));
        case EParseRun: break;
    }

    gTimeoutText = ProblemText(options, "no result within " + std::to_string(options.iTimeout) + " s", false);
    gTimeoutStatus = FormStatus(options.iForm, EStateUnknown);
    if (!StartWatchdog(options.iTimeout, Expired)) {
        return Print(ProblemText(options, "no thread for the time-out", false), gTimeoutStatus);
    }
    RaiseTimerResolution();

    gDevice = options.iDevice.c_str();
    gReadTemperature = gReadHumidity = gReadPressure = 0;
    // The name proves which sensor the values are from.
    gReadName = options.iHasSensor ? 1 : 0;
    for (const TCheckItem& item : options.iItems) {
        if (item.iQuantity == ETemperature) gReadTemperature = 1;
        if (item.iQuantity == EHumidity) gReadHumidity = 1;
        if (item.iQuantity == EPressure) gReadPressure = 1;
    }
    TSelectionRun run;
    ReadSelection(run);
    const TCheckReport report = Judge(options, run);

    std::string text;
    switch (options.iForm) {
        case EFormNagios: text = NagiosOutput(report); break;
        case EFormCheckmk: text = CheckmkOutput(report); break;
        case EFormPrtg: text = PrtgOutput(report); break;
    }
    const int status = FormStatus(options.iForm, ReportState(report));
    if (!TakeOutput()) AwaitWatchdog();
    return Print(text, status);
}
