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

// A wrong value that is what the sensor sent for another quantity.
std::string Origin(const std::vector<TCommandPlan>& aWant, int aQuantity, const std::string& aText) {
    for (int other = 0; other < KQuantityCount; ++other) {
        const TCommandPlan& want = aWant[static_cast<std::size_t>(other)];
        if (other != aQuantity && want.iValueAllowed && want.iValue == aText) {
            return std::string(" (the value sent for ") + Pools(other).iMember + ")";
        }
    }
    return "";
}

// Whether the printed item is allowed, and what was obtained by it.
bool Judge(int aQuantity, const TCommandPlan& aWant, const TPrinted& aPrinted, TGot& aGot) {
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

std::string RunProblems(const TPlan& aPlan, bool aJson, const ProcessResult& aRun, double aLimitSeconds) {
    std::string problems;
    if (aRun.iTimedOut) problems += "killed, still running\n";
    if (aRun.iSignal != 0) problems += "ended by signal " + std::to_string(aRun.iSignal) + "\n";
    if (!aRun.iErr.empty()) problems += "standard error " + Quoted(aRun.iErr) + "\n";
    if (aRun.iSeconds > aLimitSeconds) {
        char text[96];
        std::snprintf(text, sizeof text, "took %.3f s, bound %.3f s\n", aRun.iSeconds, aLimitSeconds);
        problems += text;
    }

    std::vector<TPrinted> items;
    if (!(aJson ? JsonItems(aRun.iOut, items, problems) : PlainItems(aRun.iOut, items, problems))) return problems;

    const std::vector<TCommandPlan> want = Expected(aPlan);
    bool anyMissing = false;
    bool anyEither = false;
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        const TPrinted& printed = items[static_cast<std::size_t>(quantity)];
        const TCommandPlan& wanted = want[static_cast<std::size_t>(quantity)];
        TGot got = TGot::EValue;
        if (!Judge(quantity, wanted, printed, got)) {
            const std::string shown = printed.iNull ? "null" : Quoted(printed.iText);
            problems += std::string(Pools(quantity).iMember) + " (" +
                        BehaviourName(aPlan.iCommands[quantity].iBehaviour) + ") printed " + shown + ", want " +
                        Wanted(wanted) + Origin(want, quantity, printed.iText) + "\n";
        }
        anyMissing = anyMissing || got == TGot::EMissing;
        anyEither = anyEither || got == TGot::EEither;
    }
    const bool statusRight = anyMissing ? aRun.iStatus == 2
                                        : (aRun.iStatus == 0 || (anyEither && aRun.iStatus == 2));
    if (!statusRight) {
        problems += "exit status " + std::to_string(aRun.iStatus) + ", want " + (anyMissing ? "2" : "0") +
                    (anyMissing ? " (a quantity is missing)" : " (every quantity obtained)") + "\n";
    }
    return problems;
}
