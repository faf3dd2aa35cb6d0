#include <windows.h>

#include "children.h"
#include "clock.h"

namespace {

struct TChild {
    HANDLE iProcess = nullptr;
    HANDLE iOutput = nullptr;  // the read end of its standard output
};

TChild Start(const std::string& aProgram, const std::vector<std::string>& aArguments) {
    TChild child;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return child;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // Our own arguments: options and port names, without quotes in them.
    std::string line = "\"" + aProgram + "\"";
    for (const std::string& argument : aArguments) line += " \"" + argument + "\"";
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    const BOOL started = CreateProcessA(aProgram.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return child;
    }
    CloseHandle(process.hThread);
    child.iProcess = process.hProcess;
    child.iOutput = readEnd;
    return child;
}

}  // namespace

// The children write a line or two: the pipe holds it until they end.
std::vector<TChildRun> RunSelfTogether(const std::vector<std::vector<std::string>>& aArguments,
                                       unsigned aMilliseconds) {
    std::vector<TChildRun> runs(aArguments.size());
    std::vector<TChild> children;
    char self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string program = length > 0 && length < MAX_PATH ? std::string(self, length) : std::string();
    for (const std::vector<std::string>& arguments : aArguments) {
        children.push_back(program.empty() ? TChild() : Start(program, arguments));
    }
    const std::int64_t deadline = MonotonicUs() + static_cast<std::int64_t>(aMilliseconds) * 1000;
    for (std::size_t i = 0; i < children.size(); ++i) {
        TChild& child = children[i];
        if (child.iProcess == nullptr) continue;
        const std::int64_t left = deadline - MonotonicUs();
        const DWORD wait = left > 0 ? static_cast<DWORD>(left / 1000 + 1) : 0;
        DWORD status = 0;
        if (WaitForSingleObject(child.iProcess, wait) == WAIT_OBJECT_0 && GetExitCodeProcess(child.iProcess, &status)) {
            runs[i].iEnded = true;
            runs[i].iStatus = static_cast<int>(status);
        } else {
            TerminateProcess(child.iProcess, 1);
            WaitForSingleObject(child.iProcess, 1000);
        }
        char buffer[512];
        DWORD got = 0;
        while (runs[i].iOutput.size() < 4096 && ReadFile(child.iOutput, buffer, sizeof buffer, &got, nullptr) &&
               got > 0) {
            runs[i].iOutput.append(buffer, got);
        }
        CloseHandle(child.iOutput);
        CloseHandle(child.iProcess);
    }
    return runs;
}
