#include "verdict.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "json_check.h"
#include "sensor_files.h"

namespace {

enum class TGot { EValue, EMissing, EEither };

// What a run printed for one quantity: the plain line, or the JSON member's
// number text or decoded string; aNull for JSON's null.
struct TPrinted {
    std::string iText;
    bool iNull = false;
};

std::string Quoted(const std::string& aText) { return "\"" + Visible(aText) + "\""; }

std::string Wanted(const TCommandPlan& aWant) {
    std::string text;
    if (aWant.iValueAllowed) text += Quoted(aWant.iValue);
    if (aWant.iValueAllowed && aWant.iMissingAllowed) text += " or ";
    if (aWant.iMissingAllowed) text += "missing";
    return text;
}

std::string WithoutLineEnd(std::string aLine) {
    while (!aLine.empty() && (aLine.back() == '\n' || aLine.back() == '\r')) aLine.pop_back();
    return aLine;
}

// Where a wrong value may have come from: another command's reply, or a line
// no command asked for.
std::string Origin(const TPlan& aPlan, int aQuantity, const std::string& aText) {
    const std::string own = WithoutLineEnd(aPlan.iCommands[aQuantity].iReply);
    for (std::size_t length = own.size(); length > 0; --length) {
        if (RoughlyPrinted(aQuantity, own.substr(0, length)) == aText) return " (its own reply, read by its first bytes)";
    }
    for (int other = 0; other < KQuantityCount; ++other) {
        const std::string& reply = aPlan.iCommands[other].iReply;
        if (other != aQuantity && !reply.empty() && RoughlyPrinted(aQuantity, WithoutLineEnd(reply)) == aText) {
            return std::string(" (the reply sent for ") + Pools(other).iMember + ")";
        }
    }
    for (const std::string& line : aPlan.iOtherLines) {
        if (RoughlyPrinted(aQuantity, WithoutLineEnd(line)) == aText) {
            return " (the stray line " + Quoted(line) + ")";
        }
    }
    return "";
}

// Whether the printed text is the value of the command's own reply, read
// whole, where the plan wants missing for its timing.
bool IsOwn(const TCommandPlan& aWant, const std::string& aText) {
    return aWant.iReplyObtained && aWant.iReplyValue == aText;
}

// Whether the printed item is allowed, and what was obtained by it.
bool Allowed(int aQuantity, const TCommandPlan& aWant, const TPrinted& aPrinted, TGot& aGot) {
    if (aPrinted.iNull) {
        // JSON has no infinity: null is an obtained infinite reading too.
        const bool infinite = aWant.iValueAllowed && IsInfinite(aWant.iValue);
        aGot = infinite ? (aWant.iMissingAllowed ? TGot::EEither : TGot::EValue) : TGot::EMissing;
        return infinite || aWant.iMissingAllowed;
    }
    if (aPrinted.iText == Pools(aQuantity).iMissing) {
        aGot = TGot::EMissing;
        return aWant.iMissingAllowed;
    }
    aGot = TGot::EValue;
    return aWant.iValueAllowed && aPrinted.iText == aWant.iValue;
}

// The quantities the run asked, in the order they print.
std::vector<int> Asked(const TPlan& aPlan) {
    std::vector<int> asked;
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        if (aPlan.iRun.iSelected[quantity]) asked.push_back(quantity);
    }
    return asked;
}

// What -v prints besides the values, each a line of its own.
const std::vector<std::string>& Messages() {
    static const std::vector<std::string> messages = {
        "ERROR: No response.\n",          "ERROR: Incomplete reply.\n", "ERROR: Not a number.\n",
        "ERROR: Not a name.\n",           "ERROR: Error: Read\n",       "ERROR: Error: Write\n",
        "ERROR: More lines than commands.\n", "ERROR: Transfer failed; lines not counted.\n",
    };
    return messages;
}

// With -v: the banner line first, then the messages among the values. What
// is left is the output without -v; the messages go to aMessages.
bool WithoutMessages(std::string& aOut, std::vector<std::string>& aMessages, std::string& aProblems) {
    const std::string::size_type bannerEnd = aOut.find('\n');
    if (aOut.compare(0, 9, "tarnel V1") != 0 || bannerEnd == std::string::npos) {
        aProblems += "-v printed no banner line first\n";
        return false;
    }
    std::string rest;
    std::string::size_type at = bannerEnd + 1;
    while (at < aOut.size()) {
        bool message = false;
        for (const std::string& text : Messages()) {
            if (aOut.compare(at, text.size(), text) == 0) {
                aMessages.push_back(text.substr(0, text.size() - 1));
                at += text.size();
                message = true;
                break;
            }
        }
        if (!message) rest += aOut[at++];
    }
    aOut = rest;
    return true;
}

bool PlainItems(const std::string& aOut, std::size_t aCount, std::vector<TPrinted>& aItems, std::string& aProblems) {
    std::string::size_type start = 0;
    while (start < aOut.size()) {
        const std::string::size_type end = aOut.find('\n', start);
        if (end == std::string::npos) {
            aProblems += "the output does not end with a line feed\n";
            return false;
        }
        aItems.push_back(TPrinted{aOut.substr(start, end - start), false});
        start = end + 1;
    }
    if (aItems.size() != aCount) {
        aProblems += std::to_string(aItems.size()) + " lines printed, want " + std::to_string(aCount) + "\n";
        return false;
    }
    return true;
}

bool JsonItems(const std::string& aOut, const std::vector<int>& aAsked, std::vector<TPrinted>& aItems,
               std::string& aProblems) {
    if (aOut.empty() || aOut.find('\n') != aOut.size() - 1) {
        aProblems += "the JSON is not one line ending in a line feed\n";
        return false;
    }
    std::vector<TJsonMember> members;
    std::string error;
    if (!ParseJsonObject(aOut, members, &error)) {
        aProblems += "the JSON does not parse: " + error + "\n";
        return false;
    }
    if (members.size() != aAsked.size()) {
        aProblems += std::to_string(members.size()) + " JSON members, want " + std::to_string(aAsked.size()) + "\n";
        return false;
    }
    for (std::size_t i = 0; i < aAsked.size(); ++i) {
        const int quantity = aAsked[i];
        const TJsonMember& member = members[i];
        const TJsonKind kind = IsName(quantity) ? TJsonKind::EString : TJsonKind::ENumber;
        const bool null = !IsName(quantity) && member.iKind == TJsonKind::ENull;
        if (member.iName != Pools(quantity).iMember || (member.iKind != kind && !null)) {
            aProblems += "JSON member " + std::to_string(i + 1) + " is " + Quoted(member.iName) +
                         " of the wrong kind or place\n";
            return false;
        }
        aItems.push_back(TPrinted{member.iValue, null});
    }
    return true;
}

}  // namespace

TVerdict Judge(const TPlan& aPlan, const ProcessResult& aRun, double aLimitSeconds) {
    const bool json = aPlan.iRun.iJson;
    TVerdict verdict;
    std::string& problems = verdict.iProblems;
    if (aRun.iTimedOut) problems += "killed, still running\n";
    if (aRun.iSignal != 0) problems += "ended by signal " + std::to_string(aRun.iSignal) + "\n";
    if (!aRun.iErr.empty()) problems += "standard error " + Quoted(aRun.iErr) + "\n";
    if (aRun.iSeconds > aLimitSeconds) {
        char text[96];
        std::snprintf(text, sizeof text, "took %.3f s, bound %.3f s\n", aRun.iSeconds, aLimitSeconds);
        problems += text;
    }

    std::string out = aRun.iOut;
    std::vector<std::string> messages;
    if (aPlan.iRun.iVerbose && !WithoutMessages(out, messages, problems)) return verdict;
    const std::vector<int> asked = Asked(aPlan);
    std::vector<TPrinted> items;
    if (!(json ? JsonItems(out, asked, items, problems) : PlainItems(out, asked.size(), items, problems))) {
        return verdict;
    }

    bool anyMissing = false;
    bool anyEither = false;
    int values = 0;                // printed as a value, not as missing or null
    std::vector<int> nulls;        // JSON nulls counted as missing
    bool otherMissing = false;     // missing printed otherwise
    for (std::size_t item = 0; item < asked.size(); ++item) {
        const int quantity = asked[item];
        const TPrinted& printed = items[item];
        const TCommandPlan& wanted = aPlan.iCommands[quantity];
        TGot got = TGot::EValue;
        if (!Allowed(quantity, wanted, printed, got)) {
            const std::string shown = printed.iNull ? "null" : Quoted(printed.iText);
            const std::string line = std::string(Pools(quantity).iMember) + " printed " + shown + ", want " +
                                     Wanted(wanted);
            // Any value but the reply's own is wrong. Missing where the value
            // is due, or the reply's value where its times make it missing,
            // is a problem of another kind.
            if (got == TGot::EValue && !IsOwn(wanted, printed.iText)) {
                verdict.iWrong += line + Origin(aPlan, quantity, printed.iText) + "\n";
            } else {
                problems += line + "\n";
            }
        }
        if (got != TGot::EMissing) ++verdict.iObtained;
        if (!printed.iNull && printed.iText != Pools(quantity).iMissing) ++values;
        if (got == TGot::EMissing && printed.iNull) nulls.push_back(quantity);
        otherMissing = otherMissing || (got == TGot::EMissing && !printed.iNull);
        anyMissing = anyMissing || got == TGot::EMissing;
        anyEither = anyEither || got == TGot::EEither;
    }
    // JSON's null with status 0 is an infinite reading obtained: where the
    // reply was none, another line's.
    if (json && aRun.iStatus == 0 && !otherMissing && !nulls.empty()) {
        for (int quantity : nulls) {
            verdict.iWrong += std::string(Pools(quantity).iMember) +
                              " printed null with status 0, an infinite reading, want " +
                              Wanted(aPlan.iCommands[quantity]) + "\n";
        }
        return verdict;
    }
    // With -v a failure says why: a missing value with no message at all
    // failed silently; a line more, or a count of lines cut short, makes
    // every value missing and is said once.
    if (aPlan.iRun.iVerbose && anyMissing && messages.empty()) {
        problems += "-v printed no message, and a value is missing\n";
    }
    long unproven = 0;
    for (const char* text : {"ERROR: More lines than commands.", "ERROR: Transfer failed; lines not counted."}) {
        unproven += static_cast<long>(std::count(messages.begin(), messages.end(), std::string(text)));
    }
    if (unproven > 1 || (unproven == 1 && values > 0)) {
        problems += "the run's lines said unproven " + std::to_string(unproven) + " times, and " +
                    std::to_string(values) + " values printed\n";
    }
    const bool statusRight = anyMissing ? aRun.iStatus == 2
                                        : (aRun.iStatus == 0 || (anyEither && aRun.iStatus == 2));
    if (!statusRight) {
        problems += "exit status " + std::to_string(aRun.iStatus) + ", want " + (anyMissing ? "2" : "0") +
                    (anyMissing ? " (a quantity is missing)" : " (every quantity obtained)") + "\n";
    }
    return verdict;
}
