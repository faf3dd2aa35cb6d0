/*
 * Builds the command line that starts the program under test from the environment. TARNEL_TOOL,
 * when non-empty, replaces the given native tool. TARNEL_RUNNER is split at whitespace, and its
 * first word is resolved against PATH. ToolArgv lays out the runner words, the tool, then the
 * arguments.
 */
#include "tool_runner.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {

// Processes are spawned without a search of PATH; a bare runner name is
// looked up here.
std::string FindProgram(const std::string& aName) {
    // A name holding a slash, relative or absolute, is used as given.
    if (aName.find('/') != std::string::npos) return aName;
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to "/usr/bin:/bin"; an empty entry means the current folder.
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + aName;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // When no folder holds an executable of that name, the name comes back unchanged.
    return aName;
}

}  // namespace

ToolCommand ToolFromEnvironment(const std::string& aNativeTool) {
    ToolCommand command;
    const char* tool = std::getenv("TARNEL_TOOL");
    // An empty TARNEL_TOOL counts as unset.
    command.iTool = (tool != nullptr && *tool != '\0') ? tool : aNativeTool;
    const char* runner = std::getenv("TARNEL_RUNNER");
    // Words are split at whitespace without any quoting; a runner of only blanks gives no words
    // and the tool is started directly.
    if (runner != nullptr) {
        std::istringstream words(runner);
        std::string word;
        while (words >> word) command.iRunner.push_back(word);
        if (!command.iRunner.empty()) command.iRunner[0] = FindProgram(command.iRunner[0]);
    }
    return command;
}

// With runner {"/usr/bin/wine"}, tool "tarnel.exe" and arguments {"--version"}, the result is
// {"/usr/bin/wine", "tarnel.exe", "--version"}.
std::vector<std::string> ToolArgv(const ToolCommand& aCommand, const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv = aCommand.iRunner;
    argv.push_back(aCommand.iTool);
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return argv;
}
