// A sensor reply of arbitrary bytes through the reading conversion and both
// output forms, as the exchange would hand it over.
//
// Input: the reply bytes; only the first 127 are used, zero bytes among them
// included.

#include <strings.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "json_check.h"
#include "cli/output.h"
#include "exchange/reading.h"
#include "cli/settings.h"

namespace {

const char* const KMemberNames[] = {"temperature", "humidity", "pressure"};

bool IsDigit(char aChar) { return aChar >= '0' && aChar <= '9'; }

// -digits.digits with at least two digits after the point, then what
// followed the split-sign number.
bool IsRewritten(const std::string& aText, const std::string& aRest) {
    if (aText.size() < aRest.size() || aText.compare(aText.size() - aRest.size(), aRest.size(), aRest) != 0) {
        return false;
    }
    const std::string number = aText.substr(0, aText.size() - aRest.size());
    const char* p = number.c_str();
    if (*p++ != '-' || !IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
    if (*p++ != '.') return false;
    const char* fraction = p;
    while (IsDigit(*p)) ++p;
    return *p == '\0' && p - fraction >= 2;
}

// -?digits.digit, the "%.1f" of a finite value.
bool IsOneDecimal(const std::string& aText) {
    std::size_t i = 0;
    if (i < aText.size() && aText[i] == '-') ++i;
    const std::size_t digits = i;
    while (i < aText.size() && IsDigit(aText[i])) ++i;
    if (i == digits || i + 2 != aText.size()) return false;
    return aText[i] == '.' && IsDigit(aText[i + 1]);
}

bool SameBits(float aLeft, float aRight) { return std::memcmp(&aLeft, &aRight, sizeof aLeft) == 0; }

// Whether a number's text is followed by what could be part of another:
// a digit, a point or a comma anywhere after it, or right after it the "#"
// or "$" of old runtimes' "1.#INF" and "-1.$".
bool FollowedByAnother(const char* aRest) {
    if (*aRest == '#' || *aRest == '$') return true;
    return std::strpbrk(aRest, "0123456789.,") != nullptr;
}

// A point with no digit after it, followed by anything but a blank or the
// line's end: the number's last digit came in a form not read ("33." and
// the byte B4, a 7E1 sensor's 4).
bool PointCutsNumber(const char* aText) {
    const char* p = aText;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    while (IsDigit(*p)) ++p;
    return p[0] == '.' && !IsDigit(p[1]) && p[1] != '\0' && std::strchr(" \t\r\n", p[1]) == nullptr;
}

// What the C library makes of a decimal text: strtof, rounding once to the
// nearest single-precision value. Without a number at the start, or with
// part of another after it, the reading is missing.
float Reference(const char* aText) {
    if (PointCutsNumber(aText)) return std::numeric_limits<float>::quiet_NaN();
    char* end = nullptr;
    const float value = std::strtof(aText, &end);
    if (end == aText || FollowedByAnother(end)) return std::numeric_limits<float>::quiet_NaN();
    return value;
}

// The sensor's negative form: blanks, a sign, digits, then ".-" and a digit;
// the length of the number, 0 for none.
std::size_t SplitSign(const char* aText) {
    const char* p = aText;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    while (IsDigit(*p)) ++p;
    if (p[0] != '.' || p[1] != '-' || !IsDigit(p[2])) return 0;
    for (p += 2; IsDigit(*p);) ++p;
    return static_cast<std::size_t>(p - aText);
}

// Without these letters strtof can read no hexadecimal, infinity or NaN
// form, only the decimal notation a reading is made of.
bool OnlyDecimalForms(const char* aText) { return std::strpbrk(aText, "xXiInN") == nullptr; }

bool IsAlnum(char aChar) { return IsDigit(aChar) || ((aChar | 0x20) >= 'a' && (aChar | 0x20) <= 'z'); }

// "0x" after blanks and a sign: hexadecimal, which no sensor sends.
bool IsHexadecimal(const char* aText) {
    const char* p = aText;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

// The words strtof also reads, after blanks and a sign, counted only as
// whole words: 1 for infinity, -1 for negative infinity, 2 for NaN or a
// text that only begins like one, 0 for none of them.
int SpecialWord(const char* aText) {
    const char* p = aText;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (strncasecmp(p, "nan", 3) == 0) return 2;
    if (strncasecmp(p, "inf", 3) != 0) return 0;
    const char* rest = strncasecmp(p, "infinity", 8) == 0 && !IsAlnum(p[8]) ? p + 8 : p + 3;
    if (IsAlnum(*rest) || FollowedByAnother(rest)) return 2;
    return negative ? -1 : 1;
}

bool SameReading(float aLeft, float aRight) {
    return (std::isnan(aLeft) && std::isnan(aRight)) || SameBits(aLeft, aRight);
}

void Select(TQuantity aQuantity) {
    gReadTemperature = aQuantity == ETemperature;
    gReadHumidity = aQuantity == EHumidity;
    gReadPressure = aQuantity == EPressure;
    gReadName = 0;
}

void CheckItems(TQuantity aQuantity, float aReading, const std::string& aReply) {
    const std::string context = "reply " + Quoted(aReply) + ", " + KMemberNames[aQuantity];
    Select(aQuantity);

    gJsonFormat = 0;
    const std::string plain = ReadingItem(aQuantity, aReading);
    FUZZ_CHECK(!plain.empty() && plain.back() == '\n' && plain.find('\n') == plain.size() - 1,
               context + ": plain item " + Quoted(plain));
    const std::string number = plain.substr(0, plain.size() - 1);
    if (std::isnan(aReading)) {
        FUZZ_CHECK(number == "NaN", context + ": plain item " + Quoted(plain));
    } else if (std::isinf(aReading)) {
        FUZZ_CHECK(number == (aReading > 0 ? "inf" : "-inf"), context + ": plain item " + Quoted(plain));
    } else {
        FUZZ_CHECK(IsOneDecimal(number), context + ": plain item " + Quoted(plain));
        // One decimal of the value itself, nothing cut off.
        const double printed = std::strtod(number.c_str(), nullptr);
        const double error = std::fabs(printed - static_cast<double>(aReading));
        FUZZ_CHECK(error <= 0.05 + std::fabs(printed) * 1e-15,
                   context + ": plain item " + Quoted(plain) + " for " + std::to_string(aReading));
    }

    gJsonFormat = 1;
    const std::string item = ReadingItem(aQuantity, aReading);
    const std::string object = "{ " + item + " }";
    std::vector<TJsonMember> members;
    std::string error;
    FUZZ_CHECK(ParseJsonObject(object, members, &error), context + ": " + Quoted(object) + ": " + error);
    FUZZ_CHECK(members.size() == 1 && members[0].iName == KMemberNames[aQuantity],
               context + ": " + Quoted(object));
    if (std::isinf(aReading) || std::isnan(aReading)) {
        FUZZ_CHECK(members[0].iKind == TJsonKind::ENull, context + ": " + Quoted(object));
    } else {
        FUZZ_CHECK(members[0].iKind == TJsonKind::ENumber && members[0].iValue == number,
                   context + ": " + Quoted(object) + " against the plain " + Quoted(plain));
    }

    // With every quantity selected, only the separator comes in front.
    gReadTemperature = gReadHumidity = gReadPressure = gReadName = 1;
    const std::string separated = ReadingItem(aQuantity, aReading);
    FUZZ_CHECK(separated == (aQuantity == ETemperature ? item : ", " + item),
               context + ": " + Quoted(separated) + " after others, alone " + Quoted(item));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    // The exchange's buffer: zeroed, at most 127 bytes read, a zero byte after them.
    char reply[KReplySize] = {};
    const int length = static_cast<int>(aSize < KReplySize - 1 ? aSize : KReplySize - 1);
    std::memcpy(reply, aData, static_cast<std::size_t>(length));
    const std::string bytes(reply, static_cast<std::size_t>(length));
    const bool zeroInside = bytes.find('\0') != std::string::npos;

    // Temperature: the sign repair first.
    char repaired[KReplySize];
    std::memcpy(repaired, reply, sizeof repaired);
    int repairedLength = length;
    RepairSign(repaired, repairedLength);
    FUZZ_CHECK(repairedLength >= 0 && repairedLength < static_cast<int>(KReplySize),
               "reply " + Quoted(bytes) + ": length " + std::to_string(repairedLength) + " after RepairSign");
    for (std::size_t i = static_cast<std::size_t>(repairedLength); i < sizeof repaired; ++i) {
        FUZZ_CHECK(repaired[i] == '\0', "reply " + Quoted(bytes) + ": not zero after RepairSign at " + std::to_string(i));
    }
    const std::string repairedBytes(repaired, static_cast<std::size_t>(repairedLength));
    // Only a number in that form, and only when it still fits: a placeholder
    // such as "--.--" stays as it is.
    const std::size_t split = SplitSign(reply);
    if (split != 0 && repairedBytes != bytes) {
        FUZZ_CHECK(IsRewritten(repairedBytes, bytes.substr(split)),
                   "reply " + Quoted(bytes) + " rewritten as " + Quoted(repairedBytes));
    } else {
        FUZZ_CHECK(repairedBytes == bytes, "reply " + Quoted(bytes) + " changed to " + Quoted(repairedBytes));
    }

    const float readings[] = {ConvertReading(repaired, repairedLength), ConvertReading(reply, length),
                              ConvertReading(reply, length)};
    const char* const converted[] = {repaired, reply, reply};
    for (int q = ETemperature; q <= EPressure; ++q) {
        const TQuantity quantity = static_cast<TQuantity>(q);
        const float reading = readings[q];
        const std::string context = "reply " + Quoted(bytes) + ", " + KMemberNames[q];
        // The missing value is always the one quiet NaN.
        if (std::isnan(reading)) {
            FUZZ_CHECK(SameBits(reading, KMissingReading), context + ": a NaN other than the missing value");
        }
        // A zero byte anywhere: a BREAK, a pulled cable; never a reading.
        const int word = SpecialWord(converted[q]);
        if (zeroInside) {
            FUZZ_CHECK(std::isnan(reading), context + ": a zero byte inside, read as " + std::to_string(reading));
        } else if (IsHexadecimal(converted[q])) {
            FUZZ_CHECK(std::isnan(reading), context + ": hexadecimal read as " + std::to_string(reading));
        } else if (word != 0) {
            const float expected = word == 2 ? KMissingReading : word > 0 ? HUGE_VALF : -HUGE_VALF;
            FUZZ_CHECK(SameReading(reading, expected), context + ": " + std::to_string(reading));
        } else if (OnlyDecimalForms(converted[q])) {
            const float expected = Reference(converted[q]);
            FUZZ_CHECK(SameReading(reading, expected), context + ": " + std::to_string(reading) +
                                                           ", the C library reads " + std::to_string(expected));
        }
        // The split sign is the temperature's alone: elsewhere its second
        // minus comes before digits, and that is no reading.
        if (split != 0) {
            if (quantity == ETemperature && repairedBytes != bytes && !std::isnan(reading)) {
                FUZZ_CHECK(std::signbit(reading), context + ": repaired to " + std::to_string(reading));
            }
            if (quantity != ETemperature) FUZZ_CHECK(std::isnan(reading), context + ": " + std::to_string(reading));
        }
        CheckItems(quantity, reading, bytes);
    }
    return 0;
}
