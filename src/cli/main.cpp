/*
 * Starts the tool and turns a lost write into a failed exit.
 */
#include <cstdio>
#include <cstring>

#include "cli/console.h"
#include "cli/frontend.h"
#include "platform/timer.h"
#include "cli/settings.h"

int main(int aArgCnt, char** aArgList) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    gArgCnt = aArgCnt;
    gArgList = aArgList;
    RaiseTimerResolution();
    int status = Go();
    // Results that never reached their reader are no success.
    if (const int error = OutputError()) {
        std::fprintf(stderr, "tarnel: write error: %s\n", std::strerror(error));
        // This overrides any status, including the help's, so a run whose output was lost never
        // exits with EExitAllRead.
        status = EExitMissing;
    }
    return status;
}
