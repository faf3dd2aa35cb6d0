#include "verdict.h"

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

bool PlainItems(const std::string& aOut, std::vector<TPrinted>& aItems, std::string& aProblems) {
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
    if (aItems.size() != KQuantityCount) {
        aProblems += std::to_string(aItems.size()) + " lines printed, want " + std::to_string(KQuantityCount) + "\n";
        return false;
    }
    return true;
}

bool JsonItems(const std::string& aOut, std::vector<TPrinted>& aItems, std::string& aProblems) {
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
    if (members.size() != KQuantityCount) {
        aProblems += std::to_string(members.size()) + " JSON members, want " + std::to_string(KQuantityCount) + "\n";
        return false;
    }
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        const TJsonMember& member = members[static_cast<std::size_t>(quantity)];
        const TJsonKind kind = IsName(quantity) ? TJsonKind::EString : TJsonKind::ENumber;
        const bool null = !IsName(quantity) && member.iKind == TJsonKind::ENull;
        if (member.iName != Pools(quantity).iMember || (member.iKind != kind && !null)) {
            aProblems += "JSON member " + std::to_string(quantity + 1) + " is " + Quoted(member.iName) +
                         " of the wrong kind or place\n";
            return false;
        }
        aItems.push_back(TPrinted{member.iValue, null});
    }
    return true;
}

}  // namespace

TVerdict Judge(const TPlan& aPlan, bool aJson, const ProcessResult& aRun, double aLimitSeconds) {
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

    std::vector<TPrinted> items;
    if (!(aJson ? JsonItems(aRun.iOut, items, problems) : PlainItems(aRun.iOut, items, problems))) return verdict;

    bool anyMissing = false;
    bool anyEither = false;
    std::vector<int> nulls;        // JSON nulls counted as missing
    bool otherMissing = false;     // missing printed otherwise
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        const TPrinted& printed = items[static_cast<std::size_t>(quantity)];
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
        if (got == TGot::EMissing && printed.iNull) nulls.push_back(quantity);
        otherMissing = otherMissing || (got == TGot::EMissing && !printed.iNull);
        anyMissing = anyMissing || got == TGot::EMissing;
        anyEither = anyEither || got == TGot::EEither;
    }
    // JSON's null with status 0 is an infinite reading obtained: where the
    // reply was none, another line's.
    if (aJson && aRun.iStatus == 0 && !otherMissing && !nulls.empty()) {
        for (int quantity : nulls) {
            verdict.iWrong += std::string(Pools(quantity).iMember) +
                              " printed null with status 0, an infinite reading, want " +
                              Wanted(aPlan.iCommands[quantity]) + "\n";
        }
        return verdict;
    }
    const bool statusRight = anyMissing ? aRun.iStatus == 2
                                        : (aRun.iStatus == 0 || (anyEither && aRun.iStatus == 2));
    if (!statusRight) {
        problems += "exit status " + std::to_string(aRun.iStatus) + ", want " + (anyMissing ? "2" : "0") +
                    (anyMissing ? " (a quantity is missing)" : " (every quantity obtained)") + "\n";
    }
    return verdict;
}
