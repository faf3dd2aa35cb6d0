#include "exchange/reading.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exchange/number.h"
#include "exchange/results.h"

namespace {

long long Magnitude(long long aValue) { return aValue < 0 ? -aValue : aValue; }

const std::size_t KReplyMax = KReplySize - 1;

// The reply's length, within what the buffer can hold.
std::size_t Bounded(int aLength) {
    if (aLength < 0) return 0;
    return static_cast<std::size_t>(aLength) < KReplyMax ? static_cast<std::size_t>(aLength) : KReplyMax;
}

// Where the number in the sensor's split-sign form ends, after white space,
// a sign, digits, the point, a minus and at least one digit ("-1.-25",
// ".-5"); null when the text does not begin with one. Placeholders such as
// "--.--" or "ERR.-5" do not, and stay the missing readings they are.
const char* SplitSignEnd(const char* aText) {
    const char* p = aText;
    while (IsSpace(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    while (IsDigit(*p)) ++p;
    if (p[0] != '.' || p[1] != '-' || !IsDigit(p[2])) return nullptr;
    for (p += 2; IsDigit(*p);) ++p;
    return p;
}

}  // namespace

void RepairSign(char (&aReply)[KReplySize], int& aLength) {
    const std::size_t length = Bounded(aLength);
    aReply[length] = '\0';
    const char* end = SplitSignEnd(aReply);
    if (end == nullptr) return;
    const char* point = std::strchr(aReply, '.');
    const long long whole = SaturatedInteger(aReply);
    const long long fraction = SaturatedInteger(point + 1);
    char plain[KReplySize];
    const int written = std::snprintf(plain, sizeof plain, "-%lld.%02lld", Magnitude(whole), Magnitude(fraction));
    // What follows the number stays: it decides whether the reply is one.
    const std::size_t rest = length - static_cast<std::size_t>(end - aReply);
    if (written < 0 || static_cast<std::size_t>(written) + rest > KReplyMax) return;
    std::memmove(plain + written, end, rest);
    const std::size_t repaired = static_cast<std::size_t>(written) + rest;
    std::memset(aReply, 0, sizeof aReply);
    std::memcpy(aReply, plain, repaired);
    aLength = static_cast<int>(repaired);
}

namespace {

bool IsLetter(char aChar) { return (aChar >= 'a' && aChar <= 'z') || (aChar >= 'A' && aChar <= 'Z'); }

// The length of the word at the start of the text, in any case, when it
// stands alone there ("inf" in "inf %", not in "Info"); 0 otherwise.
std::size_t WholeWord(const char* aText, const char* aEnd, const char* aWord) {
    const std::size_t length = std::strlen(aWord);
    if (static_cast<std::size_t>(aEnd - aText) < length) return 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (Lower(aText[i]) != aWord[i]) return 0;
    }
    if (aText + length < aEnd && (IsLetter(aText[length]) || IsDigit(aText[length]))) return 0;
    return length;
}

// What may follow a point without digits: "5." is 5.0 at the line's end
// or before a blank.
bool EndsNumber(char aChar) { return aChar == ' ' || aChar == '\t' || aChar == '\r' || aChar == '\n'; }

// Whether what follows a number could be part of another one: then the
// number read is only the first piece of what the sensor sent.
bool PartOfAnother(const char* aRest, const char* aEnd) {
    // "1.#QNAN0", "1.#INF", "-1.#IND" and their rounded forms "1.#J" and
    // "-1.$": old C runtimes' way of printing NaN and infinity.
    if (aRest < aEnd && (*aRest == '#' || *aRest == '$')) return true;
    for (const char* p = aRest; p < aEnd; ++p) {
        if (IsDigit(*p) || *p == '.' || *p == ',') return true;
    }
    return false;
}

}  // namespace

float ConvertReading(const char* aReply, int aLength) {
    const char* const end = aReply + Bounded(aLength);
    // A BREAK on the line, a cable pulled mid-reply: the number around it is
    // not the one the sensor sent.
    if (std::memchr(aReply, '\0', static_cast<std::size_t>(end - aReply)) != nullptr) return KMissingReading;

    const char* start = aReply;
    while (start < end && IsSpace(*start)) ++start;
    const char* p = start;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    // The words C's strtod reads, taken here so that every runtime agrees:
    // firmware prints "nan" for a failed measurement.
    if (WholeWord(p, end, "nan") != 0) return KMissingReading;
    std::size_t word = WholeWord(p, end, "infinity");
    if (word == 0) word = WholeWord(p, end, "inf");
    if (word != 0) {
        if (PartOfAnother(p + word, end)) return KMissingReading;
        return negative ? -HUGE_VALF : HUGE_VALF;
    }

    const char* digits = p;
    while (p < end && IsDigit(*p)) ++p;
    bool any = p != digits;
    // Hexadecimal is no sensor's notation: "0x1A" is not 0.
    if (p - digits == 1 && *digits == '0' && p < end && Lower(*p) == 'x') return KMissingReading;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && IsDigit(*p)) ++p;
        any = any || p != fraction;
        // "33." and a byte that was a digit on another line format (0xB4, a
        // 7E1 sensor's 4), or a full-width digit: the number goes on in a
        // form not read, and its last digit is unknown.
        if (p == fraction && p < end && !EndsNumber(*p)) return KMissingReading;
    }
    // "ERR", "Info", an empty line: a real-looking 0 would hide the failure.
    if (!any) return KMissingReading;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q < end && IsDigit(*q)) {
            while (q < end && IsDigit(*q)) ++q;
            p = q;
        }
    }
    if (PartOfAnother(p, end)) return KMissingReading;

    // strtof alone would also take "0x..." where only the 0 is decimal. It
    // rounds the decimal text once, straight to single precision: through
    // double, a text just below halfway to 2^128 would round twice, to inf.
    const std::string number(start, static_cast<std::size_t>(p - start));
    return std::strtof(number.c_str(), nullptr);
}

namespace {

bool IsContinuation(unsigned char aByte) { return (aByte & 0xC0) == 0x80; }

// The bytes of the UTF-8 character that a lead byte begins; 0 for a byte
// that begins none.
std::size_t SequenceLength(unsigned char aByte) {
    if (aByte >= 0xC2 && aByte <= 0xDF) return 2;
    if (aByte >= 0xE0 && aByte <= 0xEF) return 3;
    if (aByte >= 0xF0 && aByte <= 0xF4) return 4;
    return 0;
}

// Where a name of these bytes may end at most aLimit bytes in: before a
// UTF-8 character that the limit would cut, so that no first byte of one is
// left to be printed as a character of its own (or, in JSON, as "Ã").
// Bytes that are no UTF-8 (Latin-1) are cut where the limit falls.
std::size_t WholeCharacters(const char* aText, std::size_t aLength, std::size_t aLimit) {
    if (aLength <= aLimit) return aLength;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(aText);
    if (!IsContinuation(bytes[aLimit])) return aLimit;
    std::size_t lead = aLimit;
    while (lead > 0 && aLimit - lead < 3 && IsContinuation(bytes[lead - 1])) --lead;
    if (lead == 0) return aLimit;
    --lead;
    const std::size_t length = SequenceLength(bytes[lead]);
    return length != 0 && lead + length > aLimit ? lead : aLimit;
}

}  // namespace

bool TakeName(char (&aName)[KNameSize], char (&aReply)[KReplySize], int aLength, bool aContinues) {
    std::size_t length = Bounded(aLength);
    aReply[length] = '\0';
    std::memset(aName, 0, sizeof aName);
    // A zero byte first is the empty name, as it always was; one after the
    // first byte ends the text where the sensor's name goes on ("Garden"
    // with a BREAK in it is not "Gar").
    if (length > 0 && aReply[0] != '\0' && std::memchr(aReply, '\0', length) != nullptr) {
        std::strncpy(aName, KMissingName, sizeof aName - 1);
        return false;
    }
    length = std::strlen(aReply);
    // A name that goes on beyond these bytes has no trailing blanks to cut.
    if (!aContinues) {
        while (length > 0 && static_cast<unsigned char>(aReply[length - 1]) <= 32) aReply[--length] = '\0';
    }
    std::memcpy(aName, aReply, WholeCharacters(aReply, length, sizeof aName - 1));
    return true;
}
