// What a check found, and the three forms it is printed in: a plugin line
// for Nagios-compatible monitors, a Checkmk local check, PRTG's JSON.
#ifndef TARNEL_CHECK_REPORT_H
#define TARNEL_CHECK_REPORT_H

#include <string>
#include <vector>

#include "check/range.h"
#include "exchange/results.h"

enum TState { EStateOk = 0, EStateWarning = 1, EStateCritical = 2, EStateUnknown = 3 };

// The more severe of two states: critical, unknown, warning, then OK, so
// that a value out of range is not hidden behind one that is missing.
TState WorseState(TState aFirst, TState aSecond);

// A state's word in the plugin line: "OK", "WARNING", ...
const char* StateWord(TState aState);

struct TCheckItem {
    TQuantity iQuantity = ETemperature;
    bool iObtained = false;
    std::string iValue;  // "%.1f" of the reading, as tarnel prints it
    bool iHasWarning = false;
    TRange iWarning;
    bool iHasCritical = false;
    TRange iCritical;
};

struct TCheckReport {
    std::string iDevice;
    // Why no value of the run was taken (the port, a line more than
    // commands); empty when each item says for itself.
    std::string iProblem;
    // The state the problem gives: another sensor than the one expected is
    // critical.
    TState iProblemState = EStateUnknown;
    std::vector<TCheckItem> iItems;
};

// The item's state: unknown when not obtained, else critical, warning or
// OK by its ranges.
TState ItemState(const TCheckItem& aItem);
TState ReportState(const TCheckReport& aReport);

// The plugin line, with its line feed.
std::string NagiosOutput(const TCheckReport& aReport);

// The local check's line, with its line feed. False, with the reason, when
// a range has no equivalent in Checkmk's levels ("@", no upper end).
std::string CheckmkOutput(const TCheckReport& aReport);
bool CheckmkExpresses(const TRange& aRange, std::string& aReason);

// The JSON of an EXE/Script Advanced sensor, with its line feed.
std::string PrtgOutput(const TCheckReport& aReport);
bool PrtgExpresses(const TRange& aRange, std::string& aReason);

// The forms' output when the run could not even start or did not end in
// time: the service UNKNOWN, or PRTG's sensor in error.
std::string NagiosProblemOutput(const std::string& aText);
std::string CheckmkProblemOutput(const std::string& aDevice, const std::string& aText);
std::string PrtgErrorOutput(const std::string& aText);

#endif
