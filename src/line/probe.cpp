#include "line/probe.h"

#include <string>

#include "platform/children.h"

namespace {

// A name's run ends within 8.08 s; a child that has not by then is held by
// something the run's bounds do not cover, and answers nothing.
const unsigned KProbeBoundMs = 9000;

}  // namespace

std::vector<TProbeResult> ProbePorts(const std::vector<TPortInfo>& aPorts) {
    // A command written to the console would reach whatever reads there
    // (a shell, a login prompt).
    std::vector<std::vector<std::string>> arguments;
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < aPorts.size(); ++i) {
        if (aPorts[i].iConsole) continue;
        arguments.push_back({"-n", "-d", aPorts[i].iPort});
        asked.push_back(i);
    }
    const std::vector<TChildRun> runs = RunSelfTogether(arguments, KProbeBoundMs);
    std::vector<TProbeResult> results(aPorts.size());
    for (std::size_t k = 0; k < runs.size() && k < asked.size(); ++k) {
        const std::size_t i = asked[k];
        results[i].iAsked = true;
        // Exit status 0: the name was obtained, and is the output's one line.
        if (!runs[k].iEnded || runs[k].iStatus != 0) continue;
        std::string name = runs[k].iOutput;
        const std::size_t end = name.find('\n');
        if (end == std::string::npos) continue;
        name.resize(end);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        results[i].iAnswered = true;
        results[i].iName = name;
    }
    return results;
}
