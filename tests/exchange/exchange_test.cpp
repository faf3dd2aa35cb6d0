// The readings of one exchange, exactly, over the fake port in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fake-comm.h"
#include "query.h"
#include "settings.h"

namespace {

bool SameReading(float aLeft, float aRight) { return (std::isnan(aLeft) && std::isnan(aRight)) || aLeft == aRight; }

// A fresh port, and no reply of an earlier exchange still to come.
void FreshPort() {
    gSerial.Close();
    FakeReset();
    ASSERT_EQ(gSerial.Open("COM3", "115200 N81"), 0);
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

// A reply is complete at its line feed: the exchange reads on through pieces
// and late answers, and stops at the line feed, at 127 bytes, or 1000 ms
// after the command. A reply that ends short of its line feed is settled at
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
        {"two pieces", {{0, "23"}, {30000, ".4\r\n"}}, 0, 6, "23.4\r\n", false, 29, 30},
        {"late", {{80000, "23.4\r\n"}}, 0, 6, "23.4\r\n", false, 79, 80},
        {"a one-wire conversion late", {{750000, "23.4\r\n"}}, 0, 6, "23.4\r\n", false, 749, 750},
        {"just in time", {{1000000, "23.4\r\n"}}, 0, 6, "23.4\r\n", false, 999, 1000},
        {"too late", {{1000001, "23.4\r\n"}}, 0, -1, "", false, 999, 1000},
        {"bytes after the line feed are no part of it", {{0, "23.4\n"}, {0, "99"}}, 0, 5, "23.4\n", false, 1, 2},
        {"bytes after a late line feed", {{0, "23"}, {5000, ".4\n"}, {20000, "99"}}, 0, 5, "23.4\n", false, 4, 5},
        {"zero byte first", {{0, std::string("\0" "12\n", 4)}}, 0, 4, std::string("\0" "12\n", 4), false, 1, 2},
        {"read fails before any byte", {{5000, "23.4\n"}}, 2, -1, "", false, 2, 2},
        // Settled: the rest of the reply is read before anything is printed.
        {"no line end, nothing more", {{0, "23.4"}}, 0, 4, "23.4", false, 1999, 2000},
        {"no line end, late", {{500000, "23.4"}}, 0, 4, "23.4", false, 1999, 2000},
        {"line end after the second", {{0, "23.4"}, {1300000, "\r\n"}}, 0, 4, "23.4", false, 1299, 1300},
        {"white space, no line end", {{0, "23.4"}, {1300000, " \r"}}, 0, 4, "23.4", false, 1999, 2000},
        {"cut at the second", {{0, "23"}, {1300000, ".4\r\n"}}, 0, -1, "", false, 1299, 1300},
        {"cut, the rest without line end", {{0, "23"}, {1300000, ".4"}}, 0, -1, "", false, 1999, 2000},
        {"cut, the rest beyond the wait", {{0, "23"}, {2500000, ".4\r\n"}}, 0, 2, "23", false, 1999, 2000},
        {"read fails after some bytes", {{0, "23"}, {5000, ".4\n"}}, 3, -1, "", false, 3, 3},
        {"read fails in the rest", {{0, "23.4"}}, 1003, -1, "", false, 1003, 1003},
        {"cut at 127 bytes", {{0, k100}, {10000, k100 + "\n"}}, 0, 127, (k100 + k100).substr(0, 127), true, 10,
         11},
        {"127 bytes, then the line end", {{0, k127}, {10000, "\r\n"}}, 0, 127, k127, false, 9, 10},
        {"127 bytes, nothing more", {{0, k127}}, 0, 127, k127, false, 1001, 1002},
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
// and its reply is its own.
TEST_F(ExchangeReading, TheNextExchangeGetsItsOwnReply) {
    FakeReplyPieces("GT", {{0, "23"}, {1300000, ".4\r\n99"}});
    FakeReply("GH", "45.6\r\n");
    char reply[KReplySize];
    EXPECT_EQ(QuerySensor("GT\n", reply), -1);
    EXPECT_EQ(QuerySensor("GH\n", reply), 6);
    EXPECT_STREQ(reply, "45.6\r\n");
    const std::vector<std::string> calls = FakeCallNames();
    const std::vector<std::string> second(calls.end() - 5, calls.end());
    EXPECT_EQ(second, (std::vector<std::string>{"WriteFile", "PurgeComm", "WriteFile", "Sleep", "ReadFile"}));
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
// two lines.
TEST_F(ExchangeReading, ASecondLineIsNoPartOfTheReply) {
    char name[KNameSize];
    FakeReply("GN", "AB-1\r\nOK\r\n");
    EXPECT_TRUE(QueryName(name));
    EXPECT_STREQ(name, "AB-1");
    FakeReply("GH", "45.6\r\nOK\r\n");
    EXPECT_EQ(QueryReading(EHumidity), 45.6f);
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

}  // namespace
