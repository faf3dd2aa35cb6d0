// The readings of one exchange, exactly, over the fake port in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake-comm.h"
#include "exchange/query.h"
#include "cli/settings.h"

namespace {

bool SameReading(float aLeft, float aRight) { return (std::isnan(aLeft) && std::isnan(aRight)) || aLeft == aRight; }

// A fresh port, and no reply of an earlier exchange still to come.
void FreshPort() {
    gSerial.Close();
    FakeReset();
    ASSERT_EQ(gSerial.Open("COM3", "115200 N81"), 0);
    BeginQueries();
}

class ExchangeReading : public ::testing::Test {
protected:
    void SetUp() override { FreshPort(); }
    void TearDown() override { gSerial.Close(); }
};

// The temperature's reply goes through the sign repair, the others' do not;
// what each text becomes is in tests/replies.
TEST_F(ExchangeReading, OnlyTheTemperatureIsRepaired) {
    const struct {
        TQuantity iQuantity;
        const char* iCommand;
        const char* iReply;
        float iValue;
    } cases[] = {
        {ETemperature, "GT", "-1.-25\r\n", -1.25f},
        {EHumidity, "GH", "-1.-25\r\n", KMissingReading},
        {EPressure, "GP", "0.-25\r\n", KMissingReading},
        {ETemperature, "GT", "--.--\r\n", KMissingReading},
    };
    for (const auto& c : cases) {
        FakeReply(c.iCommand, c.iReply);
        EXPECT_TRUE(SameReading(QueryReading(c.iQuantity), c.iValue)) << c.iReply;
    }
}

// A reply is complete at its line feed: after the pause and a first read of
// a millisecond, the exchange reads on through pieces and late answers, each
// read ending a millisecond after its bytes came, and stops at the line
// feed, at 127 bytes, or 1000 ms after the command. A reply that ends short of its line feed is settled at
// once: its rest is read up to its line feed, or for another 1000 ms. Text in
// that rest makes the reply incomplete (-1); white space, or nothing at all
// (a sensor that ends its replies without a line feed), leaves it whole.
// Times are the fake's virtual milliseconds after the command.
TEST_F(ExchangeReading, RepliesAreReadUpToTheirLineFeed) {
    struct TCase {
        const char* iWhat;
        std::vector<TFakePiece> iPieces;
        int iFailingRead;   // 0: none
        int iCount;         // what QuerySensor returns
        std::string iReply;
        bool iOverlong;     // 127 bytes, and more text after them
        int iReads;
        double iEndMs;      // when the exchange ended
    };
    const std::string k100(100, '7');
    const std::string k127(127, '7');
    const std::vector<TCase> cases = {
        {"at once", {{0, "23.4\r\n"}}, 0, 6, "23.4\r\n", false, 1, 2},
        {"two pieces", {{0, "23"}, {30000, ".4\r\n"}}, 0, 6, "23.4\r\n", false, 2, 31},
        {"late", {{80000, "23.4\r\n"}}, 0, 6, "23.4\r\n", false, 2, 81},
        {"a one-wire conversion late", {{750000, "23.4\r\n"}}, 0, 6, "23.4\r\n", false, 2, 751},
        {"just in time", {{1000000, "23.4\r\n"}}, 0, 6, "23.4\r\n", false, 2, 1000},
        {"too late", {{1000001, "23.4\r\n"}}, 0, -1, "", false, 2, 1000},
        {"bytes after the line feed are no part of it", {{0, "23.4\n"}, {0, "99"}}, 0, 5, "23.4\n", false, 1, 2},
        {"bytes after a late line feed", {{0, "23"}, {5000, ".4\n"}, {20000, "99"}}, 0, 5, "23.4\n", false, 2, 6},
        {"zero byte first", {{0, std::string("\0" "12\n", 4)}}, 0, 4, std::string("\0" "12\n", 4), false, 1, 2},
        {"read fails before any byte", {{5000, "23.4\n"}}, 1, -1, "", false, 1, 1},
        // Settled: the rest of the reply is read before anything is printed.
        {"no line end, nothing more", {{0, "23.4"}}, 0, 4, "23.4", false, 3, 2000},
        {"no line end, late", {{500000, "23.4"}}, 0, 4, "23.4", false, 4, 2000},
        {"line end after the second", {{0, "23.4"}, {1300000, "\r\n"}}, 0, 4, "23.4", false, 3, 1301},
        {"white space, no line end", {{0, "23.4"}, {1300000, " \r"}}, 0, 4, "23.4", false, 4, 2000},
        {"cut at the second", {{0, "23"}, {1300000, ".4\r\n"}}, 0, -1, "", false, 3, 1301},
        {"cut, the rest without line end", {{0, "23"}, {1300000, ".4"}}, 0, -1, "", false, 4, 2000},
        {"cut, the rest beyond the wait", {{0, "23"}, {2500000, ".4\r\n"}}, 0, 2, "23", false, 3, 2000},
        {"read fails after some bytes", {{0, "23"}, {5000, ".4\n"}}, 2, -1, "", false, 2, 2},
        {"read fails in the rest", {{0, "23.4"}}, 2, -1, "", false, 2, 2},
        {"cut at 127 bytes", {{0, k100}, {10000, k100 + "\n"}}, 0, 127, (k100 + k100).substr(0, 127), true, 3,
         11},
        {"127 bytes, then the line end", {{0, k127}, {10000, "\r\n"}}, 0, 127, k127, false, 2, 11},
        {"127 bytes, nothing more", {{0, k127}}, 0, 127, k127, false, 2, 1001},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.iWhat);
        FreshPort();
        FakeReplyPieces("GT", c.iPieces);
        if (c.iFailingRead > 0) FakeFail("ReadFile", c.iFailingRead);
        const std::int64_t start = FakeNowUs();
        char reply[KReplySize];
        EXPECT_EQ(QuerySensor("GT\n", reply), c.iCount);
        if (c.iCount > 0) {
            EXPECT_EQ(std::string(reply, static_cast<std::size_t>(c.iCount)), c.iReply);
            EXPECT_EQ(reply[c.iCount], '\0');
            EXPECT_EQ(gReplyOverlong, c.iOverlong);
        }
        const std::vector<std::string> calls = FakeCallNames();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReadFile"), c.iReads);
        EXPECT_EQ(static_cast<double>(FakeNowUs() - start) / 1000.0, c.iEndMs);
        // Nothing is sent again.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "WriteFile"), 2);
    }
}

// What a settled reply leaves for the next exchange: nothing. Its rest was
// read before the reply was given out, so the next command follows at once
// and its reply is its own; text after the rest's line feed is a line more.
TEST_F(ExchangeReading, TheNextExchangeGetsItsOwnReply) {
    FakeReplyPieces("GT", {{0, "23"}, {1300000, ".4\r\n99"}});
    FakeReply("GH", "45.6\r\n");
    char reply[KReplySize];
    EXPECT_EQ(QuerySensor("GT\n", reply), -1);
    const std::int64_t second = FakeNowUs();
    EXPECT_EQ(QuerySensor("GH\n", reply), 6);
    EXPECT_STREQ(reply, "45.6\r\n");
    EXPECT_EQ(FakeNowUs() - second, 2000);
    EXPECT_TRUE(EndQueries());
}

// The readings and names of incomplete and overlong replies.
TEST_F(ExchangeReading, IncompleteRepliesAreMissing) {
    FakeReplyPieces("GT", {{0, "23"}, {1300000, ".4\r\n"}});
    EXPECT_TRUE(std::isnan(QueryReading(ETemperature)));
    FakeReply("GP", "12.5" + std::string(196, '0') + "\r\n");
    EXPECT_TRUE(std::isnan(QueryReading(EPressure)));
    FakeReply("GH", "45.6" + std::string(123, ' ') + "  \r\n");
    EXPECT_EQ(QueryReading(EHumidity), 45.6f);

    char name[KNameSize];
    FakeReplyPieces("GN", {{0, "Gard"}, {1300000, "en sensor\r\n"}});
    EXPECT_FALSE(QueryName(name));
    EXPECT_STREQ(name, "UNKNOWN");
    // The first 63 characters of a longer name are known, blanks included.
    const std::string name127 = "AB" + std::string(125, ' ');
    FakeReply("GN", name127 + "CD\r\n");
    EXPECT_TRUE(QueryName(name));
    EXPECT_EQ(std::string(name), name127.substr(0, 63));
    FakeReply("GN", name127 + "\r\n");
    EXPECT_TRUE(QueryName(name));
    EXPECT_STREQ(name, "AB");
}

// A sensor that sends a second line after its reply: the name is the first
// line, never a text with a line break that the plain form would print as
// two lines; and the run has seen a line more than it asked for.
TEST_F(ExchangeReading, ASecondLineIsNoPartOfTheReply) {
    char name[KNameSize];
    FakeReply("GN", "AB-1\r\nOK\r\n");
    EXPECT_TRUE(QueryName(name));
    EXPECT_STREQ(name, "AB-1");
    EXPECT_TRUE(EndQueries());
}

TEST_F(ExchangeReading, FailuresGiveTheMissingValue) {
    EXPECT_TRUE(std::isnan(QueryReading(EPressure)));  // no reply
    FakeReply("GP", "12");
    FakeFail("ReadFile");
    EXPECT_TRUE(std::isnan(QueryReading(EPressure)));
    char name[KNameSize];
    std::memset(name, 'x', sizeof name);
    EXPECT_FALSE(QueryName(name));
    EXPECT_STREQ(name, "UNKNOWN");
    for (std::size_t i = 7; i < sizeof name; ++i) EXPECT_EQ(name[i], '\0') << i;
}


// A sensor as firmware answers, one command at a time, each reply's pieces
// so many microseconds after the sensor takes up its command.
struct TSensor {
    std::vector<TFakePiece> iReplies[4];  // GT, GH, GP, GN
    std::vector<TFakePiece> iLoneLineFeed = {};
    std::string iStreamed = "";  // sent unasked every 5 ms from 2.5 ms on
    std::vector<TFakePiece> iUnasked = {};  // sent once, so long after the run's start
};

// The exchanges of a selection and the listening after them.
struct TRunResult {
    float iReadings[3];
    std::string iName;
    bool iStrayLine;
    double iMs;
};

// Which quantities a run asks for, in the tool's order; the name last.
struct TSelection {
    std::vector<TQuantity> iReadings;
    bool iName;
};
const TSelection KAll = {{ETemperature, EHumidity, EPressure}, true};

TRunResult RunSelection(const TSensor& aSensor, const TSelection& aSelection) {
    const char* const commands[] = {"GT", "GH", "GP", "GN"};
    for (int i = 0; i < 4; ++i) FakeReplyPieces(commands[i], aSensor.iReplies[i]);
    if (!aSensor.iLoneLineFeed.empty()) FakeReplyPieces("", aSensor.iLoneLineFeed);
    FakeSetSequential(true);
    BeginQueries();
    const std::int64_t start = FakeNowUs();
    if (!aSensor.iStreamed.empty()) {
        for (std::int64_t at = 2500; at < 5000000; at += 5000) FakeArriveAt(start + at, aSensor.iStreamed);
    }
    for (const TFakePiece& piece : aSensor.iUnasked) FakeArriveAt(start + piece.iAfterUs, piece.iBytes);
    TRunResult run{};
    for (float& reading : run.iReadings) reading = KMissingReading;
    for (TQuantity quantity : aSelection.iReadings) run.iReadings[quantity] = QueryReading(quantity);
    if (aSelection.iName) {
        char name[KNameSize];
        QueryName(name);
        run.iName = name;
    }
    run.iStrayLine = EndQueries();
    run.iMs = static_cast<double>(FakeNowUs() - start) / 1000.0;
    return run;
}

TRunResult RunAll(const TSensor& aSensor) { return RunSelection(aSensor, KAll); }

std::vector<TFakePiece> Line(std::int64_t aAfterUs, const std::string& aBytes) { return {{aAfterUs, aBytes}}; }

// Each reply at the time, then the same line after each.
TSensor Each(std::int64_t aAfterUs, const std::string& aLater = "", std::int64_t aLaterUs = 0) {
    const char* const values[] = {"23.4\r\n", "45.6\r\n", "1013.2\r\n", "AB-1\r\n"};
    TSensor sensor;
    for (int i = 0; i < 4; ++i) {
        sensor.iReplies[i] = Line(aAfterUs, values[i]);
        if (!aLater.empty()) sensor.iReplies[i].push_back({aLaterUs, aLater});
    }
    return sensor;
}

// A line more than the commands asked for takes a reply's place, and the
// reply it displaced still comes: a sequential sensor then ends the run one
// line short. Wherever that line shows, before a purge, in the read of a
// reply or after the last, no value of the run is taken as obtained. A
// sensor that adds nothing but white space is well-behaved.
TEST_F(ExchangeReading, ALineMoreThanAskedForMakesTheRunMissing) {
    struct TCase {
        const char* iWhat;
        TSensor iSensor;
        bool iStrayLine;
        double iMaxMs;  // the run's end, listening included
    };
    TSensor late = Each(16500);
    late.iReplies[0] = Line(990000 + 16500, "-7.7\r\n");
    TSensor lastTrailer = Each(600);
    lastTrailer.iReplies[3].push_back({3000, "OK\r\n"});
    TSensor lateTrailer = Each(600);
    lateTrailer.iReplies[3].push_back({50000, "OK\r\n"});
    TSensor echo = Each(600);
    echo.iLoneLineFeed = Line(600, "ERR\r\n");
    TSensor silent;
    TSensor slow = Each(1100000);
    TSensor strayFirst = Each(600);
    strayFirst.iReplies[1] = {{600, "ACK\r\n"}, {40000, "45.6\r\n"}};
    TSensor streaming = Each(600);
    streaming.iStreamed = "21.0\r\n";
    const std::vector<TCase> cases = {
        {"prompt", Each(600), false, 4 * 2 + (2 + 2) + 1 + 2},
        {"behind a 16 ms adapter", Each(16500), false, 4 * 17.5 + 54},
        {"a one-wire conversion", Each(750000), false, 4 * 751 + 1000 + 100 + 2},
        {"silent: nothing to listen for", silent, false, 4001},
        {"white space after the line feed", Each(600, "\r", 600), false, 15},
        {"a blank line after the value, in the same read", Each(600, "\r\n", 600), false, 15},
        {"a status line 5 ms after the value", Each(600, "0\r\n", 5000), true, 1000},
        {"OK 2.8 ms after the value", Each(600, "OK\r\n", 3400), true, 1000},
        {"a blank line 5 ms after the value", Each(600, "\r\n", 5000), true, 1000},
        {"a status line in the same read", Each(600, "OK\r\n", 600), true, 1000},
        {"a reply at 990 ms through a 16 ms adapter", late, true, 2000},
        {"an answer to the lone line feed, seen before the purge", echo, true, 1000},
        {"a line after the last reply", lastTrailer, true, 1000},
        {"every reply a tenth past its second", slow, true, 1000 + 3 * 1100 + 1100 + 10},
        {"a status line before a reply, taken for it", strayFirst, true, 2600},
        {"a reading streamed every 5 ms besides the replies", streaming, true, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.iWhat);
        FreshPort();
        const TRunResult run = RunAll(c.iSensor);
        EXPECT_EQ(run.iStrayLine, c.iStrayLine);
        EXPECT_LE(run.iMs, c.iMaxMs);
        if (!c.iStrayLine && c.iSensor.iReplies[0].empty()) continue;
        if (!c.iStrayLine) {
            EXPECT_EQ(run.iReadings[ETemperature], 23.4f);
            EXPECT_EQ(run.iReadings[EHumidity], 45.6f);
            EXPECT_EQ(run.iReadings[EPressure], 1013.2f);
            EXPECT_EQ(run.iName, "AB-1");
        }
    }
    // What stays undetectable: a line later than the listening after the
    // last reply. It displaces nothing, since no command follows.
    FreshPort();
    const TRunResult run = RunAll(lateTrailer);
    EXPECT_FALSE(run.iStrayLine);
    EXPECT_EQ(run.iName, "AB-1");
}

// Runs of one and two quantities prove one line per command as -a does. A
// line before the reply makes the first latency the stray line's; the
// displaced reply comes one full turnaround after its command, which two
// consecutive exchanges show as the sum of their latencies. A lone
// quantity's command is asked once more, unprinted, for that second one.
TEST_F(ExchangeReading, EverySelectionProvesOneLinePerCommand) {
    const auto with = [](TSensor aSensor, int aCommand, std::vector<TFakePiece> aPieces) {
        aSensor.iReplies[aCommand] = std::move(aPieces);
        return aSensor;
    };
    TSensor streamed = with(Each(600), 2, Line(30000, "1013.2\r\n"));
    streamed.iUnasked = Line(1000, "45.6\r\n");
    const TSelection name = {{}, true};
    const struct {
        const char* iWhat;
        TSensor iSensor;
        TSelection iSelection;
    } cases[] = {
        {"an echo of the command, the reply 20 ms later", with(Each(600), 3, {{0, "GN\n"}, {20000, "AB-1\r\n"}}),
         name},
        {"ACK, the reply at 50 ms", with(Each(600), 3, {{0, "ACK\r\n"}, {50000, "AB-1\r\n"}}), name},
        {"a blank line, the reply at 30 ms", with(Each(600), 3, {{0, "\r\n"}, {30000, "AB-1\r\n"}}), name},
        {"a streamed 45.6 at 1 ms, the reply at 30 ms", streamed, {{EPressure}, false}},
        {"a status line 0, the reply at 10 ms", with(Each(600), 1, {{0, "0\r\n"}, {10000, "45.6\r\n"}}),
         {{EHumidity}, false}},
        {"through a 16 ms adapter: a line at 2 ms, the reply at 100 ms",
         with(Each(16500), 0, {{17500, "45.6\r\n"}, {116000, "23.4\r\n"}}), {{ETemperature}, false}},
        {"a 750 ms sensor, a line at 100 ms", with(Each(750000), 0, {{100000, "45.6\r\n"}, {750000, "23.4\r\n"}}),
         {{ETemperature}, false}},
        {"replies at 600 ms, 99.9 at 300 ms in the humidity's window",
         with(Each(600000), 1, {{300000, "99.9\r\n"}, {600000, "45.6\r\n"}}), {{EHumidity}, true}},
        {"replies at 900 ms, a line at 450 ms in the pressure's window",
         with(Each(900000), 2, {{450000, "45.6\r\n"}, {900000, "1013.2\r\n"}}), {{EPressure}, true}},
        {"-a, a line at 300 ms in the temperature's window of a 600 ms sensor",
         with(Each(600000), 0, {{300000, "99.9\r\n"}, {600000, "23.4\r\n"}}), KAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iWhat);
        FreshPort();
        const TRunResult run = RunSelection(c.iSensor, c.iSelection);
        EXPECT_TRUE(run.iStrayLine);
        EXPECT_STREQ(UnprovenMessage(), "More lines than commands.");
        EXPECT_LE(run.iMs, 5000);
    }
}

// Sensors that send their one line, however slow within their second, read
// right in every selection, within the exchanges' time and the listening.
TEST_F(ExchangeReading, OneLinePerCommandReadsRightInEverySelection) {
    const TSelection selections[] = {
        {{ETemperature}, false}, {{EHumidity}, false}, {{EPressure}, false}, {{}, true},
        {{EHumidity}, true},     {{EPressure}, true},  KAll,
    };
    const std::int64_t latencies[] = {600, 3000, 16500, 300000, 750000, 990000};
    const float values[] = {23.4f, 45.6f, 1013.2f};
    for (const TSelection& selection : selections) {
        for (const std::int64_t latency : latencies) {
            SCOPED_TRACE(std::to_string(selection.iReadings.size()) + " readings, name " +
                         std::to_string(selection.iName) + ", reply at " + std::to_string(latency) + " us");
            FreshPort();
            const TRunResult run = RunSelection(Each(latency), selection);
            EXPECT_FALSE(run.iStrayLine);
            for (TQuantity quantity : selection.iReadings) {
                EXPECT_EQ(run.iReadings[quantity], values[quantity]);
            }
            if (selection.iName) {
                EXPECT_EQ(run.iName, "AB-1");
            }
            // One lone quantity is asked twice.
            std::size_t exchanges = selection.iReadings.size() + (selection.iName ? 1 : 0);
            if (exchanges == 1) exchanges = 2;
            const double replyMs = static_cast<double>(latency) / 1000.0 + 2;
            EXPECT_LE(run.iMs, static_cast<double>(exchanges) * replyMs + 1000 + 100 + 2);
        }
    }
    // A 750 ms sensor's lone quantity stays within 3 s.
    FreshPort();
    EXPECT_LE(RunSelection(Each(750000), {{ETemperature}, false}).iMs, 3000);
}

// A read that fails after a reply, in the look before the next command, in
// the next reply or the unprinted one, or in the listening, may have lost
// the line that would have shown a reply displaced, and a command that
// cannot be written is a device gone: the run is unproven. A failure before
// any reply cuts nothing.
TEST_F(ExchangeReading, AReadFailingAfterAReplyLeavesTheRunUnproven) {
    const struct {
        const char* iWhat;
        TSelection iSelection;
        int iFailingRead;  // negative: that write fails
        bool iUnproven;
    } cases[] = {
        // -t: the reply, the look and the reply of the unprinted exchange,
        // then the listening.
        {"-t, in its reply", {{ETemperature}, false}, 1, false},
        {"-t, in the look before the unprinted exchange", {{ETemperature}, false}, 2, true},
        {"-t, in the unprinted reply", {{ETemperature}, false}, 3, true},
        {"-t, in the listening", {{ETemperature}, false}, 4, true},
        // -a: one read for the first reply, a look and a read for each other.
        {"-a, in the look before the humidity", KAll, 2, true},
        {"-a, in the name's reply", KAll, 7, true},
        {"-a, in the listening", KAll, 8, true},
        // A command that cannot be written: the device is gone. Writes:
        // 1 and 2 the temperature's line feed and command, 3 and 4 the next.
        {"-t, the unprinted command's write", {{ETemperature}, false}, -4, true},
        {"-a, the temperature's command's write", KAll, -2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iWhat);
        FreshPort();
        if (c.iFailingRead > 0) {
            FakeFail("ReadFile", c.iFailingRead);
        } else {
            FakeFail("WriteFile", -c.iFailingRead);
        }
        const TRunResult run = RunSelection(Each(600), c.iSelection);
        EXPECT_EQ(run.iStrayLine, c.iUnproven);
        if (c.iUnproven) {
            EXPECT_STREQ(UnprovenMessage(), "Transfer failed; lines not counted.");
        }
    }
    // A stray 99.9 before the temperature, then the device is gone: the
    // temperature must not print the stray line.
    FreshPort();
    FakeReplyPieces("GT", {{0, "99.9\r\n"}, {20000, "23.4\r\n"}});
    FakeSetSequential(true);
    EXPECT_EQ(QueryReading(ETemperature), 99.9f);
    FakeFail("ReadFile");
    EXPECT_TRUE(std::isnan(QueryReading(EHumidity)));
    EXPECT_TRUE(EndQueries());
}

// What came since the reply before is read until nothing is there, instead
// of being purged: nothing can come between a look and a purge. Bytes that
// do not pause within 64 reads cannot be told from replies.
TEST_F(ExchangeReading, TheLookIsThePurge) {
    for (const std::size_t blanks : {1000u, 9000u}) {
        SCOPED_TRACE(blanks);
        FreshPort();
        FakeReply("GT", "23.4\r\n" + std::string(blanks, ' '));
        FakeReply("GH", "45.6\r\n");
        EXPECT_EQ(QueryReading(ETemperature), 23.4f);
        // Past the 64 reads, the blanks left go before the humidity's reply.
        const bool endless = blanks > 64 * 126;
        EXPECT_TRUE(SameReading(QueryReading(EHumidity), endless ? KMissingReading : 45.6f));
        EXPECT_EQ(EndQueries(), endless);
        const std::vector<std::string> calls = FakeCallNames();
        // The first command's purge alone: the port may hold an earlier run's bytes.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "PurgeComm"), 1);
    }
}

// The longest run: the first reply cut short, the others without a line
// feed, each coming at the end of its second, on a device that never takes
// its input, so that every write lasts its time-out. The manual's bound:
// per exchange a second for the reply, a second to settle it, 110 ms for
// the lone line feed and 130 ms for the command, and 2.5 s of listening
// after a failed exchange.
TEST_F(ExchangeReading, TheLongestRunKeepsTheManualsBound) {
    const double exchangeMs = 1000 + 1000 + 110 + 130;
    const struct {
        TSelection iSelection;
        double iExchanges;
    } cases[] = {{KAll, 4}, {{{ETemperature}, true}, 2}, {{{EHumidity}, false}, 2}};
    for (const auto& c : cases) {
        FreshPort();
        FakeSetStalledWrites(true);
        TSensor sensor;
        for (auto& reply : sensor.iReplies) reply = Line(999000, "45.6");
        sensor.iReplies[0] = {{999000, "23"}, {1999000, ".4\r\n"}};
        const TRunResult run = RunSelection(sensor, c.iSelection);
        EXPECT_FALSE(run.iStrayLine);
        EXPECT_LE(run.iMs, c.iExchanges * exchangeMs + 2500);
        std::printf("%.0f exchanges: %.3f s of %.3f s\n", c.iExchanges, run.iMs / 1000.0,
                    (c.iExchanges * exchangeMs + 2500) / 1000.0);
    }
}

// The listening after the last reply follows the latencies the sensor
// showed in this run: the longest sum of two consecutive ones (the
// turnaround, a second at most), the longest one again less the
// millisecond of quiet that ends a read, up to 100 ms, and 2 ms. A lone quantity's command is asked twice to have two; the second
// reply is not printed.
TEST_F(ExchangeReading, TheListeningFollowsTheSensorsTurnaround) {
    const struct {
        std::int64_t iReplyUs;
        double iLatencyMs;  // from the command to the end of the read
        double iListenMs;
    } cases[] = {{600, 2, 2 + 2 + 1 + 2},
                 {16500, 17.5, 17.5 + 17.5 + 16.5 + 2},
                 {150000, 151, 151 + 151 + 100 + 2},
                 {450000, 451, 451 + 451 + 100 + 2},
                 {950000, 951, 1000 + 100 + 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iReplyUs);
        FreshPort();
        FakeReplyPieces("GN", Line(c.iReplyUs, "AB-1\r\n"));
        char name[KNameSize];
        ASSERT_TRUE(QueryName(name));
        EXPECT_STREQ(name, "AB-1");
        const std::int64_t end = FakeNowUs();
        EXPECT_FALSE(EndQueries());
        std::vector<std::string> commands;
        for (const TFakeCall& call : FakeCalls()) {
            if (call.iName == "WriteFile" && call.iBytes != "\n") commands.push_back(call.iBytes);
        }
        EXPECT_EQ(commands, std::vector<std::string>({"GN\n", "GN\n"}));
        // The listening is waited in whole milliseconds.
        EXPECT_EQ(static_cast<double>(FakeNowUs() - end) / 1000.0, c.iLatencyMs + std::ceil(c.iListenMs));
    }
}

// Sensors slow on some commands and prompt on others. A line taken early
// in a slow exchange (an acknowledgement at 400 ms, the reply at 800 ms)
// shifts every later reply by one command, and the last one owed comes as
// long after the last exchange as the sensor takes for the last command,
// which the last pair of turnarounds (a few milliseconds, when the commands
// between were prompt) does not cover: the listening must cover the run's
// longest pair. A sensor that sends its one line, however uneven, reads
// right in every selection.
TEST_F(ExchangeReading, UnevenTurnaroundsAreListenedForByTheLongestPair) {
    const char* const values[] = {"23.4\r\n", "45.6\r\n", "1013.2\r\n", "AB-1\r\n"};
    // Milliseconds to each reply; a stray line at half of one of them.
    const auto sensor = [&](std::vector<int> aReplyMs, int aStray) {
        TSensor made;
        for (int i = 0; i < 4; ++i) made.iReplies[i] = Line(aReplyMs[static_cast<std::size_t>(i)] * 1000L, values[i]);
        if (aStray >= 0) {
            const std::int64_t at = aReplyMs[static_cast<std::size_t>(aStray)] * 500L;
            made.iReplies[aStray].insert(made.iReplies[aStray].begin(), TFakePiece{at, "0.4\r\n"});
        }
        return made;
    };
    const TSelection lone = {{ETemperature}, false};
    const TSelection humidityAndName = {{EHumidity}, true};
    const struct {
        const char* iWhat;
        std::vector<int> iReplyMs;  // GT, GH, GP, GN
        int iStray;                 // the command whose reply comes behind a stray line; -1: none
        TSelection iSelection;
    } cases[] = {
        {"-a, a slow first exchange, a slow last", {800, 5, 5, 500}, 0, KAll},
        {"-a, a slow first exchange, a prompt last", {800, 5, 5, 5}, 0, KAll},
        {"-a, a slow second exchange, a slow last", {5, 800, 5, 700}, 1, KAll},
        {"-a, a slow second exchange, a prompt last", {5, 800, 5, 5}, 1, KAll},
        {"-a, a slow third exchange, a slow last", {5, 5, 800, 500}, 2, KAll},
        {"-a, a slow third exchange, a prompt last", {5, 5, 800, 5}, 2, KAll},
        {"-h -n, a slow first exchange, a slow last", {5, 800, 5, 500}, 1, humidityAndName},
        {"-h -n, a slow first exchange, a prompt last", {5, 800, 5, 5}, 1, humidityAndName},
        {"-t, a slow exchange", {800, 5, 5, 5}, 0, lone},
        {"-a, slow, prompt, prompt, slow, no stray", {800, 5, 5, 500}, -1, KAll},
        {"-a, prompt, slow, prompt, slow, no stray", {5, 800, 5, 700}, -1, KAll},
        {"-a, prompt, prompt, slow, prompt, no stray", {5, 5, 800, 5}, -1, KAll},
        {"-h -n, slow, prompt, no stray", {5, 800, 5, 5}, -1, humidityAndName},
        {"-h -n, prompt, slow, no stray", {5, 5, 5, 900}, -1, humidityAndName},
        {"-t, slow, no stray", {800, 5, 5, 5}, -1, lone},
    };
    const float readings[] = {23.4f, 45.6f, 1013.2f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iWhat);
        FreshPort();
        const TRunResult run = RunSelection(sensor(c.iReplyMs, c.iStray), c.iSelection);
        const bool stray = c.iStray >= 0;
        EXPECT_EQ(run.iStrayLine, stray);
        if (!stray) {
            for (TQuantity quantity : c.iSelection.iReadings) EXPECT_EQ(run.iReadings[quantity], readings[quantity]);
            if (c.iSelection.iName) {
                EXPECT_EQ(run.iName, "AB-1");
            }
        }
        // Each exchange within its second; the listening a second, 100 ms
        // and 2 ms at most.
        EXPECT_LE(run.iMs, 4 * 1000 + 1000 + 100 + 2);
    }
}

// No Windows machine runs these tests, so its timer is modelled: Sleep and
// time-outs end on a tick of 15.625 ms, or of 1 ms once the resolution is
// raised, while a read that bytes end returns when they come. With the
// resolution raised, -a costs there about what it costs with exact waits.
TEST_F(ExchangeReading, WindowsTimerTicksCostLittle) {
    const struct {
        const char* iWhat;
        std::int64_t iReplyUs;
    } sensors[] = {{"prompt", 600}, {"behind a 16 ms adapter", 16500}};
    for (const auto& sensor : sensors) {
        double ms[3] = {};
        const std::int64_t ticks[] = {0, 1000, 15625};
        for (int i = 0; i < 3; ++i) {
            FreshPort();
            FakeSetTimerTick(ticks[i]);
            const TRunResult run = RunAll(Each(sensor.iReplyUs));
            EXPECT_FALSE(run.iStrayLine);
            EXPECT_EQ(run.iName, "AB-1");
            ms[i] = run.iMs;
        }
        std::printf("-a, %s: %.3f ms exact, %.3f ms on 1 ms ticks, %.3f ms on 15.625 ms ticks\n", sensor.iWhat,
                    ms[0], ms[1], ms[2]);
        EXPECT_LE(ms[1], 1.5 * ms[0]) << sensor.iWhat;
    }
}

}  // namespace
