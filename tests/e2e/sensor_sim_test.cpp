// The simulated sensor itself: it must be no faster than the hardware it
// stands for, or the tests above would prove nothing about real lines.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "hex.h"

namespace {

// 10 bit times at 115200 baud, the line the tool sets.
constexpr double KFrameMicros = 1e6 * 10 / 115200;

struct TReply {
    long long iCommandMicros = -1;  // when the command reached the sensor
    std::vector<std::pair<long long, std::size_t>> iSent;  // time, bytes of the reply sent by then
};

// The reply to the first command of the log.
TReply FirstReply(const std::vector<TSensorChunk>& aTraffic) {
    TReply reply;
    std::size_t total = 0;
    for (const TSensorChunk& chunk : aTraffic) {
        if (!chunk.iSent && reply.iCommandMicros < 0 && chunk.iBytes.find('\n') != std::string::npos &&
            chunk.iBytes.find('G') != std::string::npos) {
            reply.iCommandMicros = chunk.iMicros;
        } else if (chunk.iSent && reply.iCommandMicros >= 0) {
            total += chunk.iBytes.size();
            reply.iSent.emplace_back(chunk.iMicros, total);
        } else if (!chunk.iSent && reply.iCommandMicros >= 0) {
            break;
        }
    }
    return reply;
}

}  // namespace

// A command is answered once its line feed has come down the line, and the
// k-th byte of the reply follows k frames later: never sooner, whatever the
// terminal would allow.
TEST_F(EndToEnd, SimulatedSensorIsNoFasterThanTheLine) {
    ASSERT_TRUE(StartSensor({"--name=ABCDEFGHIJKLMNOPQRSTUVWXYZ"}));
    ASSERT_TRUE(Ran(RunTool({"-d", "com3", "-n"}), 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"));
    ASSERT_EQ(StopSensor(), 0);
    const TReply reply = FirstReply(SensorTraffic());
    ASSERT_GE(reply.iCommandMicros, 0);
    ASSERT_FALSE(reply.iSent.empty());
    EXPECT_EQ(reply.iSent.back().second, 28u);
    // "GN\n" takes three frames to arrive.
    for (const auto& sent : reply.iSent) {
        const double earliest = (3 + static_cast<double>(sent.second)) * KFrameMicros;
        EXPECT_GE(static_cast<double>(sent.first - reply.iCommandMicros), earliest - 1) << sent.second << " bytes";
    }
}

// An adapter with a latency timer passes a short reply on in one piece, once
// the timer has run out after the first byte came off the line.
TEST_F(EndToEnd, SimulatedAdapterHoldsShortRepliesForItsLatency) {
    ASSERT_TRUE(StartSensor({"--latency=16"}));
    ASSERT_TRUE(Ran(RunTool({"-d", "com3", "-t"}), 0, "23.4\n"));
    ASSERT_EQ(StopSensor(), 0);
    const TReply reply = FirstReply(SensorTraffic());
    ASSERT_EQ(reply.iSent.size(), 1u);
    EXPECT_EQ(reply.iSent[0].second, 6u);
    EXPECT_GE(static_cast<double>(reply.iSent[0].first - reply.iCommandMicros), 16000 + 4 * KFrameMicros - 1);
}

// Firmware takes the next command only once its reply is out. A temperature
// 1.2 s late outlasts the tool's second, so the humidity's command comes
// while the sensor still measures: a sequential sensor answers it after the
// temperature, an overlapping one as soon as it falls due.
TEST_F(EndToEnd, SequentialSensorAnswersOneCommandAtATime) {
    const struct {
        std::vector<std::string> iArgs;
        const char* iFirstReply;
    } cases[] = {
        {{"--sequential", "--delay=GT:1200000"}, "23.4\r\n"},
        {{"--delay=GT:1200000"}, "45.6\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iArgs.size());
        ASSERT_TRUE(StartSensor(c.iArgs));
        EXPECT_EQ(RunTool({"-d", "com3", "-a"}).iStatus, 2);  // the temperature is missing
        ASSERT_EQ(StopSensor(), 0);
        std::string sent;
        for (const TSensorChunk& chunk : SensorTraffic()) {
            if (chunk.iSent) sent += chunk.iBytes;
        }
        EXPECT_EQ(sent.substr(0, 6), c.iFirstReply) << Visible(sent);
    }
}

// A sensor left in its streaming mode sends its line unasked, at its period
// and never sooner, and still answers: each line goes out whole, the reply
// between two streamed lines. What the tool prints of it is its own affair.
TEST_F(EndToEnd, StreamingSensorSendsWholeLinesUnaskedAndAnswers) {
    if (!NativeTool()) GTEST_SKIP() << "the sensor alone: once is enough";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartSensor({"--stream=20000:" + Hex("19.5\r\n")}));
    usleep(70000);
    RunTool({"-d", "com3", "-t"});
    usleep(70000);
    ASSERT_EQ(StopSensor(), 0);
    const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string sent;
    for (const TSensorChunk& chunk : SensorTraffic()) {
        if (chunk.iSent) sent += chunk.iBytes;
    }
    // The lone quantity is asked twice.
    std::string streamed = sent;
    int replies = 0;
    for (std::string::size_type reply; (reply = streamed.find("23.4\r\n")) != std::string::npos; ++replies) {
        streamed.erase(reply, 6);
    }
    ASSERT_GE(replies, 1) << Visible(sent);
    // Stopped while a streamed line was on its way: that line is cut.
    streamed.resize(streamed.size() - streamed.size() % 6);
    ASSERT_EQ(streamed.size() % 6, 0u) << Visible(sent);
    for (std::size_t i = 0; i < streamed.size(); i += 6) ASSERT_EQ(streamed.substr(i, 6), "19.5\r\n") << Visible(sent);
    EXPECT_GE(streamed.size() / 6, 3u);
    EXPECT_LE(static_cast<double>(streamed.size() / 6), elapsedMs / 20);
}

// A script plays each command's chunks at their times after the sensor
// takes the command, one command at a time, and lines unasked when they are
// due, waiting while a command is answered; a hang-up ends the sensor.
TEST_F(EndToEnd, ScriptedSensorPlaysItsTimeline) {
    if (!NativeTool()) GTEST_SKIP() << "the sensor alone: once is enough";
    const std::string script = TempPath("sensor.script");
    {
        std::ofstream file(script);
        file << "# a reply, then a stray line 30 ms later\n"
             << "GT 0 " << Hex("23.4\r\n") << "\nGT 30000 " << Hex("OK\r\n") << "\n"
             << "GH 5000 " << Hex("45") << "\nGH 60000 " << Hex(".6\r\n") << "\n"
             << "GP silent\nGN hangup 0\n"
             << "* 400000 " << Hex("7\r\n") << "\n";
    }
    ASSERT_TRUE(StartSensor({"--sequential", "--script=" + script}));
    const int fd = open(iSensor.TerminalPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios raw {};
    ASSERT_EQ(tcgetattr(fd, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &raw), 0);
    // GH comes while GT's stray is due: it waits for it.
    for (const char* command : {"GT\n", "GH\n", "GP\n"}) {
        ASSERT_EQ(write(fd, command, 3), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(command[1] == 'P' ? 600 : 10));
    }
    ASSERT_EQ(write(fd, "GN\n", 3), 3);
    EXPECT_EQ(iSensor.WaitForExit(3000), 0);
    close(fd);
    StopSensor();

    long long gt = -1;
    std::string sent;
    std::vector<std::pair<long long, std::string>> lines;  // when each line's last byte went
    for (const TSensorChunk& chunk : SensorTraffic()) {
        if (!chunk.iSent && gt < 0) gt = chunk.iMicros;
        if (!chunk.iSent) continue;
        for (char byte : chunk.iBytes) {
            sent += byte;
            if (byte == '\n') {
                lines.emplace_back(chunk.iMicros - gt, sent);
                sent.clear();
            }
        }
    }
    ASSERT_EQ(lines.size(), 4u) << Visible(sent);
    EXPECT_EQ(lines[0].second, "23.4\r\n");
    EXPECT_EQ(lines[1].second, "OK\r\n");
    EXPECT_EQ(lines[2].second, "45.6\r\n");
    EXPECT_EQ(lines[3].second, "7\r\n");
    EXPECT_GE(lines[1].first, 30000);
    // Taken once OK was out, its second piece 60 ms after that: no sooner
    // than 90 ms after GT, where a sensor that took GH as it came (10 ms)
    // would have sent it at 70 ms. Measured from when OK was planned to be
    // out, not from when the log saw it go: a busy machine may write a byte
    // late, and that adds to OK's time, not to the plan.
    EXPECT_GE(lines[2].first, 90000 - 1000);
    EXPECT_GE(lines[3].first, 400000);
}
