// check_tarnel's command line.
#ifndef TARNEL_CHECK_OPTIONS_H
#define TARNEL_CHECK_OPTIONS_H

#include <string>

#include "check/report.h"

enum TCheckForm { EFormNagios, EFormCheckmk, EFormPrtg };

enum TParseOutcome { EParseRun, EParseHelp, EParseVersion, EParseError };

struct TCheckOptions {
    std::string iDevice;
    // The name of the sensor the service expects; empty for any.
    std::string iSensor;
    bool iHasSensor = false;
    TCheckForm iForm = EFormNagios;
    unsigned iTimeout = 10;  // seconds
    // The quantities to read in the order of the output, with their ranges.
    std::vector<TCheckItem> iItems;
};

const unsigned KMaxTimeout = 3600;

// Fills the options from the command line; with EParseError, aError says
// what is wrong (the form is still the one asked for, when it was).
TParseOutcome ParseCheckOptions(int aArgCnt, char** aArgList, TCheckOptions& aOptions, std::string& aError);

extern const char KCheckHelp[];

#endif
