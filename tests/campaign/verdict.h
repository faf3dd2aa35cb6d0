// Whether one run of the tool kept the promise for its sensor's plan.
#ifndef TARNEL_CAMPAIGN_VERDICT_H
#define TARNEL_CAMPAIGN_VERDICT_H

#include <string>

#include "plan.h"
#include "process.h"

struct TVerdict {
    // Values printed that are not their own reply's, one a line.
    std::string iWrong;
    // Every other problem, one a line: a value or missing where the plan
    // fixed the other, the exit status not 0 exactly when all were
    // obtained, JSON that does not parse, anything on standard error, a run
    // beyond aLimitSeconds; with -v, no banner, or a value missing without
    // any message.
    std::string iProblems;
    int iObtained = 0;  // quantities printed as obtained
};

// The run's options are the plan's: its selection, -j and -v.
TVerdict Judge(const TPlan& aPlan, const ProcessResult& aRun, double aLimitSeconds);

#endif
