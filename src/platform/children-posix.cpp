#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "children.h"
#include "clock.h"

extern char** environ;

namespace {

struct TChild {
    pid_t iPid = -1;
    int iOutput = -1;  // the read end of its standard output
};

TChild Start(const std::string& aProgram, const std::vector<std::string>& aArguments) {
    TChild child;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(aProgram.c_str()));
    for (const std::string& argument : aArguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int failed = posix_spawn(&pid, aProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (failed != 0) {
        close(pipeEnds[0]);
        return child;
    }
    child.iPid = pid;
    child.iOutput = pipeEnds[0];
    return child;
}

// Takes what is there to read; closes the pipe at its end.
void Drain(TChild& aChild, TChildRun& aRun) {
    char buffer[512];
    for (;;) {
        const ssize_t got = read(aChild.iOutput, buffer, sizeof buffer);
        if (got > 0) {
            // A child of ours writes a few lines; more is no answer.
            if (aRun.iOutput.size() < 4096) aRun.iOutput.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        close(aChild.iOutput);
        aChild.iOutput = -1;
        return;
    }
}

}  // namespace

std::vector<TChildRun> RunSelfTogether(const std::vector<std::vector<std::string>>& aArguments,
                                       unsigned aMilliseconds) {
    std::vector<TChildRun> runs(aArguments.size());
    std::vector<TChild> children;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
    for (const std::vector<std::string>& arguments : aArguments) {
        children.push_back(program.empty() ? TChild() : Start(program, arguments));
        if (children.back().iOutput >= 0) fcntl(children.back().iOutput, F_SETFL, O_NONBLOCK);
    }
    const std::int64_t deadline = MonotonicUs() + static_cast<std::int64_t>(aMilliseconds) * 1000;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> owners;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].iOutput < 0) continue;
            fds.push_back(pollfd{children[i].iOutput, POLLIN, 0});
            owners.push_back(i);
        }
        const std::int64_t left = deadline - MonotonicUs();
        if (fds.empty() || left <= 0) break;
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(left / 1000 + 1));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t k = 0; ready > 0 && k < fds.size(); ++k) {
            if (fds[k].revents != 0) Drain(children[owners[k]], runs[owners[k]]);
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        TChild& child = children[i];
        if (child.iPid < 0) continue;
        int status = 0;
        pid_t done = waitpid(child.iPid, &status, WNOHANG);
        // Output closed: the child is ending, if it has not yet.
        if (done == 0 && child.iOutput < 0) {
            const std::int64_t grace = MonotonicUs() + 200000;
            while (done == 0 && MonotonicUs() < grace) {
                const timespec pause = {0, 2000000};
                nanosleep(&pause, nullptr);
                done = waitpid(child.iPid, &status, WNOHANG);
            }
        }
        if (done == child.iPid && WIFEXITED(status)) {
            runs[i].iEnded = true;
            runs[i].iStatus = WEXITSTATUS(status);
        } else if (done == 0) {
            kill(child.iPid, SIGKILL);
            waitpid(child.iPid, &status, 0);
        }
        if (child.iOutput >= 0) close(child.iOutput);
    }
    return runs;
}
