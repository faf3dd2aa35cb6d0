#include "fuzz_check.h"

#include <unistd.h>

#include <cstdlib>

#include "text.h"

namespace {

// Taken before anything runs: targets may point standard error elsewhere
// (the fuzzer's -close_fd_mask, the command-line target's captures).
const int gReportFd = dup(2);

void Report(const std::string& aText) {
    const int fd = gReportFd >= 0 ? gReportFd : 2;
    std::size_t done = 0;
    while (done < aText.size()) {
        const ssize_t n = write(fd, aText.data() + done, aText.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void FuzzCheckFailed(const char* aCondition, const char* aFile, int aLine, const std::string& aDetail) {
    Report(std::string("\n") + aFile + ":" + std::to_string(aLine) + ": check failed: " + aCondition +
           "\n  " + aDetail + "\n");
    std::abort();
}

std::string Quoted(std::string_view aBytes) { return "\"" + Visible(std::string(aBytes)) + "\""; }
