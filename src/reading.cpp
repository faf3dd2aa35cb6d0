#include "reading.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "number.h"
#include "results.h"

namespace {

long long Magnitude(long long aValue) { return aValue < 0 ? -aValue : aValue; }

// Whether the text is a number in the sensor's split-sign form: white space,
// a sign, digits, the point, a minus and at least one digit ("-1.-25",
// ".-5"). Placeholders such as "--.--" or "ERR.-5" are not, and stay the
// missing readings they are.
bool IsSplitSign(const char* aText) {
    const char* p = aText;
    while (IsSpace(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    while (IsDigit(*p)) ++p;
    return p[0] == '.' && p[1] == '-' && IsDigit(p[2]);
}

}  // namespace

void RepairSign(char (&aReply)[KReplySize]) {
    if (!IsSplitSign(aReply)) return;
    const char* point = std::strchr(aReply, '.');
    const long long whole = SaturatedInteger(aReply);
    const long long fraction = SaturatedInteger(point + 1);
    std::snprintf(aReply, sizeof aReply, "-%lld.%02lld", Magnitude(whole), Magnitude(fraction));
}

namespace {

// Whether the text begins with the word, in any case.
bool StartsWithWord(const char* aText, const char* aWord) {
    for (; *aWord != '\0'; ++aText, ++aWord) {
        const char c = (*aText >= 'A' && *aText <= 'Z') ? static_cast<char>(*aText - 'A' + 'a') : *aText;
        if (c != *aWord) return false;
    }
    return true;
}

}  // namespace

float ConvertReading(const char* aText) {
    const char* start = aText;
    while (IsSpace(*start)) ++start;
    const char* p = start;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // The words C's strtod reads, taken here so that every runtime agrees:
    // firmware prints "nan" for a failed measurement.
    if (StartsWithWord(p, "nan")) return KMissingReading;
    if (StartsWithWord(p, "inf")) return negative ? -HUGE_VALF : HUGE_VALF;

    const char* digits = p;
    while (IsDigit(*p)) ++p;
    bool any = p != digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (IsDigit(*p)) ++p;
        any = any || p != fraction;
    }
    // "ERR", an empty line: a real-looking 0 would hide the failure.
    if (!any) return KMissingReading;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (IsDigit(*q)) {
            while (IsDigit(*q)) ++q;
            p = q;
        }
    }

    // strtof alone would also take "0x..." where only the 0 is decimal. It
    // rounds the decimal text once, straight to single precision: through
    // double, a text just below halfway to 2^128 would round twice, to inf.
    const std::string number(start, static_cast<std::size_t>(p - start));
    return std::strtof(number.c_str(), nullptr);
}

void TakeName(char (&aName)[KNameSize], char (&aReply)[KReplySize]) {
    std::size_t length = std::strlen(aReply);
    while (length > 0) {
        const unsigned char last = static_cast<unsigned char>(aReply[length - 1]);
        if (last > 32) break;
        aReply[--length] = '\0';
    }
    std::memset(aName, 0, sizeof aName);
    std::strncpy(aName, aReply, sizeof aName - 1);
}
