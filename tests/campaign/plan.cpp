#include "plan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "hex.h"
#include "sensor_files.h"

namespace {

// A byte on the line at 115200 baud, 8N1: ten bits.
constexpr double KFrameUs = 1e7 / 115200.0;
// The tool waits a second for a reply, and a second more for the rest of
// one that came without its line feed.
constexpr long KReplyWaitUs = 1000000;
constexpr long KDrainEndUs = 2000000;
constexpr long KNearUs = 50000;

long LineUs(std::size_t aBytes) { return std::lround(static_cast<double>(aBytes) * KFrameUs); }

// mt19937's numbers are the same on every library; the distributions of
// <random> are not, and a seed must replay anywhere.
class CDraw {
public:
    explicit CDraw(std::uint32_t aSeed) : iEngine(aSeed) {}
    std::size_t Below(std::size_t aCount) { return static_cast<std::size_t>(iEngine() % aCount); }
    long Between(long aLow, long aHigh) {
        return aLow + static_cast<long>(Below(static_cast<std::size_t>(aHigh - aLow + 1)));
    }
    template <typename T>
    const T& Pick(const std::vector<T>& aItems) { return aItems[Below(aItems.size())]; }

private:
    std::mt19937 iEngine;
};

// How often each behaviour is drawn: a hang-up leaves nothing to try after
// it, and the timed ones have the most ways to go wrong.
const TBehaviour KWeighted[] = {
    TBehaviour::EPrompt,      TBehaviour::EPrompt,      TBehaviour::EPrompt,     TBehaviour::ELate,
    TBehaviour::ELate,        TBehaviour::ELate,        TBehaviour::ESplitInTime, TBehaviour::ESplitInTime,
    TBehaviour::ESplitLate,   TBehaviour::ESplitLate,   TBehaviour::ESplitLate,  TBehaviour::ESilent,
    TBehaviour::ESilent,      TBehaviour::ENoLineEnd,   TBehaviour::ENoLineEnd,  TBehaviour::EOverlong,
    TBehaviour::EOverlong,    TBehaviour::EOverlong,    TBehaviour::EPlaceholder, TBehaviour::EPlaceholder,
    TBehaviour::ENanInf,      TBehaviour::ENanInf,      TBehaviour::EHangUp,
};

bool OnlyBlanks(const std::string& aText) { return aText.find_first_not_of(" \t\r") == std::string::npos; }

void Expect(TCommandPlan& aCommand, const TPoolText& aText) {
    aCommand.iValueAllowed = aText.iObtained;
    aCommand.iMissingAllowed = !aText.iObtained;
    aCommand.iValue = aText.iPrinted;
}

void ExpectMissing(TCommandPlan& aCommand) {
    aCommand.iValueAllowed = false;
    aCommand.iMissingAllowed = true;
    aCommand.iValue.clear();
}

// A text whose sign repair depends on where it ends is kept free of
// trailing white space and padding.
bool SplitSign(const std::string& aText) { return aText.find(".-") != std::string::npos; }

std::string Padded(std::string aText, std::size_t aLength, char aPad) {
    if (aText.size() < aLength) aText.append(aLength - aText.size(), aPad);
    return aText;
}

// More than 127 bytes before the line feed. The tool reads 127, then on to
// the line feed: white space alone there leaves the reply whole; anything
// else makes a reading incomplete, while a name keeps its first 63
// characters, blanks included.
void DrawOverlong(CDraw& aDraw, int aQuantity, TCommandPlan& aCommand) {
    const TQuantityPools& pools = Pools(aQuantity);
    const TPoolText* value = &aDraw.Pick(pools.iValues);
    const std::size_t length = 128 + aDraw.Below(100);
    const std::size_t variant = aDraw.Below(3);
    if (variant == 0) {
        while (!IsName(aQuantity) && SplitSign(value->iText)) value = &aDraw.Pick(pools.iValues);
        aCommand.iBytes = Padded(value->iText, length, aDraw.Below(2) == 0 ? ' ' : '\t') + "\r\n";
        Expect(aCommand, *value);
        return;
    }
    if (variant == 1 && IsName(aQuantity)) {
        // Escapes, and no white space around the 63rd character.
        aCommand.iBytes = Padded(Padded(value->iText + " ", 63, '.') + "-\"quoted\"\\-", length, '=');
    } else if (variant == 1) {
        // The number goes on past the 127th byte: its first bytes are not
        // what the sensor sent.
        aCommand.iBytes = aDraw.Below(2) == 0 ? Padded("2.5", length - 2, '0') + "e1" : Padded("1", length, '7');
    } else {
        aCommand.iBytes = Padded(value->iText, 127 + aDraw.Below(20), ' ') + "#end";
    }
    if (IsName(aQuantity)) {
        aCommand.iValueAllowed = true;
        aCommand.iMissingAllowed = false;
        aCommand.iValue = aCommand.iBytes.substr(0, 63);
    } else {
        ExpectMissing(aCommand);
    }
    aCommand.iBytes += "\r\n";
}

void DrawCommand(CDraw& aDraw, int aQuantity, TCommandPlan& aCommand) {
    const TQuantityPools& pools = Pools(aQuantity);
    aCommand.iBehaviour = KWeighted[aDraw.Below(sizeof KWeighted / sizeof KWeighted[0])];
    const TPoolText& value = aDraw.Pick(pools.iValues);
    Expect(aCommand, value);
    const std::string line = value.iText + "\r\n";
    switch (aCommand.iBehaviour) {
        case TBehaviour::EPrompt:
            aCommand.iBytes = line;
            aCommand.iLineFeedUs = LineUs(line.size());
            break;
        case TBehaviour::ELate:
            aCommand.iBytes = line;
            aCommand.iDelayUs = aDraw.Between(1000, 950000);
            aCommand.iLineFeedUs = aCommand.iDelayUs + LineUs(line.size());
            break;
        case TBehaviour::ESplitInTime:
        case TBehaviour::ESplitLate: {
            aCommand.iBytes = line;
            const bool late = aCommand.iBehaviour == TBehaviour::ESplitLate;
            // Often the number or name whole, and only its line end late.
            const std::size_t whole = value.iText.size();
            aCommand.iSplitBytes =
                late && aDraw.Below(3) == 0 ? whole + aDraw.Below(2) : 1 + aDraw.Below(line.size() - 1);
            const long onLine = LineUs(line.size());
            const long lineFeed = late ? aDraw.Between(1050000, 1950000) : aDraw.Between(2000, 950000);
            aCommand.iSplitUs = lineFeed > onLine ? lineFeed - onLine : 0;
            aCommand.iLineFeedUs = onLine + aCommand.iSplitUs;
            const std::string rest = line.substr(aCommand.iSplitBytes, line.size() - aCommand.iSplitBytes - 1);
            if (late && !OnlyBlanks(rest)) ExpectMissing(aCommand);
            break;
        }
        case TBehaviour::ESilent:
        case TBehaviour::EHangUp:
            ExpectMissing(aCommand);
            break;
        case TBehaviour::ENoLineEnd: {
            static const char* const KEnds[] = {"", "\r", " ", "\t"};
            const char* end = KEnds[aDraw.Below(4)];
            aCommand.iBytes = value.iText + (IsName(aQuantity) || !SplitSign(value.iText) ? end : "");
            break;
        }
        case TBehaviour::EOverlong:
            DrawOverlong(aDraw, aQuantity, aCommand);
            break;
        case TBehaviour::EPlaceholder:
        case TBehaviour::ENanInf: {
            const TPoolText& text =
                aDraw.Pick(aCommand.iBehaviour == TBehaviour::EPlaceholder ? pools.iPlaceholders : pools.iNanInf);
            aCommand.iBytes = text.iText + "\r\n";
            aCommand.iLineFeedUs = LineUs(aCommand.iBytes.size());
            Expect(aCommand, text);
            break;
        }
    }
    // Where the line feed comes within 50 ms of the end of the wait or of
    // the drain, missing is right too.
    const long at = aCommand.iLineFeedUs;
    if (at >= 0 && (std::labs(at - KReplyWaitUs) <= KNearUs || std::labs(at - KDrainEndUs) <= KNearUs)) {
        aCommand.iMissingAllowed = true;
    }
}

bool Drains(TBehaviour aBehaviour) {
    return aBehaviour == TBehaviour::ESplitLate || aBehaviour == TBehaviour::ENoLineEnd ||
           aBehaviour == TBehaviour::EOverlong;
}

std::string Seconds(long aMicros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(aMicros) / 1e6);
    return text;
}

}  // namespace

const char* BehaviourName(TBehaviour aBehaviour) {
    switch (aBehaviour) {
        case TBehaviour::EPrompt: return "prompt";
        case TBehaviour::ELate: return "late";
        case TBehaviour::ESplitInTime: return "split, rest in time";
        case TBehaviour::ESplitLate: return "split, rest late";
        case TBehaviour::ESilent: return "silent";
        case TBehaviour::ENoLineEnd: return "no line end";
        case TBehaviour::EOverlong: return "overlong";
        case TBehaviour::EPlaceholder: return "placeholder";
        case TBehaviour::ENanInf: return "nan or inf";
        case TBehaviour::EHangUp: return "hang-up";
    }
    return "?";
}

TPlan DrawPlan(std::uint32_t aSeed) {
    TPlan plan;
    plan.iSeed = aSeed;
    CDraw draw(aSeed);
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) DrawCommand(draw, quantity, plan.iCommands[quantity]);
    return plan;
}

std::vector<std::string> SensorArgs(const TPlan& aPlan) {
    std::vector<std::string> args = {"--sequential"};
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        const TCommandPlan& command = aPlan.iCommands[quantity];
        const std::string name = Pools(quantity).iCommand;
        if (command.iBehaviour == TBehaviour::ESilent) {
            args.push_back("--silent=" + name);
            continue;
        }
        if (command.iBehaviour == TBehaviour::EHangUp) {
            args.push_back("--hangup=" + name);
            continue;
        }
        args.push_back("--reply=" + name + ":" + Hex(command.iBytes));
        if (command.iDelayUs > 0) args.push_back("--delay=" + name + ":" + std::to_string(command.iDelayUs));
        if (command.iSplitBytes > 0) {
            args.push_back("--split=" + name + ":" + std::to_string(command.iSplitBytes) + ":" +
                           std::to_string(command.iSplitUs));
        }
    }
    return args;
}

std::vector<TCommandPlan> Expected(const TPlan& aPlan) {
    std::vector<TCommandPlan> expected(aPlan.iCommands, aPlan.iCommands + KQuantityCount);
    bool hungUp = false;
    for (TCommandPlan& command : expected) {
        if (hungUp) ExpectMissing(command);
        hungUp = hungUp || command.iBehaviour == TBehaviour::EHangUp;
    }
    return expected;
}

double BoundSeconds(const TPlan& aPlan) {
    double bound = 0.0;
    for (const TCommandPlan& command : aPlan.iCommands) {
        bound += Drains(command.iBehaviour) ? 2.0 : 1.0;
        if (command.iBehaviour == TBehaviour::EHangUp) break;
    }
    return bound;
}

std::string Describe(const TPlan& aPlan) {
    const std::vector<TCommandPlan> expected = Expected(aPlan);
    std::string text;
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        const TCommandPlan& command = aPlan.iCommands[quantity];
        text += std::string("  ") + Pools(quantity).iCommand + " " + BehaviourName(command.iBehaviour);
        if (!command.iBytes.empty() && command.iBehaviour != TBehaviour::ESilent &&
            command.iBehaviour != TBehaviour::EHangUp) {
            text += " \"" + Visible(command.iBytes) + "\"";
        }
        if (command.iDelayUs > 0) text += ", after " + Seconds(command.iDelayUs);
        if (command.iSplitBytes > 0) text += ", first " + std::to_string(command.iSplitBytes) + " bytes at once";
        if (command.iDelayUs > 0 || command.iSplitBytes > 0) {
            text += ", line feed at " + Seconds(command.iLineFeedUs);
        }
        const TCommandPlan& want = expected[static_cast<std::size_t>(quantity)];
        text += ": want ";
        if (want.iValueAllowed) text += "\"" + Visible(want.iValue) + "\"";
        if (want.iValueAllowed && want.iMissingAllowed) text += " or ";
        if (want.iMissingAllowed) text += "missing";
        text += "\n";
    }
    return text;
}
