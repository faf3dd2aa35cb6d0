#include "plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>

#include "hex.h"
#include "sensor_files.h"

namespace {

// A byte on the line at 115200 baud, 8N1: ten bits.
constexpr double KFrameUs = 1e7 / 115200.0;
// The tool waits a second for a reply, and a second more for the rest of
// one that came without its line feed.
constexpr long KReplyWaitUs = 1000000;
constexpr long KSettleUs = 1000000;
constexpr long KNearUs = 50000;
// A FTDI adapter's packet: it passes on what it holds once this many are in.
constexpr std::size_t KPacketBytes = 62;
constexpr std::size_t KReplyMax = 127;
// How far from its neighbours a stray line comes, and how late a reply may be.
constexpr long KStrayGapUs = 60000;
constexpr long KLatestUs = 2200000;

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
    // True in aPercent of the draws.
    bool Chance(std::size_t aPercent) { return Below(100) < aPercent; }
    template <typename T>
    const T& Pick(const std::vector<T>& aItems) { return aItems[Below(aItems.size())]; }

private:
    std::mt19937 iEngine;
};

// The reply drawn for a command, and what it prints when read whole.
struct TReplyDraw {
    std::string iBytes;  // with its line end, where it has one
    bool iObtained = false;
    std::string iPrinted;
    std::string iHow;
    bool iOverlong = false;
};

bool SplitSign(const std::string& aText) { return aText.find(".-") != std::string::npos; }

std::string Padded(std::string aText, std::size_t aLength, char aPad) {
    if (aText.size() < aLength) aText.append(aLength - aText.size(), aPad);
    return aText;
}

// More than 127 bytes before the line feed. The tool reads 127, then on to
// the line feed: white space alone there leaves the reply whole; anything
// else makes a reading incomplete, while a name keeps its first 63
// characters, blanks included.
TReplyDraw DrawOverlong(CDraw& aDraw, int aQuantity) {
    const TQuantityPools& pools = Pools(aQuantity);
    const TPoolText* value = &aDraw.Pick(pools.iValues);
    const std::size_t length = 128 + aDraw.Below(100);
    const std::size_t variant = aDraw.Below(3);
    TReplyDraw reply;
    reply.iOverlong = true;
    reply.iHow = "overlong";
    if (variant == 0) {
        while (!IsName(aQuantity) && SplitSign(value->iText)) value = &aDraw.Pick(pools.iValues);
        reply.iBytes = Padded(value->iText, length, aDraw.Below(2) == 0 ? ' ' : '\t') + "\r\n";
        reply.iObtained = value->iObtained;
        reply.iPrinted = value->iPrinted;
        return reply;
    }
    if (variant == 1 && IsName(aQuantity)) {
        // Escapes, and no white space around the 63rd character.
        reply.iBytes = Padded(Padded(value->iText + " ", 63, '.') + "-\"quoted\"\\-", length, '=');
    } else if (variant == 1) {
        // The number goes on past the 127th byte: its first bytes are not
        // what the sensor sent.
        reply.iBytes = aDraw.Below(2) == 0 ? Padded("2.5", length - 2, '0') + "e1" : Padded("1", length, '7');
    } else {
        reply.iBytes = Padded(value->iText, 127 + aDraw.Below(20), ' ') + "#end";
    }
    reply.iObtained = IsName(aQuantity);
    if (reply.iObtained) reply.iPrinted = reply.iBytes.substr(0, 63);
    reply.iBytes += "\r\n";
    return reply;
}

// Without aLineEnd, sometimes no line end at all: what such a reply becomes
// depends on nothing following it, which only a sensor that sends its
// replies alone can promise.
TReplyDraw DrawReply(CDraw& aDraw, int aQuantity, bool aLineEnd) {
    const TQuantityPools& pools = Pools(aQuantity);
    const std::size_t which = aDraw.Below(100);
    if (which < 7) return DrawOverlong(aDraw, aQuantity);
    const TPoolText* text = nullptr;
    TReplyDraw reply;
    if (which < 60) {
        text = &aDraw.Pick(pools.iValues);
        reply.iHow = "value";
    } else if (which < 70) {
        text = &aDraw.Pick(pools.iPlaceholders);
        reply.iHow = "placeholder";
    } else if (which < 80) {
        text = &aDraw.Pick(pools.iNanInf);
        reply.iHow = "nan or inf";
    } else {
        text = &aDraw.Pick(pools.iMalformed);
        reply.iHow = "malformed";
    }
    reply.iObtained = text->iObtained;
    reply.iPrinted = text->iPrinted;
    // The line end: mostly CR LF; a sign repair that depends on where the
    // text ends keeps it free of trailing blanks.
    const std::size_t end = aDraw.Below(100);
    static const char* const KNoLineEnd[] = {"", "\r", " ", "\t"};
    if (end < 80) {
        reply.iBytes = text->iText + "\r\n";
    } else if (end < 88) {
        reply.iBytes = text->iText + "\n";
    } else if (end < 93 && (IsName(aQuantity) || !SplitSign(text->iText))) {
        reply.iBytes = text->iText + (aDraw.Below(2) == 0 ? " \r\n" : "\t\r\n");
    } else if (end < 93 || aLineEnd) {
        reply.iBytes = text->iText + "\r\n";
    } else {
        reply.iHow += ", no line end";
        reply.iBytes = text->iText + (IsName(aQuantity) || !SplitSign(text->iText) ? KNoLineEnd[aDraw.Below(4)] : "");
    }
    return reply;
}

// The reply in pieces: cut at distinct places, each piece at its offset.
std::vector<TChunk> Pieces(CDraw& aDraw, const std::string& aBytes, std::size_t aCount, long aFirstUs, long aLastUs) {
    std::vector<std::size_t> cuts;
    while (cuts.size() + 1 < aCount && aBytes.size() > cuts.size() + 1) {
        const std::size_t cut = 1 + aDraw.Below(aBytes.size() - 1);
        if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) cuts.push_back(cut);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<long> offsets = {aFirstUs};
    for (std::size_t i = 1; i < cuts.size(); ++i) offsets.push_back(aDraw.Between(aFirstUs, aLastUs));
    if (!cuts.empty()) offsets.push_back(aLastUs);
    std::sort(offsets.begin(), offsets.end());
    std::vector<TChunk> chunks;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : aBytes.size();
        chunks.push_back(TChunk{offsets[i], aBytes.substr(from, to - from)});
        from = to;
    }
    return chunks;
}

// When the reply goes out, meant to be read within its exchange: whole by
// 940 ms, or begun by then and ended 1.06 to 1.94 s after the command, when
// the tool reads on past its second.
std::vector<TChunk> DrawTimesWithin(CDraw& aDraw, const TReplyDraw& aReply, std::string& aHow) {
    const std::size_t style = aDraw.Below(100);
    if (aReply.iOverlong || style < 35) {
        const long at = aReply.iOverlong || style < 20 ? 0 : aDraw.Between(0, 700000);
        aHow += at == 0 ? ", at once" : ", after " + std::to_string(at / 1000) + " ms";
        return {TChunk{at, aReply.iBytes}};
    }
    if (style < 60) {
        const long at = aDraw.Between(1000, 940000);
        aHow += ", after " + std::to_string(at / 1000) + " ms";
        return {TChunk{at, aReply.iBytes}};
    }
    const std::size_t count = 2 + aDraw.Below(2);
    long first = aDraw.Between(0, 600000);
    long last = 0;
    if (aDraw.Below(2) == 0) {
        last = aDraw.Between(first, 940000 - LineUs(aReply.iBytes.size()));
    } else {
        last = aDraw.Between(1060000, 1940000 - LineUs(aReply.iBytes.size()));
    }
    aHow += ", in pieces";
    return Pieces(aDraw, aReply.iBytes, count, first, last);
}

// A sensor's own time to answer, the same for each command within a tenth,
// from at once to past the tool's second: lines around a reply shift the
// replies after it, and the traces of that shift come as late as the sensor
// answers.
long DrawTurnaround(CDraw& aDraw) {
    const std::size_t which = aDraw.Below(100);
    if (which < 30) return 0;
    if (which < 55) return aDraw.Between(1000, 50000);
    if (which < 80) return aDraw.Between(100000, 950000);
    return aDraw.Between(1000000, KLatestUs);
}

// One command's time on a sensor that measures some quantities and only
// reads out others: prompt or slow, each command on its own. The last
// reply owed after a shift then comes as late as its own command takes,
// which the last pair of turnarounds need not cover.
long DrawOwnTurnaround(CDraw& aDraw) {
    const std::size_t which = aDraw.Below(100);
    if (which < 50) return aDraw.Between(0, 10000);
    if (which < 60) return aDraw.Between(10000, 60000);
    if (which < 95) return aDraw.Between(100000, 950000);
    return aDraw.Between(1000000, KLatestUs);
}

std::vector<TChunk> DrawTimesAround(CDraw& aDraw, const TReplyDraw& aReply, long aTurnaroundUs, std::string& aHow) {
    const long first = aTurnaroundUs + aDraw.Between(-aTurnaroundUs / 10, aTurnaroundUs / 10);
    aHow += ", after " + std::to_string(first / 1000) + " ms";
    if (aReply.iOverlong || aDraw.Below(100) < 60) return {TChunk{first, aReply.iBytes}};
    aHow += ", in pieces";
    return Pieces(aDraw, aReply.iBytes, 2 + aDraw.Below(2), first,
                  first + aDraw.Between(0, std::max(100000L, aTurnaroundUs / 3)));
}

// When each byte is complete on the line, the chunks being sent one after
// another as the simulated sensor sends them.
std::vector<double> WireTimes(const std::vector<TChunk>& aChunks, std::string& aBytes) {
    std::vector<double> times;
    double lineFree = 0.0;
    for (const TChunk& chunk : aChunks) {
        double at = std::max(static_cast<double>(chunk.iOffsetUs), lineFree);
        for (char byte : chunk.iBytes) {
            at += KFrameUs;
            times.push_back(at);
            aBytes += byte;
        }
        lineFree = at;
    }
    return times;
}

// When each byte reaches the tool through an adapter that holds them for
// its latency timer after the first held byte, or until a packet is full.
std::vector<double> Arrivals(const std::vector<double>& aWire, double aLatencyUs) {
    if (aLatencyUs <= 0.0) return aWire;
    std::vector<double> arrivals(aWire.size());
    std::vector<std::size_t> held;
    double since = 0.0;
    const auto release = [&](double aAt) {
        for (std::size_t index : held) arrivals[index] = aAt;
        held.clear();
    };
    for (std::size_t i = 0; i < aWire.size(); ++i) {
        if (!held.empty() && since + aLatencyUs <= aWire[i]) release(since + aLatencyUs);
        if (held.empty()) since = aWire[i];
        held.push_back(i);
        if (held.size() >= KPacketBytes) release(aWire[i]);
    }
    if (!held.empty()) release(since + aLatencyUs);
    return arrivals;
}

using TOutcome = TExchangeOutcome;

bool Blank(char aByte) { return aByte == ' ' || aByte == '\t' || aByte == '\r'; }

// The exchange as the tool documents it: reads until a line feed, 127
// bytes or aWaitUs; a reply without its line feed is settled by reading on
// to it for aSettleUs more, and text there cuts it. After aHangupUs (when
// not negative) reads fail.
TOutcome Exchange(const std::string& aBytes, const std::vector<double>& aArrivals, double aWaitUs, double aSettleUs,
                  double aHangupUs) {
    TOutcome outcome;
    const bool hangup = aHangupUs >= 0.0;
    std::size_t i = 0;
    std::size_t count = 0;
    bool lineFeed = false;
    double end = aWaitUs;
    while (i < aBytes.size() && aArrivals[i] <= aWaitUs && (!hangup || aArrivals[i] <= aHangupUs)) {
        ++count;
        const bool stop = aBytes[i] == '\n' || count >= KReplyMax;
        lineFeed = aBytes[i] == '\n';
        if (stop) end = aArrivals[i];
        ++i;
        if (stop) break;
    }
    if (count == 0) {
        outcome.iMissing = true;
        outcome.iSpill = !hangup && !aBytes.empty();
        return outcome;
    }
    if (!lineFeed) {
        outcome.iSettled = true;
        const double deadline = end + aSettleUs;
        bool text = false;
        bool found = false;
        end = deadline;
        while (i < aBytes.size() && aArrivals[i] <= deadline && (!hangup || aArrivals[i] <= aHangupUs)) {
            const char byte = aBytes[i++];
            if (byte == '\n') {
                found = true;
                end = aArrivals[i - 1];
                break;
            }
            if (!Blank(byte)) text = true;
        }
        // A reading of 127 bytes and more is cut however its rest reads; its
        // draw says what it prints.
        if (text && count < KReplyMax) outcome.iMissing = true;
        (void)found;
    }
    if (hangup && end > aHangupUs) {
        outcome.iMissing = true;
        return outcome;
    }
    if (!outcome.iMissing) outcome.iWhole = true;
    outcome.iSpill = i < aBytes.size() && !hangup;
    return outcome;
}

}  // namespace

TExchangeOutcome ExchangeOutcomes(const std::vector<TChunk>& aChunks, int aLatencyMs, long aHangupUs) {
    std::string bytes;
    const std::vector<double> wire = WireTimes(aChunks, bytes);
    TOutcome merged;
    for (double latency : {0.0, 1000.0 * aLatencyMs}) {
        const std::vector<double> arrivals = Arrivals(wire, latency);
        for (long wait : {KReplyWaitUs - KNearUs, KReplyWaitUs, KReplyWaitUs + KNearUs}) {
            for (long settle : {KSettleUs - KNearUs, KSettleUs, KSettleUs + KNearUs}) {
                for (long hangup : {aHangupUs - KNearUs, aHangupUs + KNearUs}) {
                    const TOutcome one = Exchange(bytes, arrivals, static_cast<double>(wait),
                                                  static_cast<double>(settle),
                                                  aHangupUs < 0 ? -1.0 : static_cast<double>(std::max(0L, hangup)));
                    merged.iWhole = merged.iWhole || one.iWhole;
                    merged.iMissing = merged.iMissing || one.iMissing;
                    merged.iSpill = merged.iSpill || one.iSpill;
                    merged.iSettled = merged.iSettled || one.iSettled;
                }
            }
        }
    }
    return merged;
}

namespace {

std::string CommandEcho(int aQuantity) { return Pools(aQuantity).iCommand; }

// A line no command asked for: a status word, a blank line, an echo of the
// command, or a measurement of this or another quantity sent unasked.
std::string DrawStray(CDraw& aDraw, int aQuantity) {
    const std::size_t which = aDraw.Below(100);
    std::string text;
    if (which < 45) {
        text = aDraw.Pick(StrayTexts());
    } else if (which < 60) {
        text = CommandEcho(aQuantity);
    } else {
        text = aDraw.Pick(Pools(static_cast<int>(aDraw.Below(KQuantityCount))).iValues).iText;
    }
    return text + (aDraw.Below(100) < 85 ? "\r\n" : "\n");
}

// Lines around the reply, each 0 to 60 ms from its neighbour; those before
// it end where it begins, or, as an acknowledgement, are always there and
// begin when the sensor takes the command, however long the reply takes
// after them.
void AddStrays(CDraw& aDraw, int aQuantity, TCommandPlan& aCommand, std::vector<std::string>& aOther,
               bool aAtReceipt = false) {
    std::vector<TChunk> before;
    long cursor = 0;
    if (aAtReceipt || aDraw.Chance(50)) {
        const std::size_t count = 1 + aDraw.Below(2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string line = DrawStray(aDraw, aQuantity);
            aOther.push_back(line);
            before.push_back(TChunk{cursor, line});
            cursor += LineUs(line.size()) + aDraw.Between(0, KStrayGapUs);
        }
        // They end where the reply begins; a reply too soon for them moves back.
        long start = (aCommand.iChunks.empty() ? cursor : aCommand.iChunks.front().iOffsetUs) - cursor;
        if (aAtReceipt && start > 0) start = 0;
        if (start < 0) {
            for (TChunk& chunk : aCommand.iChunks) chunk.iOffsetUs -= start;
            start = 0;
        }
        for (TChunk& chunk : before) chunk.iOffsetUs += start;
        aCommand.iReplyChunk = before.size();
        aCommand.iHow += ", " + std::to_string(count) + (aAtReceipt ? " stray at receipt" : " stray before");
    }
    long last = 0;
    std::string bytes;
    const std::vector<double> wire = WireTimes(aCommand.iChunks, bytes);
    if (!wire.empty()) last = std::lround(wire.back());
    aCommand.iChunks.insert(aCommand.iChunks.begin(), before.begin(), before.end());
    if (aDraw.Chance(50)) {
        const std::size_t count = 1 + aDraw.Below(2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string line = DrawStray(aDraw, aQuantity);
            aOther.push_back(line);
            last += aDraw.Between(0, KStrayGapUs);
            aCommand.iChunks.push_back(TChunk{last, line});
            last += LineUs(line.size());
        }
        aCommand.iHow += ", " + std::to_string(count) + " stray after";
    }
}

void AddUnasked(CDraw& aDraw, TPlan& aPlan, std::size_t aCount, long aFirstUs, long aLastUs) {
    for (std::size_t i = 0; i < aCount; ++i) {
        const std::string line = DrawStray(aDraw, static_cast<int>(aDraw.Below(KQuantityCount)));
        aPlan.iOtherLines.push_back(line);
        aPlan.iUnasked.push_back(TChunk{aDraw.Between(aFirstUs, aLastUs), line});
    }
    std::stable_sort(aPlan.iUnasked.begin(), aPlan.iUnasked.end(),
                     [](const TChunk& aA, const TChunk& aB) { return aA.iOffsetUs < aB.iOffsetUs; });
}

// A sensor that ignores the commands and streams measurements.
void DrawStream(CDraw& aDraw, TPlan& aPlan) {
    const long period = aDraw.Between(80000, 950000);
    for (long at = aDraw.Between(0, period); at < 9000000; at += period) {
        const int quantity = static_cast<int>(aDraw.Below(KQuantityCount));
        const std::string line =
            (aDraw.Chance(80) ? aDraw.Pick(Pools(quantity).iValues).iText : aDraw.Pick(StrayTexts())) + "\r\n";
        aPlan.iOtherLines.push_back(line);
        aPlan.iUnasked.push_back(TChunk{at, line});
    }
    for (TCommandPlan& command : aPlan.iCommands) {
        command.iSilent = true;
        command.iChunks.clear();
        command.iReply.clear();
        command.iReplyObtained = false;
        command.iHow = "ignored";
    }
}

void Expect(TCommandPlan& aCommand, bool aValue, bool aMissing, const std::string& aPrinted) {
    aCommand.iValueAllowed = aValue;
    aCommand.iMissingAllowed = aMissing;
    aCommand.iValue = aValue ? aPrinted : std::string();
}

void DrawCommand(CDraw& aDraw, TPlan& aPlan, int aQuantity, long aTurnaroundUs, TReplyDraw& aReply) {
    TCommandPlan& command = aPlan.iCommands[aQuantity];
    const bool exact = aPlan.iKind == TSensorKind::EReplies;
    aReply = DrawReply(aDraw, aQuantity, !exact);
    command.iHow = aReply.iHow;
    const std::size_t fault = aDraw.Below(100);
    if (exact && fault < 6) {
        command.iSilent = true;
        command.iHow = "silent";
        return;
    }
    command.iReply = aReply.iBytes;
    command.iReplyObtained = aReply.iObtained;
    command.iReplyValue = aReply.iPrinted;
    command.iChunks = exact ? DrawTimesWithin(aDraw, aReply, command.iHow)
                            : DrawTimesAround(aDraw, aReply, aTurnaroundUs, command.iHow);
    if (exact && fault < 10) {
        // A hang-up on receipt, in the middle of the reply, or after the
        // last reply while the tool may still listen.
        const std::size_t when = aDraw.Below(3);
        std::string bytes;
        const std::vector<double> wire = WireTimes(command.iChunks, bytes);
        if (when == 0 || wire.size() < 2) {
            command.iHangupUs = 0;
            command.iChunks.clear();
            command.iReply.clear();
            command.iReplyObtained = false;
            command.iSilent = true;
            command.iHow = "hang-up on receipt";
        } else if (when == 1 || aQuantity != KQuantityCount - 1) {
            command.iHangupUs = aDraw.Between(std::lround(wire.front()), std::lround(wire.back()) - 1);
            command.iHow += ", hang-up inside";
        } else {
            command.iHangupUs = std::lround(wire.back()) + aPlan.iLatencyMs * 1000 + aDraw.Between(1000, 200000);
            command.iHow += ", hang-up after";
        }
    }
}

// The exact outcome of each command of a sensor that sends only its replies;
// false when a reply may come after its exchange, where it would be a stray.
bool ExpectExact(TPlan& aPlan) {
    bool hungUp = false;
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        TCommandPlan& command = aPlan.iCommands[quantity];
        if (hungUp || !aPlan.iRun.iSelected[quantity]) {
            Expect(command, false, true, "");
            continue;
        }
        hungUp = command.iHangupUs >= 0;
        if (command.iChunks.empty()) {
            Expect(command, false, true, "");
            continue;
        }
        const TOutcome outcome = ExchangeOutcomes(command.iChunks, aPlan.iLatencyMs, command.iHangupUs);
        if (outcome.iSpill) return false;
        command.iMaySettle = outcome.iSettled;
        Expect(command, outcome.iWhole && command.iReplyObtained,
               outcome.iMissing || (outcome.iWhole && !command.iReplyObtained) || hungUp, command.iReplyValue);
    }
    // A hang-up cuts off what the tool may still listen for after the last
    // reply: it may hold every value before it as missing.
    if (hungUp) {
        for (TCommandPlan& command : aPlan.iCommands) command.iMissingAllowed = true;
    }
    return true;
}

// Any value may be missing; a value printed must be the reply's.
void ExpectRightOrMissing(TPlan& aPlan) {
    bool hungUp = false;
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        TCommandPlan& command = aPlan.iCommands[quantity];
        const bool asked = aPlan.iRun.iSelected[quantity];
        command.iMaySettle = true;
        const bool value = asked && !hungUp && !command.iSilent && command.iReplyObtained;
        Expect(command, value, true, command.iReplyValue);
        hungUp = hungUp || (asked && command.iHangupUs >= 0);
    }
}

// A selection the help allows: none, or one to three of -t -h -p -n -a in
// any order, each short, long or grouped, with or without -j and -v.
TRunOptions DrawRunOptions(CDraw& aDraw) {
    static const char KLetters[] = "thpnajv";
    static const char* const KLong[] = {"--temperature", "--humidity", "--pressure", "--name",
                                        "--all",         "--json",     "--verbose"};
    const std::size_t which = aDraw.Below(100);
    const std::size_t count = which < 15 ? 0 : which < 55 ? 1 : which < 85 ? 2 : 3;
    std::vector<std::size_t> options;
    for (std::size_t i = 0; i < count; ++i) options.push_back(aDraw.Below(5));
    for (std::size_t option : {std::size_t{5}, std::size_t{6}}) {
        if (aDraw.Chance(option == 5 ? 50 : 30)) {
            options.insert(options.begin() + static_cast<long>(aDraw.Below(options.size() + 1)), option);
        }
    }
    std::vector<std::string> args;
    const std::size_t style = aDraw.Below(100);
    if (style < 20 && !options.empty()) {
        std::string grouped = "-";
        for (std::size_t option : options) grouped += KLetters[option];
        args.push_back(grouped);
    } else {
        for (std::size_t option : options) {
            args.push_back(style >= 80 && aDraw.Chance(50) ? std::string(KLong[option])
                                                           : std::string("-") + KLetters[option]);
        }
    }
    return Selection(args);
}

std::string Seconds(long aMicros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(aMicros) / 1e6);
    return text;
}

}  // namespace

const char* SensorKindName(TSensorKind aKind) {
    switch (aKind) {
        case TSensorKind::EReplies: return "replies only";
        case TSensorKind::EStrays: return "strays";
        case TSensorKind::EUndetectable: return "undetectable";
    }
    return "?";
}

TRunOptions Selection(const std::vector<std::string>& aArgs) {
    TRunOptions run;
    run.iArgs = aArgs;
    bool* selected = run.iSelected;
    const auto select = [selected](bool aT, bool aH, bool aP, bool aN) {
        selected[0] = aT;
        selected[1] = aH;
        selected[2] = aP;
        selected[3] = aN;
    };
    select(false, false, true, false);
    const auto apply = [&](char aOption) {
        switch (aOption) {
            case 't': select(true, false, false, false); break;
            case 'h': select(false, true, false, selected[3]); break;
            case 'p': select(false, false, true, selected[3]); break;
            case 'n': select(false, false, false, true); break;
            case 'a': select(true, true, true, true); break;
            case 'j': run.iJson = true; break;
            case 'v': run.iVerbose = true; break;
            default: break;
        }
    };
    static const char* const KLong[] = {"--temperature", "--humidity", "--pressure", "--name",
                                        "--all",         "--json",     "--verbose"};
    static const char KLetters[] = "thpnajv";
    for (const std::string& arg : aArgs) {
        if (arg.compare(0, 2, "--") == 0) {
            for (std::size_t i = 0; i < sizeof KLong / sizeof KLong[0]; ++i) {
                if (arg == KLong[i]) apply(KLetters[i]);
            }
        } else {
            for (std::size_t i = 1; i < arg.size(); ++i) apply(arg[i]);
        }
    }
    return run;
}

std::string OptionsText(const TRunOptions& aRun) {
    std::string text;
    for (const std::string& arg : aRun.iArgs) text += (text.empty() ? "" : " ") + arg;
    return text;
}

const char* const KLinesFirstName = "lines before the first reply fill every exchange";

int ExchangeCount(const TRunOptions& aRun) {
    int count = 0;
    for (bool selected : aRun.iSelected) count += selected ? 1 : 0;
    return count == 1 ? 2 : count;
}

namespace {

int SelectedIn(const bool (&aSelected)[KQuantityCount]) {
    int count = 0;
    for (bool selected : aSelected) count += selected ? 1 : 0;
    return count;
}

// When each line the run before asked for (a lone quantity twice) and
// each line unasked reaches the tool, with the earlier run's commands back
// to back, each once the one before is out: the line feeds' times, sorted,
// and those of its first command apart.
void EarlierFeeds(const TPlan& aPlan, std::vector<double>& aFeeds, std::vector<double>& aFirstFeeds) {
    double take = 0.0;
    bool first = true;
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        if (!aPlan.iEarlierSelected[quantity]) continue;
        for (int time = 0; time < (SelectedIn(aPlan.iEarlierSelected) == 1 ? 2 : 1); ++time) {
            std::string bytes;
            const std::vector<double> wire = WireTimes(aPlan.iCommands[quantity].iChunks, bytes);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (bytes[i] != '\n') continue;
                aFeeds.push_back(take + wire[i]);
                if (first) aFirstFeeds.push_back(wire[i]);
            }
            if (!wire.empty()) take += wire.back();
            first = false;
        }
    }
    for (const TChunk& chunk : aPlan.iUnasked) {
        for (std::size_t i = 0; i < chunk.iBytes.size(); ++i) {
            if (chunk.iBytes[i] != '\n') continue;
            aFeeds.push_back(static_cast<double>(chunk.iOffsetUs) + static_cast<double>(i + 1) * KFrameUs);
        }
    }
    std::sort(aFeeds.begin(), aFeeds.end());
}

int EarlierExchanges(const TPlan& aPlan) {
    const int selected = SelectedIn(aPlan.iEarlierSelected);
    return selected == 1 ? 2 : selected;
}

// The lines the run before may have left for this one, by the plan alone:
// every line it asked for and every line unasked, less those of its first
// command that came before it can have ended. Each of its exchanges ends
// on a line feed or after a second, and the earliest end of any such
// sequence, with its listening, is a bound for when the run before ended.
int LinesLeftBehind(const TPlan& aPlan) {
    const int exchanges = EarlierExchanges(aPlan);
    std::vector<double> feeds;
    std::vector<double> firstFeeds;
    EarlierFeeds(aPlan, feeds, firstFeeds);
    double ended = 1e12;
    for (unsigned path = 0; path < (1U << exchanges); ++path) {
        double at = 0.0;
        std::size_t used = 0;
        bool answered = true;
        for (int exchange = 0; exchange < exchanges; ++exchange) {
            if ((path >> exchange & 1U) != 0 && used < feeds.size()) {
                at = std::max(at, feeds[used++]);
            } else {
                at += static_cast<double>(KReplyWaitUs);
                answered = false;
            }
        }
        // After answered exchanges the run listens for the longest two
        // consecutive latencies: all of them for two exchanges, at least
        // half of them for more.
        ended = std::min(ended, answered ? at * (exchanges == 2 ? 2.0 : 1.5) : at);
    }
    int taken = 0;
    for (double at : firstFeeds) taken += at < ended - static_cast<double>(KNearUs) ? 1 : 0;
    return static_cast<int>(feeds.size()) - taken;
}

// The first command the run asks, when it gets a reply: the run's own line
// feeds before the sensor starts that reply, and when its first byte goes.
struct TFirstReply {
    int iLines = -1;  // -1: no reply
    double iStartUs = 0.0;
};

TFirstReply FirstReply(const TPlan& aPlan) {
    TFirstReply reply;
    int first = 0;
    while (first < KQuantityCount && !aPlan.iRun.iSelected[first]) ++first;
    if (first == KQuantityCount) return reply;
    const TCommandPlan& command = aPlan.iCommands[first];
    if (command.iSilent || command.iReply.empty() || command.iReplyChunk >= command.iChunks.size()) return reply;
    std::size_t replyByte = 0;
    for (std::size_t i = 0; i < command.iReplyChunk; ++i) replyByte += command.iChunks[i].iBytes.size();
    std::string bytes;
    const std::vector<double> wire = WireTimes(command.iChunks, bytes);
    if (replyByte >= wire.size()) return reply;
    reply.iLines = static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(replyByte), '\n'));
    reply.iStartUs = wire[replyByte] - KFrameUs;
    return reply;
}

}  // namespace

int LinesBeforeFirstReply(const TPlan& aPlan) {
    const TFirstReply reply = FirstReply(aPlan);
    if (reply.iLines < 0) return 0;
    if (aPlan.iFollows && aPlan.iLeftovers) return reply.iLines + LinesLeftBehind(aPlan);
    const double latest = reply.iStartUs + static_cast<double>(KNearUs);
    int lines = reply.iLines;
    // Lines unasked keep their own times, from the first command on.
    for (const TChunk& chunk : aPlan.iUnasked) {
        for (std::size_t i = 0; i < chunk.iBytes.size(); ++i) {
            const double at = static_cast<double>(chunk.iOffsetUs) + static_cast<double>(i + 1) * KFrameUs;
            if (chunk.iBytes[i] == '\n' && at <= latest) ++lines;
        }
    }
    return lines;
}

bool LinesFirstAfter(const TPlan& aPlan, int aLinesOut) {
    if (!aPlan.iLinesFirst || !aPlan.iFollows || !aPlan.iLeftovers) return aPlan.iLinesFirst;
    std::vector<double> feeds;
    std::vector<double> firstFeeds;
    EarlierFeeds(aPlan, feeds, firstFeeds);
    const int left = std::max(0, static_cast<int>(feeds.size()) - aLinesOut);
    return FirstReply(aPlan).iLines + left >= ExchangeCount(aPlan.iRun);
}

void Expectations(TPlan& aPlan) {
    aPlan.iLinesFirst = LinesBeforeFirstReply(aPlan) >= ExchangeCount(aPlan.iRun);
    // Where the run does not ask the command left unanswered, nothing is
    // taken in its place unseen.
    if (aPlan.iKind == TSensorKind::EUndetectable &&
        (aPlan.iUnanswered < 0 || !aPlan.iRun.iSelected[aPlan.iUnanswered])) {
        aPlan.iKind = TSensorKind::EStrays;
    }
    const bool repliesOnly = aPlan.iKind == TSensorKind::EReplies && aPlan.iOtherLines.empty() &&
                             aPlan.iUnasked.empty() && !aPlan.iLeftovers;
    aPlan.iExact = repliesOnly && ExpectExact(aPlan);
    if (!aPlan.iExact) ExpectRightOrMissing(aPlan);
}

namespace {

// The sensor a seed draws, before any run's options.
TPlan DrawSensor(CDraw& aDraw, std::uint32_t aSeed) {
    TPlan plan;
    plan.iSeed = aSeed;
    const std::size_t kind = aDraw.Below(100);
    plan.iKind = kind < 45 ? TSensorKind::EReplies : kind < 90 ? TSensorKind::EStrays : TSensorKind::EUndetectable;
    static const int KLatencies[] = {0, 0, 1, 16};
    plan.iLatencyMs = KLatencies[aDraw.Below(4)];
    const long turnaround = DrawTurnaround(aDraw);
    // Uneven turnarounds come from a draw of their own, so that a sensor
    // that answers every command alike is drawn as it always was. Such a
    // sensor sends lines around one command's reply, and around another's
    // only now and then: a line more elsewhere would show the shift anyway.
    CDraw own(aSeed ^ 0x9E3779B9U);
    plan.iUneven = plan.iKind != TSensorKind::EReplies && own.Chance(50);
    const std::size_t strayed = own.Below(KQuantityCount);
    const bool atReceipt = own.Chance(70);
    bool strays[KQuantityCount] = {true, true, true, true};
    TReplyDraw replies[KQuantityCount];
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        const long its = plan.iUneven ? DrawOwnTurnaround(own) : turnaround;
        if (plan.iUneven) strays[quantity] = static_cast<std::size_t>(quantity) == strayed || own.Chance(20);
        DrawCommand(aDraw, plan, quantity, its, replies[quantity]);
    }
    if (plan.iKind == TSensorKind::EReplies) return plan;

    const std::size_t variant = aDraw.Below(3);
    if (plan.iKind == TSensorKind::EUndetectable && variant == 0) {
        // A regular stream shows its second line within the listening:
        // judged as any sensor with strays.
        plan.iKind = TSensorKind::EStrays;
        plan.iVariant = "ignores the commands and streams";
        plan.iUneven = false;
        DrawStream(aDraw, plan);
        return plan;
    }
    if (plan.iKind == TSensorKind::EUndetectable) {
        // A command whose reply never comes leaves no trace of a stray line
        // taken in its place. A hang-up cuts the run short, and what the
        // tool read before it is judged as any other.
        plan.iUnanswered = static_cast<int>(aDraw.Below(KQuantityCount));
        TCommandPlan& command = plan.iCommands[plan.iUnanswered];
        command.iChunks.clear();
        command.iReply.clear();
        command.iReplyObtained = false;
        command.iSilent = true;
        command.iHow = "silent";
        if (variant == 2) {
            command.iHangupUs = 0;
            command.iHow = "hang-up on receipt";
            plan.iKind = TSensorKind::EStrays;
            plan.iVariant = "hangs up among strays";
            plan.iUnanswered = -1;
        }
    }
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        TCommandPlan& command = plan.iCommands[quantity];
        if (command.iHangupUs >= 0 || !strays[quantity]) continue;
        AddStrays(aDraw, quantity, command, plan.iOtherLines,
                  plan.iUneven && static_cast<std::size_t>(quantity) == strayed && atReceipt);
    }
    if (aDraw.Chance(50) && !(plan.iUneven && own.Chance(80))) AddUnasked(aDraw, plan, 1 + aDraw.Below(3), 0, 6000000);
    // Always at least one line unasked where it cannot leave a trace.
    if (plan.iUnanswered >= 0) AddUnasked(aDraw, plan, 1 + aDraw.Below(3), 0, 4000000);
    return plan;
}

TPlan ForRun(const TPlan& aSensor, const TRunOptions& aRun, bool aFollows, bool aLeftovers,
             const TRunOptions& aEarlier) {
    TPlan plan = aSensor;
    plan.iRun = aRun;
    plan.iFollows = aFollows;
    plan.iLeftovers = aLeftovers;
    if (aFollows) std::copy(std::begin(aEarlier.iSelected), std::end(aEarlier.iSelected), plan.iEarlierSelected);
    Expectations(plan);
    return plan;
}

}  // namespace

std::vector<TPlan> DrawRuns(std::uint32_t aSeed) {
    CDraw draw(aSeed);
    const TPlan sensor = DrawSensor(draw, aSeed);
    TRunOptions first = DrawRunOptions(draw);
    // Only -a has more than one pair of consecutive exchanges, where the
    // longest pair may be another than the last: an uneven sensor gets it
    // half of the time.
    CDraw own(aSeed ^ 0x7F4A7C15U);
    if (sensor.iUneven && own.Chance(50)) {
        std::vector<std::string> args = {"-a"};
        if (own.Chance(50)) args.push_back("-j");
        if (own.Chance(30)) args.push_back("-v");
        first = Selection(args);
    }
    std::vector<TPlan> runs = {ForRun(sensor, first, false, false, first)};
    // A second run back to back meets what the first left on the line. A
    // sensor that hangs up is gone by then.
    bool hangsUp = false;
    for (const TCommandPlan& command : sensor.iCommands) hangsUp = hangsUp || command.iHangupUs >= 0;
    if (!hangsUp && draw.Chance(30)) {
        runs.push_back(ForRun(sensor, DrawRunOptions(draw), true, !runs.front().iExact, first));
    }
    return runs;
}

TPlan DrawPlan(std::uint32_t aSeed) { return DrawRuns(aSeed).front(); }

std::string Script(const TPlan& aPlan) {
    std::string script;
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        const TCommandPlan& command = aPlan.iCommands[quantity];
        const std::string name = Pools(quantity).iCommand;
        // A reply drawn empty (a placeholder without its line end) sends
        // nothing: the command is silent.
        bool sends = false;
        for (const TChunk& chunk : command.iChunks) {
            if (chunk.iBytes.empty()) continue;
            sends = true;
            script += name + " " + std::to_string(chunk.iOffsetUs) + " " + Hex(chunk.iBytes) + "\n";
        }
        if (!sends) script += name + " silent\n";
        if (command.iHangupUs >= 0) script += name + " hangup " + std::to_string(command.iHangupUs) + "\n";
    }
    for (const TChunk& chunk : aPlan.iUnasked) {
        script += "* " + std::to_string(chunk.iOffsetUs) + " " + Hex(chunk.iBytes) + "\n";
    }
    return script;
}

std::vector<std::string> SensorArgs(const TPlan& aPlan, const std::string& aScriptPath) {
    std::vector<std::string> args = {"--sequential", "--script=" + aScriptPath};
    if (aPlan.iLatencyMs > 0) args.push_back("--latency=" + std::to_string(aPlan.iLatencyMs));
    return args;
}

namespace {

int SelectedCount(const TPlan& aPlan) {
    int count = 0;
    for (bool selected : aPlan.iRun.iSelected) count += selected ? 1 : 0;
    return count;
}

}  // namespace

double BoundSeconds(const TPlan& aPlan) {
    // Listening after the last reply for about as long as the sensor takes
    // to answer, and 2.5 s after a failed exchange, when the latencies the
    // tool saw may be a stray line's.
    double answers = 0.0;
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        if (!aPlan.iRun.iSelected[quantity]) continue;
        const TCommandPlan& command = aPlan.iCommands[quantity];
        std::string bytes;
        const std::vector<double> wire = WireTimes(command.iChunks, bytes);
        if (!wire.empty()) answers = std::max(answers, wire.back());
    }
    double bound = std::max(2.6, answers / 1e6 + aPlan.iLatencyMs / 1000.0 + 0.1);
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        if (!aPlan.iRun.iSelected[quantity]) continue;
        const TCommandPlan& command = aPlan.iCommands[quantity];
        bound += command.iMaySettle ? 2.0 : 1.0;
        if (command.iHangupUs >= 0) return bound;
        // A run of one quantity asks it again, unprinted, to measure how
        // long the sensor takes.
        if (SelectedCount(aPlan) == 1) bound += command.iMaySettle ? 2.0 : 1.0;
    }
    return bound;
}

std::string Describe(const TPlan& aPlan) {
    std::string text = std::string("  ") + SensorKindName(aPlan.iKind) +
                       (aPlan.iVariant.empty() ? "" : " (" + aPlan.iVariant + ")") +
                       (aPlan.iUneven ? ", each command in its own time" : "") + ", adapter latency " +
                       std::to_string(aPlan.iLatencyMs) + " ms, " +
                       (aPlan.iExact ? "every outcome fixed" : "any value may be missing") + "\n";
    if (aPlan.iFollows) text += "  the second run on this sensor, right after the first\n";
    if (aPlan.iLinesFirst) text += std::string("  ") + KLinesFirstName + ": wrong values counted apart\n";
    for (int quantity = 0; quantity < KQuantityCount; ++quantity) {
        const TCommandPlan& command = aPlan.iCommands[quantity];
        text += std::string("  ") + Pools(quantity).iCommand + (aPlan.iRun.iSelected[quantity] ? " " : " (not asked) ") +
                command.iHow;
        if (!command.iReply.empty()) text += ", reply \"" + Visible(command.iReply) + "\"";
        text += ": want ";
        if (command.iValueAllowed) text += "\"" + Visible(command.iValue) + "\"";
        if (command.iValueAllowed && command.iMissingAllowed) text += " or ";
        if (command.iMissingAllowed) text += "missing";
        text += "\n";
        for (const TChunk& chunk : command.iChunks) {
            text += "    at " + Seconds(chunk.iOffsetUs) + " \"" + Visible(chunk.iBytes) + "\"\n";
        }
        if (command.iHangupUs >= 0) text += "    hang-up at " + Seconds(command.iHangupUs) + "\n";
    }
    for (const TChunk& chunk : aPlan.iUnasked) {
        text += "  unasked at " + Seconds(chunk.iOffsetUs) + " after the first command \"" + Visible(chunk.iBytes) +
                "\"\n";
    }
    return text;
}
