// Whether one run of the tool kept the promise for its sensor's plan.
#ifndef TARNEL_CAMPAIGN_VERDICT_H
#define TARNEL_CAMPAIGN_VERDICT_H

#include <string>

#include "plan.h"
#include "process.h"

// The problems of a run of -a, or of -a -j with aJson, one a line; empty
// when every quantity is its value or missing as the plan allows, never
// another quantity's; the exit status is 0 exactly when all were obtained;
// the JSON parses; nothing went to standard error; and the run ended within
// aLimitSeconds.
std::string RunProblems(const TPlan& aPlan, bool aJson, const ProcessResult& aRun, double aLimitSeconds);

#endif
