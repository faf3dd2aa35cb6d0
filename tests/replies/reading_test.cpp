// What a reply's text becomes: the reading, with the temperature's sign
// repair, and the name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/reading.h"
#include "exchange/results.h"

namespace {

bool SameReading(float aLeft, float aRight) {
    return (std::isnan(aLeft) && std::isnan(aRight)) || std::memcmp(&aLeft, &aRight, sizeof aLeft) == 0;
}

// A reply as the exchange hands it over: at most 127 bytes, zero bytes
// among them included, with a zero byte after them.
struct TReply {
    char iText[KReplySize] = {};
    int iLength;
    explicit TReply(const std::string& aText) : iLength(static_cast<int>(std::min(aText.size(), KReplySize - 1))) {
        std::memcpy(iText, aText.data(), static_cast<std::size_t>(iLength));
    }
};

float Temperature(const std::string& aReply) {
    TReply reply(aReply);
    RepairSign(reply.iText, reply.iLength);
    return ConvertReading(reply.iText, reply.iLength);
}

float Plain(const std::string& aReply) {
    TReply reply(aReply);
    return ConvertReading(reply.iText, reply.iLength);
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
        {"-1.-", std::nan("")},  // no digit after ".-": a point followed by no number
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
        // What follows the split-sign number decides as after any other.
        {"-1.-25 C\r\n", -1.25},
        {"-1.-25.5", std::nan("")},
        {std::string("-1.-2\0" "5", 6), std::nan("")},
        {"0.-25,3", std::nan("")},
        // Too long for the buffer once rewritten: left as it was, and that
        // is no number.
        {".-5" + std::string(122, ' ') + "\r\n", std::nan("")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SameReading(Temperature(c.iReply), static_cast<float>(c.iValue))) << '"' << c.iReply << '"';
    }
}

// The repair rewrites the text in place, within its buffer, and leaves
// every other text as it was.
TEST(Temperature, OnlyTheSplitSignFormIsRewritten) {
    const struct {
        std::string iReply;
        std::string iRewritten;
    } cases[] = {
        {"-1.-25\r\n", "-1.25\r\n"}, {".-5", "-0.05"}, {"-1.-125", "-1.125"},
        {"99999999999.-5", "-2147483647.05"}, {" -1.-5 C\r\n", "-1.05 C\r\n"},
        {"--.--", "--.--"},      {"-.-", "-.-"},   {"ERR.-5", "ERR.-5"},   {"-3.5", "-3.5"},
        {"12.3-", "12.3-"},
        {".-5" + std::string(122, ' ') + "\r\n", ".-5" + std::string(122, ' ') + "\r\n"},
    };
    for (const auto& c : cases) {
        TReply reply(c.iReply);
        RepairSign(reply.iText, reply.iLength);
        EXPECT_EQ(std::string(reply.iText, static_cast<std::size_t>(reply.iLength)), c.iRewritten) << c.iReply;
        for (std::size_t i = static_cast<std::size_t>(reply.iLength); i < KReplySize; ++i) {
            ASSERT_EQ(reply.iText[i], '\0') << c.iReply << " at " << i;
        }
    }
}

// Humidity and pressure are never repaired, so the text is read as it stands.
TEST(Reading, TextsConvertAsCReadsTheirNumber) {
    const struct {
        std::string iText;
        float iValue;
    } cases[] = {
        {"1013.25\r\n", 1013.25f},
        {" \t+45.6%", 45.6f},
        {"23.45\r\n", 23.45f},
        {"-0.04", -0.04f},
        {"5.", 5.0f},
        {"5.\r\n", 5.0f},
        {"5. C", 5.0f},
        {"-5.\t%", -5.0f},
        {".5", 0.5f},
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
        {"infinity%", HUGE_VALF},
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
        EXPECT_TRUE(SameReading(Plain(c.iText), c.iValue)) << '"' << c.iText << '"';
    }
}

// A number is read whole or not at all: when anything that could belong to
// another number follows it, what was read is only its first piece.
TEST(Reading, ANumberFollowedByPartOfAnotherIsMissing) {
    const std::string cases[] = {
        "23,4\r\n",                                  // a decimal comma
        "1 013.2\r\n",                               // a thousands separator
        "23\xAE" "4\r\n",                             // the point with a flipped bit
        std::string("2\0" "3.4\r\n", 7),             // a BREAK on the line
        std::string("2\0", 2),                        // ... and nothing after it
        std::string("23.4\0\r\n", 7),
        std::string("\0" "23.4\r\n", 7),
        "1.#QNAN0\r\n", "-1.#IND00", "1.#INF", "1.#J", "-1.$",  // old C runtimes' NaN and infinity
        "Info\r\n", "info", "Inf0", "infinit", "infinityX", "nanx",  // words that are no number
        "0x1A\r\n", "-0X1a", "0xAB",                  // hexadecimal
        "1.2.3", "23.4.", "23.4 C 2", "12.3+4", "inf 5", "1e5e5",
        // A last digit that came corrupted: a 7E1 sensor's 4 on an 8N1 line,
        // a control byte, a full-width digit.
        "33.\xB4\r\n", "23.\x14\r\n", "23.\xEF\xBC\x94\r\n", "5.e3",
    };
    for (const std::string& c : cases) {
        EXPECT_TRUE(SameReading(Plain(c), KNoReading)) << '"' << c << '"' << " read as " << Plain(c);
        EXPECT_TRUE(SameReading(Temperature(c), KNoReading)) << "temperature \"" << c << '"';
    }
    // Every byte right after a point without digits: only a blank or the
    // line end leaves the number as it was.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const std::string text = std::string("23.") + c + "\r\n";
        const bool ends = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        const float expected = ends ? 23.0f : (c >= '0' && c <= '9') ? std::strtof(text.c_str(), nullptr) : KNoReading;
        EXPECT_TRUE(SameReading(Plain(text), expected)) << "byte " << byte;
    }
    // The split sign is the temperature's alone.
    const struct {
        std::string iText;
        float iTemperature;
    } split[] = {{"0.-25\r\n", -0.25f}, {"-1.-5\r\n", -1.05f}, {".-5", -0.05f}};
    for (const auto& c : split) {
        EXPECT_TRUE(SameReading(Plain(c.iText), KNoReading)) << '"' << c.iText << '"';
        EXPECT_TRUE(SameReading(Temperature(c.iText), c.iTemperature)) << '"' << c.iText << '"';
    }
}

// Letters, signs, blanks and symbols after a number keep today's reading.
TEST(Reading, UnitsAndBlanksAfterANumberKeepIt) {
    const struct {
        std::string iText;
        float iValue;
    } cases[] = {
        {"23.4 C\r\n", 23.4f},       {"1013.2hPa\r\n", 1013.2f}, {"45.6%", 45.6f},
        {"23.4\xC2\xB0" "C\r\n", 23.4f}, {"23.4\xB0", 23.4f},        {"12.3-", 12.3f},
        {"23.4 \t \r\n", 23.4f},     {"1.5e-3 V", 0.0015f},       {"-7.7\r\n", -7.7f},
        {"0", 0.0f},                  {"0 x", 0.0f},               {"1e5 ", 100000.0f},
        {"1.5e", 1.5f},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SameReading(Plain(c.iText), c.iValue)) << '"' << c.iText << '"';
    }
}

const std::string K63 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";

// Trailing blanks and control characters are cut, then 63 bytes kept;
// leading ones and bytes from 0x7F up stay.
TEST(Name, IsTheReplyTrimmedAtItsEnd) {
    const std::string K62 = K63.substr(1);
    const struct {
        std::string iReply;
        std::string iName;
        bool iContinues;
    } cases[] = {
        {"AB-1\r\n", "AB-1", false},
        {"  AB-1 \t\r\n", "  AB-1", false},
        {"\r\n", "", false},
        {"   \r\n\x1f", "", false},
        {"AB\x01\x02", "AB", false},
        {"AB-1\x7f", "AB-1\x7f", false},
        {"\tA\x01" "B\r\n", "\tA\x01" "B", false},
        {"A\xE9\r\n", "A\xE9", false},
        {K63, K63, false},
        {K63 + "\r\n", K63, false},
        {K63 + "XYZ", K63, false},
        {std::string(127, 'N'), std::string(63, 'N'), true},
        // Inside the first 63 bytes trailing blanks are cut first, then the rest kept.
        {std::string(62, 'N') + "     Z", std::string(62, 'N') + " ", false},
        // The first 127 bytes of a longer name: nothing to trim.
        {std::string(60, 'N') + std::string(67, ' '), std::string(60, 'N') + "   ", true},
        // A zero byte first: the empty name, whatever follows.
        {std::string("\0" "AB-1", 5), "", false},
        {std::string("\0\0", 2), "", false},
    };
    for (const auto& c : cases) {
        TReply reply(c.iReply);
        char name[KNameSize];
        std::memset(name, 'x', sizeof name);
        EXPECT_TRUE(TakeName(name, reply.iText, reply.iLength, c.iContinues)) << c.iReply;
        EXPECT_EQ(std::string(name), c.iName);
        for (std::size_t i = c.iName.size(); i < sizeof name; ++i) EXPECT_EQ(name[i], '\0') << i;
    }
}

// A zero byte after the first ends the text where the sensor's name goes on:
// the name is not all there.
TEST(Name, AZeroByteAfterTheFirstIsNoName) {
    const std::string cases[] = {
        std::string("Gar\0den sensor\r\n", 17),
        std::string("Gar\0", 4),
        std::string("AB-1\0\r\n", 7),
        std::string("A\0", 2),
        std::string(120, 'N') + std::string("\0" "NNNNNN", 7),
    };
    for (const std::string& c : cases) {
        for (const bool continues : {false, true}) {
            TReply reply(c);
            char name[KNameSize];
            std::memset(name, 'x', sizeof name);
            EXPECT_FALSE(TakeName(name, reply.iText, reply.iLength, continues)) << c.size();
            EXPECT_STREQ(name, "UNKNOWN");
            for (std::size_t i = 7; i < sizeof name; ++i) EXPECT_EQ(name[i], '\0') << i;
        }
    }
}

// A name cut at 63 bytes ends at a whole UTF-8 character: the first bytes
// of one that the cut falls into are dropped, in both kinds of reply.
TEST(Name, IsCutAtAWholeUtf8Character) {
    const std::string K61 = K63.substr(2);
    const std::string K60 = K63.substr(3);
    const std::string e = "\xC3\xA9";               // é
    const std::string euro = "\xE2\x82\xAC";        // €
    const std::string face = "\xF0\x9F\x98\x80";    // an emoji
    const struct {
        std::string iReply;
        std::string iName;
    } cases[] = {
        {K63.substr(1) + e + "\r\n", K63.substr(1)},               // cut after the lead byte
        {K61 + e + "\r\n", K61 + e},                                // whole at 63
        {K61 + euro + "X\r\n", K61},                                // 3 bytes, 2 before the cut
        {K63.substr(1) + euro, K63.substr(1)},                      // 3 bytes, 1 before the cut
        {K60 + euro + "\r\n", K60 + euro},
        {K60 + face, K60},                                          // 4 bytes, 3 before the cut
        {K61 + face, K61},
        {K63.substr(1) + face, K63.substr(1)},
        {K60 + "N" + face, K60 + "N"},
        {K63 + face, K63},
        {K61 + e + e + std::string(62, 'N'), K61 + e},
        // Bytes that are no UTF-8 are cut where 63 falls.
        {K63.substr(1) + "\xE9X\r\n", K63.substr(1) + "\xE9"},   // Latin-1 é
        {K63.substr(1) + "\xA9\xA9", K63.substr(1) + "\xA9"},      // stray continuation bytes
        {K63.substr(2) + "\xC3\xA9\xA9", K63.substr(2) + "\xC3\xA9"},
        {K60 + "\x9F\x98\x80\x80", K60 + "\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        for (const bool continues : {false, true}) {
            std::string reply = c.iReply;
            // The first 127 bytes of a longer name.
            if (continues) reply = (reply + std::string(127, 'Z')).substr(0, 127);
            TReply buffer(reply);
            char name[KNameSize];
            ASSERT_TRUE(TakeName(name, buffer.iText, buffer.iLength, continues));
            EXPECT_EQ(std::string(name), c.iName) << c.iReply.size() << (continues ? " continued" : "");
        }
    }
}

}  // namespace
