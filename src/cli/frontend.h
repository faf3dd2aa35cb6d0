// Command line and run sequence.
#ifndef TARNEL_FRONTEND_H
#define TARNEL_FRONTEND_H

#include <string>
#include <vector>

#include "exchange/reading.h"

// Exit statuses of a run.
enum TExitStatus {
    EExitAllRead = 0,   // every selected quantity was obtained
    EExitHelp = 1,      // the help was printed instead of querying
    EExitMissing = 2,   // at least one selected quantity is missing
};

// One selected quantity's result, with the messages its exchange printed.
struct TResult {
    std::string iMessages;
    int iQuantity;  // a TQuantity, or KNameItem
    float iReading;
    char iName[KNameSize];
    bool iObtained;
};

constexpr int KNameItem = 3;

// What one run read, for whichever program prints it.
struct TSelectionRun {
    std::string iDevice;  // as opened: a COM text cut and upper-cased
    bool iPortOpen = false;
    // Why the port did not open, with the remedy (OpenCause); empty when
    // it opened or nothing is known.
    std::string iCause;
    // A line more than commands showed: no result of the run is obtained,
    // whatever its iObtained says.
    bool iStrayLine = false;
    std::vector<TResult> iResults;  // in the order of the output
    std::string iTrailing;          // messages after the last exchange
};

// Opens gDevice and queries what the run settings select, holding the
// output the exchanges make (with -v) in the results.
void ReadSelection(TSelectionRun& aRun);

int Go();
void ShowProgramInfo();
void ShowHelp();

// Puts the run settings and the option parser back to their start, for
// running Go more than once in one process.
void ResetRunSettings();

#endif
