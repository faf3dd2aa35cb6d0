// What a reply's text becomes: the reading, with the temperature's sign
// repair, and the name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "reading.h"
#include "results.h"

namespace {

bool SameReading(float aLeft, float aRight) {
    return (std::isnan(aLeft) && std::isnan(aRight)) || std::memcmp(&aLeft, &aRight, sizeof aLeft) == 0;
}

// A reply text as the exchange hands it over: at most 127 bytes, terminated.
struct TReply {
    char iText[KReplySize] = {};
    explicit TReply(const std::string& aText) { std::memcpy(iText, aText.data(), std::min(aText.size(), KReplySize - 1)); }
};

float Temperature(const std::string& aReply) {
    TReply reply(aReply);
    RepairSign(reply.iText);
    return ConvertReading(reply.iText);
}

const float KNoReading = KMissingReading;

// A number with the sign repeated after the point is the sensor's negative
// form; every other text converts as it stands. Values before narrowing to
// single precision.
TEST(Temperature, RepliesGiveTheirValues) {
    const struct {
        std::string iReply;
        double iValue;
    } cases[] = {
        {"23.45", 23.45},
        {"12.5\r\n", 12.5},
        {"-1.-25", -1.25},
        {"-1.-25\r\n", -1.25},
        {"0.-25", -0.25},
        {".-5", -0.05},
        {" .-5", -0.05},
        {"-0.-5", -0.05},
        {"1.-5", -1.05},
        {"-1.-125", -1.125},
        {"-5.-07", -5.07},
        {"+1.-25", -1.25},
        {"-1.-", -1.0},  // no digit after ".-": as it stands
        {"-3.5", -3.5},
        {"-3.50", -3.5},
        {"-12.34", -12.34},
        {"-1.99", -1.99},
        {"-3", -3.0},
        {"-1.5-", -1.5},
        {"1.5e-3", 0.0015},
        {"12.3-", 12.3},
        // Placeholders for "no value" hold a point and a minus, but no number.
        {"-", std::nan("")},
        {"--.--", std::nan("")},
        {"-.-", std::nan("")},
        {".-", std::nan("")},
        {"ERR.-5", std::nan("")},
        {"nan.-5\r\n", std::nan("")},
        // Digit runs beyond 32 bits saturate instead of overflowing.
        {"99999999999.-5", -2147483647.05},
        {"-99999999999.-5", -2147483648.05},
        {"1.-99999999999", -1.2147483648},
        {"5.-" + std::string(124, '9'), -5.2147483648},
        // 127 bytes with a minus and no point: converted as it stands.
        {"-" + std::string(126, '1'), -HUGE_VAL},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SameReading(Temperature(c.iReply), static_cast<float>(c.iValue))) << '"' << c.iReply << '"';
    }
}

// The repair rewrites the text in place, within its buffer, and leaves
// every other text as it was.
TEST(Temperature, OnlyTheSplitSignFormIsRewritten) {
    const struct {
        const char* iReply;
        const char* iRewritten;
    } cases[] = {
        {"-1.-25\r\n", "-1.25"}, {".-5", "-0.05"}, {"-1.-125", "-1.125"}, {"99999999999.-5", "-2147483647.05"},
        {"--.--", "--.--"},      {"-.-", "-.-"},   {"ERR.-5", "ERR.-5"},   {"-3.5", "-3.5"},
        {"12.3-", "12.3-"},
    };
    for (const auto& c : cases) {
        TReply reply(c.iReply);
        RepairSign(reply.iText);
        EXPECT_STREQ(reply.iText, c.iRewritten) << c.iReply;
    }
}

// Humidity and pressure are never repaired, so the text is read as it stands.
TEST(Reading, TextsConvertAsCReadsTheirNumber) {
    const struct {
        std::string iText;
        float iValue;
    } cases[] = {
        {"0.-25", 0.0f},
        {"-1.-25\r\n", -1.0f},
        {"1013.25\r\n", 1013.25f},
        {" \t+45.6%", 45.6f},
        {"23.45\r\n", 23.45f},
        {"-0.04", -0.04f},
        // No number: the missing value, not a real-looking 0.
        {"abc\r\n", KNoReading},
        {"ERR\r\n", KNoReading},
        {"\r\n", KNoReading},
        {"", KNoReading},
        {" +.e5\r\n", KNoReading},
        // C's words for a failed measurement and for infinity, in any case.
        {"nan", KNoReading},
        {"-NaN\r\n", KNoReading},
        {"NAN(1)", KNoReading},
        {"inf", HUGE_VALF},
        {"-Infinity", -HUGE_VALF},
        {" +INF\r\n", HUGE_VALF},
        // Hexadecimal is no sensor's notation: only its 0 is decimal.
        {"0x1A", 0.0f},
        // Out of range: infinite, or zero.
        {"1e39", HUGE_VALF},
        {"-1e39\r\n", -HUGE_VALF},
        {"-1e400", -HUGE_VALF},
        {"1e-50", 0.0f},
        {std::string(127, '9'), HUGE_VALF},
        // Rounded once, to single precision: up to just below halfway past
        // FLT_MAX it is FLT_MAX, from halfway on infinite.
        {"3.40282347e+38", FLT_MAX},
        {"3.4028235e38\r\n", FLT_MAX},
        {"-3.4028235677973362e38", -FLT_MAX},
        {"3.4028235677973366e38", FLT_MAX},
        {"340282356779733661637539395458142568447", FLT_MAX},
        {"340282356779733661637539395458142568448", HUGE_VALF},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SameReading(ConvertReading(c.iText.c_str()), c.iValue)) << '"' << c.iText << '"';
    }
}

const std::string K63 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";

// Trailing blanks and control characters are cut, then 63 characters kept;
// leading ones and bytes from 0x7F up stay.
TEST(Name, IsTheReplyTrimmedAtItsEnd) {
    const struct {
        std::string iReply;
        std::string iName;
    } cases[] = {
        {"AB-1\r\n", "AB-1"},
        {"  AB-1 \t\r\n", "  AB-1"},
        {"\r\n", ""},
        {"   \r\n\x1f", ""},
        {std::string("\0" "AB-1", 5), ""},
        {"AB\x01\x02", "AB"},
        {"AB-1\x7f", "AB-1\x7f"},
        {"\tA\x01" "B\r\n", "\tA\x01" "B"},
        {"A\xE9\r\n", "A\xE9"},
        {K63, K63},
        {K63 + "\r\n", K63},
        {K63 + "XYZ", K63},
        {std::string(127, 'N'), std::string(63, 'N')},
        // Inside the first 63 characters trailing blanks are cut first, then the rest kept.
        {std::string(62, 'N') + "     Z", std::string(62, 'N') + " "},
    };
    for (const auto& c : cases) {
        TReply reply(c.iReply);
        char name[KNameSize];
        std::memset(name, 'x', sizeof name);
        TakeName(name, reply.iText);
        EXPECT_EQ(std::string(name), c.iName);
        for (std::size_t i = c.iName.size(); i < sizeof name; ++i) EXPECT_EQ(name[i], '\0') << i;
    }
}

}  // namespace
