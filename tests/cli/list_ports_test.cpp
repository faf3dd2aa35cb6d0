// --list-ports on the machine's own ports (its sysfs), with the fake port
// standing for every one of them: the listing alone touches no port; the
// probe asks each, and each answers as the fake's sensor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli-run.h"
#include "json_check.h"

namespace {

std::vector<std::string> Lines(const std::string& aText) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < aText.size();) {
        const std::size_t end = aText.find('\n', start);
        lines.push_back(aText.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(ListPorts, ListsWithoutTouchingAPort) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list-ports"}, {"--list-ports", "-j"}, {"-d", "COM3", "--list-ports", "-v"}}) {
        const TCliRun run = RunFake(args, Sensor());
        EXPECT_EQ(run.iStatus, 0) << run.iOut;
        EXPECT_EQ(run.iErr, "");
        EXPECT_EQ(run.iTrace, "");
        EXPECT_EQ(run.iOut.find("Error"), std::string::npos) << run.iOut;
    }
    const TCliRun run = RunFake({"--list-ports", "-j"}, Sensor());
    for (const std::string& line : Lines(run.iOut)) {
        std::vector<TJsonMember> members;
        std::string error;
        EXPECT_TRUE(ParseJsonObject(line, members, &error)) << error << ": " << line;
        ASSERT_FALSE(members.empty());
        EXPECT_EQ(members[0].iName, "port");
        EXPECT_NE(members.back().iName, "name");
    }
}

// The console is never asked: a command there would reach a shell.
TEST(ListPorts, ProbeAsksEachPortButTheConsoleForItsName) {
    const TCliRun run = RunFake({"--list-ports", "-n"}, Sensor());
    EXPECT_EQ(run.iStatus, 0);
    int asked = 0;
    for (const std::string& line : Lines(run.iOut)) {
        if (line.compare(0, 12, "    sensor: ") != 0) continue;
        const std::string name = line.substr(12);
        EXPECT_TRUE(name == "AB-1" || name == "not asked (the system's console)") << line;
        asked += name == "AB-1" ? 1 : 0;
    }
    EXPECT_EQ(run.iTrace.empty(), asked == 0);
    if (asked == 0) GTEST_SKIP() << "this machine has no serial port but its console";
}

}  // namespace
