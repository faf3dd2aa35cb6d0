/*
 * Parses script text line by line into a TSimScript, with unasked lines going to one list and
 * other lines going to the named command's entry. Offset checks every microsecond value. On the
 * first bad line it stops, sets an error naming that line, and returns false. Once all lines are
 * read, every chunk list is sorted by offset.
 */
#include "sim-script.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "hex.h"

namespace {

constexpr long KMaxOffsetUs = 600000000L;  // ten minutes

bool Offset(const std::string& aText, long& aValue) {
    // Requiring a leading digit rejects the signs and leading spaces that strtol would accept, so
    // "-5" and " 5" both fail.
    if (aText.empty() || aText[0] < '0' || aText[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(aText.c_str(), &end, 10);
    // errno catches overflow, and the end check rejects trailing text such as "12x".
    if (errno != 0 || *end != '\0' || value > KMaxOffsetUs) return false;
    aValue = value;
    return true;
}

}  // namespace

bool ParseSimScript(const std::string& aText, TSimScript& aScript, std::string& aError) {
    // Whatever aScript held before never carries over.
    aScript = TSimScript();
    std::istringstream lines(aText);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string who;
        std::string first;
        std::string second;
        std::string extra;
        // The fourth word is read only to detect an excess.
        words >> who >> first >> second >> extra;
        if (who.empty() || who[0] == '#') continue;
        const std::string where = "script line " + std::to_string(number) + ": ";
        if (!extra.empty()) {
            aError = where + "too many words";
            return false;
        }
        TTimedChunk chunk;
        if (who == "*") {
            if (!Offset(first, chunk.iOffsetUs) || !Unhex(second, &chunk.iBytes) || chunk.iBytes.empty()) {
                aError = where + "want * MICROS HEX";
                return false;
            }
            aScript.iUnsolicited.push_back(chunk);
            continue;
        }
        SimCommand command = SimCommand::Temperature;
        if (!CommandFromText(who, command)) {
            aError = where + "unknown command '" + who + "'";
            return false;
        }
        TCommandScript& script = aScript.iCommands[static_cast<int>(command)];
        // The command is marked as scripted before its line is checked, so "CMD silent" needs no
        // other effect.
        script.iScripted = true;
        if (first == "silent" && second.empty()) continue;
        if (first == "hangup") {
            if (!Offset(second, script.iHangupUs)) {
                aError = where + "want CMD hangup MICROS";
                return false;
            }
            continue;
        }
        if (!Offset(first, chunk.iOffsetUs) || !Unhex(second, &chunk.iBytes) || chunk.iBytes.empty()) {
            aError = where + "want CMD MICROS HEX, CMD silent or CMD hangup MICROS";
            return false;
        }
        script.iChunks.push_back(chunk);
    }
    // A stable sort keeps chunks with equal offsets in file order.
    const auto earlier = [](const TTimedChunk& aA, const TTimedChunk& aB) { return aA.iOffsetUs < aB.iOffsetUs; };
    std::stable_sort(aScript.iUnsolicited.begin(), aScript.iUnsolicited.end(), earlier);
    for (TCommandScript& script : aScript.iCommands) {
        std::stable_sort(script.iChunks.begin(), script.iChunks.end(), earlier);
    }
    return true;
}
