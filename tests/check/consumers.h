// How the consumers read check_tarnel's output, written from their own
// documented grammars rather than from the program: a plugin's line and
// performance data (Monitoring Plugins guidelines), a Checkmk local check
// line with the P state's levels, and the JSON of PRTG's EXE/Script
// Advanced sensor. Each refuses what its consumer would not take.
#ifndef TARNEL_TESTS_CONSUMERS_H
#define TARNEL_TESTS_CONSUMERS_H

#include <string>
#include <vector>

struct TPerfItem {
    std::string iLabel;
    std::string iValue;  // a number, or "U"
    std::string iUnit;
    std::string iWarning;
    std::string iCritical;
};

struct TPluginOutput {
    int iState = -1;  // from the status word
    std::string iText;
    std::vector<TPerfItem> iPerformance;
};

// One line "TARNEL STATE - text[ | perfdata]" ending in a line feed.
bool ReadPluginOutput(const std::string& aOutput, TPluginOutput& aPlugin, std::string* aError);

struct TCheckmkMetric {
    std::string iName;
    double iValue = 0;
    std::string iWarning;  // "upper" or "lower:upper", or empty
    std::string iCritical;
};

struct TCheckmkService {
    char iStatus = '?';  // '0' to '3', or 'P'
    std::string iName;
    std::vector<TCheckmkMetric> iMetrics;
    std::string iText;
};

bool ReadCheckmkLine(const std::string& aOutput, TCheckmkService& aService, std::string* aError);
// The state Checkmk gives the service: the status, or with P the worst of
// the metrics against their levels (a value on a level is the better state).
int CheckmkState(const TCheckmkService& aService);

struct TPrtgChannel {
    std::string iName;
    double iValue = 0;
    bool iWarning = false;
    bool iLimits = false;  // LimitMode 1
    bool iHasMaxWarning = false, iHasMaxError = false, iHasMinWarning = false, iHasMinError = false;
    double iMaxWarning = 0, iMaxError = 0, iMinWarning = 0, iMinError = 0;
};

struct TPrtgSensor {
    bool iError = false;
    std::string iErrorText;
    std::string iText;
    std::vector<TPrtgChannel> iChannels;
};

bool ReadPrtgOutput(const std::string& aOutput, TPrtgSensor& aSensor, std::string* aError);
// 0 up, 1 warning, 2 down (error or a limit's error).
int PrtgState(const TPrtgSensor& aSensor);

#endif
