// A name reply of arbitrary bytes through trimming and both output forms:
// every JSON object must parse and give back the name's bytes exactly.
//
// Input: the reply bytes; only the first 127 are used, zero bytes among them
// included. An input of 127 bytes or more is also taken as the first bytes
// of a longer name.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "cli/json.h"
#include "json_check.h"
#include "cli/output.h"
#include "exchange/reading.h"
#include "cli/settings.h"

namespace {

bool IsContinuation(char aByte) { return (static_cast<unsigned char>(aByte) & 0xC0) == 0x80; }

// The length of the UTF-8 character a byte begins, by its high bits; 0 for
// a byte that begins none.
std::size_t LeadLength(char aByte) {
    const unsigned char byte = static_cast<unsigned char>(aByte);
    if (byte >= 0xC0 && byte < 0xE0) return 2;
    if (byte >= 0xE0 && byte < 0xF0) return 3;
    if (byte >= 0xF0 && byte < 0xF8) return 4;
    return 0;
}

// The name before the cut: trailing spaces and control characters (1 to 32)
// cut, unless the name goes on beyond the reply.
std::string Trimmed(std::string aText, bool aContinues) {
    while (!aContinues && !aText.empty() && static_cast<unsigned char>(aText.back()) <= 32) aText.pop_back();
    return aText;
}

// At most 63 bytes of the whole name are kept, and the cut never leaves the
// first bytes of a UTF-8 character: it drops them, and only them.
void CheckCut(const std::string& aName, const std::string& aWhole, const std::string& aContext) {
    const std::string detail = aContext + ": name " + Quoted(aName) + " of " + Quoted(aWhole);
    const std::size_t limit = KNameSize - 1;
    FUZZ_CHECK(aWhole.compare(0, aName.size(), aName) == 0, detail);
    if (aWhole.size() <= limit) {
        FUZZ_CHECK(aName == aWhole, detail);
        return;
    }
    FUZZ_CHECK(aName.size() <= limit && aName.size() + 3 >= limit, detail);
    if (aName.size() < limit) {
        // A lead byte and continuation bytes up to the cut, and the
        // character goes on past it.
        const std::size_t start = aName.size();
        const std::size_t length = LeadLength(aWhole[start]);
        FUZZ_CHECK(length != 0 && start + length > limit && IsContinuation(aWhole[limit]), detail);
        for (std::size_t i = start + 1; i <= limit; ++i) FUZZ_CHECK(IsContinuation(aWhole[i]), detail);
        return;
    }
    // Kept whole: no valid character starts before the cut and ends after it.
    for (std::size_t back = 1; back <= 3; ++back) {
        const std::size_t start = limit - back;
        const std::size_t length = LeadLength(aWhole[start]);
        if (length <= back || start + length > aWhole.size()) continue;
        FUZZ_CHECK(!IsValidUtf8(aWhole.substr(start, length)), detail);
    }
}

// Bytes a JSON string holds as they are.
bool NeedsNoEscape(const std::string& aText) {
    for (const char c : aText) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\') return false;
    }
    return IsValidUtf8(aText);
}

// The object's one line: its text without the line end.
std::string Line(const std::string& aPrinted, const std::string& aContext) {
    FUZZ_CHECK(!aPrinted.empty() && aPrinted.back() == '\n' && aPrinted.find('\n') == aPrinted.size() - 1,
               aContext + ": not one line: " + Quoted(aPrinted));
    return aPrinted.substr(0, aPrinted.size() - 1);
}

void CheckNameAlone(const std::string& aName, const std::string& aContext) {
    gReadTemperature = gReadHumidity = gReadPressure = 0;
    gReadName = 1;

    gJsonFormat = 0;
    const std::string plain = NameItem(aName.c_str());
    FUZZ_CHECK(plain == aName + "\n", aContext + ": plain item " + Quoted(plain));

    gJsonFormat = 1;
    const std::string item = NameItem(aName.c_str());
    const std::string object = Line("{ " + item + " }\n", aContext);
    std::vector<TJsonMember> members;
    std::string error;
    FUZZ_CHECK(ParseJsonObject(object, members, &error), aContext + ": " + Quoted(object) + ": " + error);
    FUZZ_CHECK(members.size() == 1 && members[0].iName == "name" && members[0].iKind == TJsonKind::EString,
               aContext + ": " + Quoted(object));
    FUZZ_CHECK(members[0].iValue == aName,
               aContext + ": " + Quoted(object) + " decodes to " + Quoted(members[0].iValue));
    // Control bytes, DEL included, only ever as escapes.
    FUZZ_CHECK(item.find('\x7F') == std::string::npos, aContext + ": raw DEL in " + Quoted(item));
    if (NeedsNoEscape(aName)) {
        FUZZ_CHECK(item == "\"name\": \"" + aName + "\"", aContext + ": escaped needlessly: " + Quoted(item));
    }
}

void CheckNameAfterReadings(const std::string& aName, const std::string& aContext) {
    gReadTemperature = gReadHumidity = gReadPressure = gReadName = 1;
    gJsonFormat = 1;
    const std::string printed = "{ " + ReadingItem(ETemperature, -1.5f) +
                                ReadingItem(EHumidity, std::numeric_limits<float>::quiet_NaN()) +
                                ReadingItem(EPressure, std::numeric_limits<float>::infinity()) +
                                NameItem(aName.c_str()) + " }\n";
    const std::string object = Line(printed, aContext);
    std::vector<TJsonMember> members;
    std::string error;
    FUZZ_CHECK(ParseJsonObject(object, members, &error), aContext + ": " + Quoted(object) + ": " + error);
    FUZZ_CHECK(members.size() == 4 && members[0].iName == "temperature" && members[0].iValue == "-1.5" &&
                   members[1].iName == "humidity" && members[1].iKind == TJsonKind::ENull &&
                   members[2].iName == "pressure" && members[2].iKind == TJsonKind::ENull &&
                   members[3].iName == "name" && members[3].iValue == aName,
               aContext + ": " + Quoted(object));
}

// Any text, not only a trimmed name, makes one JSON string.
void CheckJsonString(const std::string& aText) {
    std::string value;
    AppendJsonString(value, aText.c_str());
    const std::string object = "{\"v\":" + value + "}";
    std::vector<TJsonMember> members;
    std::string error;
    FUZZ_CHECK(ParseJsonObject(object, members, &error), "text " + Quoted(aText) + ": " + Quoted(object) + ": " + error);
    FUZZ_CHECK(members.size() == 1 && members[0].iKind == TJsonKind::EString && members[0].iValue == aText,
               "text " + Quoted(aText) + ": " + Quoted(object));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    const std::size_t length = aSize < KReplySize - 1 ? aSize : KReplySize - 1;
    const std::string bytes(reinterpret_cast<const char*>(aData), length);
    const std::string text(bytes.c_str());
    const std::string context = "reply " + Quoted(bytes);

    // A reply of 127 bytes may also be the first bytes of a longer name.
    for (const bool continues : {false, true}) {
        if (continues && length < KReplySize - 1) break;
        char reply[KReplySize] = {};
        std::memcpy(reply, bytes.data(), length);
        char name[KNameSize];
        std::memset(name, 'X', sizeof name);
        const bool taken = TakeName(name, reply, static_cast<int>(length), continues);
        FUZZ_CHECK(std::memchr(name, '\0', sizeof name) != nullptr, context + ": name unterminated");
        // A zero byte after the first: the name is not all there.
        if (text.size() != bytes.size() && !text.empty()) {
            FUZZ_CHECK(!taken && std::string(name) == "UNKNOWN", context + ": name " + Quoted(name));
            for (std::size_t i = 7; i < sizeof name; ++i) FUZZ_CHECK(name[i] == '\0', context + ": bytes after UNKNOWN");
            continue;
        }
        FUZZ_CHECK(taken, context + ": no name");
        CheckCut(name, Trimmed(text, continues), context);
        CheckNameAlone(name, context);
        CheckNameAfterReadings(name, context);
    }
    CheckJsonString(text);
    return 0;
}
