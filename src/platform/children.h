// This program run again as other processes, all at once, within a bound.
#ifndef TARNEL_PLATFORM_CHILDREN_H
#define TARNEL_PLATFORM_CHILDREN_H

#include <string>
#include <vector>

struct TChildRun {
    bool iEnded = false;  // by itself within the time; else it was ended
    int iStatus = -1;     // its exit status, when it ended by itself
    std::string iOutput;  // what it wrote on standard output
};

// Starts this program once with each argument list, standard input empty,
// waits up to the time for all of them, and ends those still running.
std::vector<TChildRun> RunSelfTogether(const std::vector<std::vector<std::string>>& aArguments,
                                       unsigned aMilliseconds);

#endif
