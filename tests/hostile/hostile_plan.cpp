#include "hostile_plan.h"
#include "telnet_bytes.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace {

typedef std::mt19937 TRandom;

int Pick(TRandom& aRandom, int aLow, int aHigh) { return std::uniform_int_distribution<int>(aLow, aHigh)(aRandom); }
bool Chance(TRandom& aRandom, int aPercent) { return Pick(aRandom, 0, 99) < aPercent; }

std::string RandomBytes(TRandom& aRandom, int aCount, bool aWithIac) {
    std::string out;
    for (int i = 0; i < aCount; ++i) out.push_back(static_cast<char>(Pick(aRandom, 0, aWithIac ? 255 : 254)));
    return out;
}

const std::string KNop = Bytes({255, 241});

// GA, AYT, DM, BRK, EL, EC, AO, IP, and an SE without its SB.
std::string OtherCommand(TRandom& aRandom) {
    const int commands[] = {249, 246, 242, 243, 248, 247, 245, 244, 240};
    return Bytes({255, commands[Pick(aRandom, 0, 8)]});
}

// WILL, WONT, DO or DONT of an option the tool has no use for.
std::string Offer(TRandom& aRandom) {
    const int options[] = {1, 3, 5, 24, 31, 32, 33, 34, 39, 200, 255};
    return Bytes({255, Pick(aRandom, 251, 254), options[Pick(aRandom, 0, 10)]});
}

// A subnegotiation, terminated: another option's of any length, or the com
// port option's notifications and codes no client asked for.
std::string Subnegotiation(TRandom& aRandom, int aLongest) {
    std::string value;
    int option = 44;
    switch (Pick(aRandom, 0, 3)) {
        case 0: value = Bytes({Pick(aRandom, 0, 1) == 0 ? 106 : 107, Pick(aRandom, 0, 255)}); break;
        case 1: value = Bytes({Pick(aRandom, 0, 1) == 0 ? 108 : 109}); break;
        case 2: value = Bytes({Pick(aRandom, 113, 200)}) + RandomBytes(aRandom, Pick(aRandom, 0, 8), true); break;
        default:
            option = Pick(aRandom, 0, 1) == 0 ? 24 : 39;
            value = RandomBytes(aRandom, Pick(aRandom, 0, aLongest), true);
            break;
    }
    return Bytes({255, 250, option}) + Escaped(value) + Bytes({255, 240});
}

std::string Noise(TRandom& aRandom) {
    const int kind = Pick(aRandom, 0, 99);
    if (kind < 40) return KNop;
    if (kind < 55) return OtherCommand(aRandom);
    if (kind < 75) return Offer(aRandom);
    if (kind < 95) return Subnegotiation(aRandom, 16);
    return Subnegotiation(aRandom, 3000);
}

std::string NoiseRun(TRandom& aRandom, int aMost) {
    std::string out;
    for (int i = Pick(aRandom, 1, aMost); i > 0; --i) out += Noise(aRandom);
    return out;
}

// The reply's data as units that nothing may come between: an IAC doubled,
// a carriage return with the NUL that text mode gives it (also, at times,
// before a line feed, where a server may send it too).
std::vector<std::string> Atoms(TRandom& aRandom, const std::string& aData, bool aTextMode) {
    std::vector<std::string> atoms;
    for (std::size_t i = 0; i < aData.size(); ++i) {
        const char c = aData[i];
        if (c == '\n' && i + 1 < aData.size() && aData[i + 1] == '\r') {
            // A sensor's "\n\r" goes together: its carriage return, late,
            // would be the next exchange's, which a sensor's timing tests.
            atoms.push_back(aTextMode && i + 2 == aData.size() ? std::string("\n\r\0", 3) : "\n\r");
            ++i;
        } else if (c == '\xff') {
            atoms.push_back("\xff\xff");
        } else if (c == '\r' && aTextMode && (i + 1 == aData.size() || aData[i + 1] != '\n' || Chance(aRandom, 30))) {
            atoms.push_back(std::string("\r\0", 2));
        } else {
            atoms.push_back(std::string(1, c));
        }
    }
    return atoms;
}

std::string Joined(const std::vector<std::string>& aAtoms) {
    std::string out;
    for (const std::string& atom : aAtoms) out += atom;
    return out;
}

TAction Send(const std::string& aBytes, std::size_t aPiece = 0, long aMicros = 0) {
    TAction action;
    action.iBytes = aBytes;
    action.iPiece = aPiece;
    action.iMicros = aMicros;
    return action;
}

TAction Act(TAction::TKind aKind, long aMicros = 0, const std::string& aBytes = std::string()) {
    TAction action;
    action.iKind = aKind;
    action.iMicros = aMicros;
    action.iBytes = aBytes;
    return action;
}

// The reply in pieces, with non-data between them and pauses that add up
// to less than half a second.
void PlayReply(TRandom& aRandom, const std::vector<std::string>& aAtoms, std::vector<TAction>* aOut) {
    if (Chance(aRandom, 15) && aAtoms.back().find('\r') == std::string::npos) {
        const std::string bytes = Joined(aAtoms);
        aOut->push_back(Send(bytes, 1, Pick(aRandom, 0, 400000) / static_cast<long>(bytes.size() + 1)));
        return;
    }
    const int pieces = Pick(aRandom, 1, static_cast<int>(aAtoms.size() < 6 ? aAtoms.size() : 6));
    std::vector<std::size_t> cuts = {0, aAtoms.size()};
    for (int i = 1; i < pieces; ++i) cuts.push_back(static_cast<std::size_t>(Pick(aRandom, 1, static_cast<int>(aAtoms.size()) - 1)));
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::string piece;
        for (std::size_t a = cuts[i]; a < cuts[i + 1]; ++a) piece += aAtoms[a];
        if (!piece.empty()) aOut->push_back(Send(piece));
        if (i + 2 < cuts.size()) {
            if (Chance(aRandom, 60)) aOut->push_back(Send(NoiseRun(aRandom, 3)));
            if (Chance(aRandom, 40)) aOut->push_back(Act(TAction::EPause, Pick(aRandom, 0, 60000)));
        }
    }
}

const char* const KLineEnds[] = {"\r\n", "\n", "\n\r"};

// The reply's text and what it prints: mostly a value, at times a text
// that is none, and names with an IAC in them.
std::string DrawReply(TRandom& aRandom, int aQuantity, bool aVisible, TCommandScript* aScript) {
    const TQuantityPools& pools = Pools(aQuantity);
    TPoolText text;
    if (IsName(aQuantity) && Chance(aRandom, 15)) {
        text = TPoolText{"Lab\xff" "7", true, "Lab\xff" "7"};
    } else if (Chance(aRandom, 80) || aVisible) {
        text = pools.iValues[static_cast<std::size_t>(Pick(aRandom, 0, static_cast<int>(pools.iValues.size()) - 1))];
    } else {
        text = pools.iPlaceholders[static_cast<std::size_t>(
            Pick(aRandom, 0, static_cast<int>(pools.iPlaceholders.size()) - 1))];
    }
    aScript->iObtained = text.iObtained;
    aScript->iPrinted = text.iPrinted;
    // Over a binary connection CR NUL is data: a NUL in the reply.
    if (Chance(aRandom, 8)) return text.iText + std::string("\r\0\n", 3);
    return text.iText + KLineEnds[Pick(aRandom, 0, 2)];
}

// A reply that comes past its exchange is taken for the next quantity's,
// and only the replies after it show that: once one may be late (aLate),
// every later command is answered, whole, and nothing is dropped.
void DrawCommand(TRandom& aRandom, THostilePlan& aPlan, int aQuantity, bool* aLongTaken, bool* aLate) {
    TCommandScript& script = aPlan.iCommands[aQuantity];
    // After a late reply a blank one would show nothing: the tool looks
    // for text where no reply is due.
    const std::string data = DrawReply(aRandom, aQuantity, *aLate, &script);
    script.iReply = data;
    const std::vector<std::string> atoms = Atoms(aRandom, data, aPlan.iTextMode);
    const std::string reply = Joined(atoms);
    std::vector<TAction>& out = script.iActions;
    if (Chance(aRandom, 50)) out.push_back(Send(NoiseRun(aRandom, 4)));
    if (Chance(aRandom, 30)) out.push_back(Act(TAction::EPause, Pick(aRandom, 0, 40000)));

    // Long, or endless: as long as the connection lasts. A trickle is never
    // endless, nor slower than 0.6 s a byte: a reply cut by a server that
    // then says nothing for a second is taken as it stands, as from a
    // sensor that ends its replies without a line feed.
    int fate = Pick(aRandom, 0, 99);
    if ((*aLongTaken && fate >= 79 && fate < 87) || *aLate) fate = 0;
    const bool trickle = fate == 86 && data.back() != '\r';
    const bool endless = !trickle && Chance(aRandom, 50);
    const long longMicros = endless ? 60000000L : Pick(aRandom, 1200, 3500) * 1000L;
    if (fate < 70) {
        script.iHow = "reply among non-data";
        PlayReply(aRandom, atoms, &out);
    } else if (fate < 72) {
        script.iHow = "unterminated subnegotiation, ended before the reply";
        out.push_back(Send(Bytes({255, 250, 24}) + RandomBytes(aRandom, Pick(aRandom, 0, 400), false) + KNop));
        PlayReply(aRandom, atoms, &out);
    } else if (fate < 75) {
        script.iHow = "unterminated subnegotiation that swallows the reply";
        out.push_back(Send(Bytes({255, 250, 39}) + RandomBytes(aRandom, Pick(aRandom, 0, 40), false)));
        out.push_back(Send(reply, static_cast<std::size_t>(Pick(aRandom, 0, 3))));
        out.push_back(Send(KNop));
    } else if (fate < 79) {
        script.iHow = "purge's answer withheld";
        script.iWithholdPurge = true;
        if (Chance(aRandom, 50)) {
            script.iHow += ", sent late before the reply";
            out.push_back(Act(TAction::EPurgeAnswer));
        }
        PlayReply(aRandom, atoms, &out);
    } else if (fate < 87) {
        *aLongTaken = true;
        script.iLong = true;
        switch (fate - 79) {
            case 0:
            case 1:
                script.iHow = "endless subnegotiation, then the reply";
                out.push_back(Send(Bytes({255, 250, 24})));
                out.push_back(Act(TAction::EFlood, longMicros, RandomBytes(aRandom, 64, false)));
                out.push_back(Send(Bytes({255, 240})));
                break;
            case 2:
            case 3:
                script.iHow = "endless NOPs, then the reply";
                out.push_back(Act(TAction::EFlood, longMicros, KNop));
                break;
            case 4:
                script.iHow = "option storm, then the reply";
                out.push_back(Act(TAction::EFlood, longMicros, Offer(aRandom) + Offer(aRandom) + Offer(aRandom)));
                break;
            case 5:
            case 6:
                script.iHow = "data while the purge's answer is withheld";
                script.iWithholdPurge = true;
                // Blank lines are no sign of a line more: a flood of them,
                // read, would be taken for the replies that follow.
                out.push_back(Act(TAction::EFlood, longMicros,
                                  data.find_first_not_of(" \t\r\n") == std::string::npos ? KNop : reply));
                if (Chance(aRandom, 50)) {
                    script.iHow += ", answered late";
                    out.push_back(Act(TAction::EPurgeAnswer));
                }
                break;
            default:
                if (data.back() == '\r') {
                    script.iHow = "endless NOPs, then the reply";
                    out.push_back(Act(TAction::EFlood, longMicros, KNop));
                    break;
                }
                script.iHow = "a trickle past the second";
                out.push_back(Send(reply, 1, std::min(longMicros / static_cast<long>(reply.size()), 600000L)));
                break;
        }
        if (endless) script.iHow += " (endless)";
        *aLate = !endless;
        if (script.iHow.find("trickle") == std::string::npos) PlayReply(aRandom, atoms, &out);
    } else {
        script.iEnds = true;
        const std::string firstPiece = reply.substr(0, static_cast<std::size_t>(Pick(aRandom, 1, 3)));
        switch ((fate - 87) / 2) {
            case 0:
                script.iHow = "half-close after the reply";
                PlayReply(aRandom, atoms, &out);
                out.push_back(Act(TAction::EHalfClose));
                break;
            case 1:
                script.iHow = "half-close in the reply";
                out.push_back(Send(firstPiece));
                out.push_back(Act(TAction::EHalfClose));
                break;
            case 2:
                script.iHow = "reset in the reply";
                out.push_back(Send(firstPiece));
                out.push_back(Act(TAction::EPause, Pick(aRandom, 0, 30000)));
                out.push_back(Act(TAction::EReset));
                break;
            case 3:
                script.iHow = "reset after the reply";
                PlayReply(aRandom, atoms, &out);
                out.push_back(Act(TAction::EReset));
                break;
            case 4:
                script.iHow = "reads nothing more and floods";
                out.push_back(Act(TAction::EDeaf));
                if (Chance(aRandom, 50)) PlayReply(aRandom, atoms, &out);
                out.push_back(Act(TAction::EFlood, longMicros, Chance(aRandom, 50) ? KNop : Offer(aRandom)));
                out.push_back(Act(TAction::EClose));
                break;
            default:
                script.iHow = "closes before the reply";
                out.push_back(Act(TAction::EClose));
                break;
        }
        return;
    }
    if (Chance(aRandom, 40)) out.push_back(Send(NoiseRun(aRandom, 3)));
}

}  // namespace

THostilePlan DrawHostilePlan(std::uint32_t aSeed) {
    TRandom random(aSeed);
    THostilePlan plan;
    plan.iSeed = aSeed;
    plan.iJson = aSeed % 2 == 1;
    plan.iBusy = Chance(random, 8) ? Pick(random, 1, 2) : 0;
    plan.iTextMode = Chance(random, 25);
    plan.iAnswersPurge = Chance(random, 85);
    plan.iAnswersControl = Chance(random, 70);
    const int pingPong = Pick(random, 0, 99);
    plan.iPingPong = pingPong < 60 ? 0 : pingPong < 85 ? Pick(random, 1, 5) : Pick(random, 50, 500);
    if (Chance(random, 50)) plan.iOpening.push_back(Send(NoiseRun(random, 5)));
    if (Chance(random, 4)) plan.iOpenFloodMicros = 1500000;
    bool longTaken = false;
    bool late = plan.iOpenFloodMicros > 0;
    for (int q = 0; q < KQuantityCount; ++q) {
        DrawCommand(random, plan, q, &longTaken, &late);
        if (plan.iCommands[q].iEnds) break;
    }
    return plan;
}

std::string DescribeHostile(const THostilePlan& aPlan) {
    std::ostringstream out;
    out << "seed " << aPlan.iSeed << (aPlan.iJson ? ", -a -j" : ", -a") << ", busy " << aPlan.iBusy
        << (aPlan.iTextMode ? ", text mode" : ", binary") << (aPlan.iAnswersPurge ? "" : ", answers no purge")
        << (aPlan.iAnswersControl ? "" : ", answers no control") << ", ping-pong " << aPlan.iPingPong
        << (aPlan.iOpenFloodMicros > 0 ? ", floods the open" : "") << "\n";
    for (int q = 0; q < KQuantityCount; ++q) {
        const TCommandScript& script = aPlan.iCommands[q];
        if (script.iHow.empty()) continue;
        out << "  " << Pools(q).iCommand << ": " << script.iHow << "; prints "
            << (script.iObtained ? script.iPrinted : std::string("missing")) << "\n";
    }
    return out.str();
}

double HostileBoundSeconds(const THostilePlan& aPlan) {
    double seconds = 1.0 + KQuantityCount + 2.5;
    for (const TCommandScript& script : aPlan.iCommands) {
        if (script.iLong) seconds += 1.0;
    }
    return seconds;
}
