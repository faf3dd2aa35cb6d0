#include "exchange/query.h"

#include <cstring>
#include <limits>

#include "cli/console.h"
#include "cli/settings.h"

namespace {

// Indexed by TQuantity, the name's command last.
const char KCommands[][KCommandSize] = {"GT\n", "GH\n", "GP\n", "GN\n"};
const int KNameCommand = 3;
const int KCommandLength = static_cast<int>(KCommandSize) - 1;
const int KReplyMax = static_cast<int>(KReplySize) - 1;

// Whether an exchange of this run failed: a sensor that missed a command,
// answered it late or with something else may be a line out of step.
bool gDoubt = false;

// The exchange that only measures the sensor's turnaround prints nothing of
// its own: no quantity of the user's is behind it.
bool gQuiet = false;

// A command that could not be written owes no reply, and casts no doubt.
void Fail(const char* aMessage, bool aDoubt = true) {
    if (aDoubt) gDoubt = true;
    if (gVerbose && !gQuiet) OutFormat("ERROR: %s\n", aMessage);
}

const std::uint8_t* Bytes(const char* aText) { return reinterpret_cast<const std::uint8_t*>(aText); }

// How long after its command a reply may still be completed. Sensors that
// measure when asked and radio or network bridges take hundreds of
// milliseconds; what a script would wait for a line, a second, serves.
const DWORD KReplyWaitMs = 1000;
const LONGLONG KMicrosPerMs = 1000;

// Microseconds on the platform's monotonic counter; -1 without one.
LONGLONG NowUs() {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    // Counters tick at most at a few GHz; the bound keeps the sums in range.
    const LONGLONG maxFrequency = 1000000000000LL;
    const LONGLONG micros = 1000000;
    if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
        frequency.QuadPart > maxFrequency || now.QuadPart < 0) {
        return -1;
    }
    const LONGLONG seconds = now.QuadPart / frequency.QuadPart;
    if (seconds > std::numeric_limits<LONGLONG>::max() / micros - 1) return -1;
    return seconds * micros + now.QuadPart % frequency.QuadPart * micros / frequency.QuadPart;
}

// A moment on the counter. Without a counter the deadline has always
// passed, and an exchange is the single read it was.
struct TDeadline {
    LONGLONG iAtUs;
    bool iValid;
};

TDeadline DeadlineInUs(LONGLONG aMicros) {
    const LONGLONG now = NowUs();
    if (now < 0 || now > std::numeric_limits<LONGLONG>::max() - aMicros) return TDeadline{0, false};
    return TDeadline{now + aMicros, true};
}

bool Passed(const TDeadline& aDeadline) {
    const LONGLONG now = NowUs();
    return !aDeadline.iValid || now < 0 || now >= aDeadline.iAtUs;
}

// What the next read may wait, in whole milliseconds up to the deadline;
// the millisecond of a single read without a counter.
DWORD WaitLeft(const TDeadline& aDeadline) {
    const LONGLONG now = NowUs();
    if (!aDeadline.iValid || now < 0) return 1;
    if (now >= aDeadline.iAtUs) return 0;
    const LONGLONG millis = (aDeadline.iAtUs - now + KMicrosPerMs - 1) / KMicrosPerMs;
    return millis < static_cast<LONGLONG>(KReplyWaitMs) ? static_cast<DWORD>(millis) : KReplyWaitMs;
}

bool HasLineEnd(const std::uint8_t* aBytes, int aCount) {
    return aCount > 0 && std::memchr(aBytes, '\n', static_cast<std::size_t>(aCount)) != nullptr;
}

// Anything but blanks, tabs and line ends.
bool HasText(const std::uint8_t* aBytes, int aCount) {
    for (int i = 0; i < aCount; ++i) {
        if (aBytes[i] != ' ' && aBytes[i] != '\t' && aBytes[i] != '\r' && aBytes[i] != '\n') return true;
    }
    return false;
}

// The run so far: the exchanges begun, whether the last one read its reply
// and whether any did, the longest time from a command to its reply's line
// feed (-1 before the first), the last exchange's own when it was answered,
// the longest sum of two consecutive answered exchanges' (the turnaround a
// stray line splits between them), whether a line came that no command
// asked for, and whether a read failed after a reply, which cuts the count
// of lines short.
int gExchanges = 0;
char gLastCommand[KCommandSize] = {};
bool gLastAnswered = false;
bool gLastLineEnded = false;
bool gAnswered = false;
LONGLONG gLatencyUs = -1;
LONGLONG gPreviousUs = -1;
LONGLONG gTurnaroundUs = -1;
bool gStrayLine = false;
bool gCut = false;

// A reply read to its end: how long it took since its command was sent.
void NoteLatency(LONGLONG aSentUs) {
    const LONGLONG now = NowUs();
    if (aSentUs < 0 || now < aSentUs) {
        gPreviousUs = -1;
        return;
    }
    const LONGLONG latency = now - aSentUs;
    if (latency > gLatencyUs) gLatencyUs = latency;
    if (gPreviousUs >= 0 && gPreviousUs + latency > gTurnaroundUs) gTurnaroundUs = gPreviousUs + latency;
    gPreviousUs = latency;
}

void NoteText(const std::uint8_t* aBytes, int aCount) {
    if (HasText(aBytes, aCount)) gStrayLine = true;
}

// A line that would have shown a reply displaced may have been lost with
// the failed read, or never sent by a device that is gone (a port that no
// longer takes a command; Windows reads such a port as silence): the
// replies read before it are then unproven.
void NoteTransferFailure() {
    if (gAnswered) gCut = true;
}

// Reads what has come since the reply before, until nothing is there: the
// bytes a purge would discard, judged instead, so that nothing arrives
// unseen between the look and the discarding. After a reply has been read
// to its line feed, nothing but white space is due there. Bytes that never
// pause cannot be told from replies.
const int KLookReads = 64;

void LookInsteadOfPurge() {
    std::uint8_t scrap[KReplySize];
    for (int reads = 0; reads < KLookReads; ++reads) {
        const int got = gSerial.ReadWithin(scrap, KReplyMax, 0);
        if (got < 0) {
            NoteTransferFailure();
            return;
        }
        if (got == 0) return;
        NoteText(scrap, got);
    }
    gStrayLine = true;
}

// What followed a reply that ended short of its line feed.
enum TRest {
    ERestBlank,   // nothing, or white space up to the line feed: the reply was whole
    ERestText,    // more of the reply: what was read of it is cut
    ERestFailed,  // the port failed: there is no telling
};

// Reads on to the line feed of a reply that ended short of it, for as long
// as a reply may take, and tells what came before that line feed. What is
// read is dropped: the protocol has no framing, and the tail of one reply
// must never become the next quantity's. Text after that line feed is a
// line more.
TRest SettleRest() {
    const TDeadline deadline = DeadlineInUs(KReplyWaitMs * KMicrosPerMs);
    std::uint8_t scrap[KReplySize];
    TRest rest = ERestBlank;
    for (;;) {
        const int got = gSerial.ReadWithin(scrap, KReplyMax, WaitLeft(deadline));
        if (got < 0) {
            NoteTransferFailure();
            return ERestFailed;
        }
        for (int i = 0; i < got; ++i) {
            if (scrap[i] == '\n') {
                NoteText(scrap + i + 1, got - i - 1);
                return rest;
            }
            if (scrap[i] != ' ' && scrap[i] != '\t' && scrap[i] != '\r') rest = ERestText;
        }
        if (Passed(deadline)) return rest;
    }
}

// How long to listen after the last reply. A displaced reply comes one full
// turnaround after the command it answers; a stray line splits that
// turnaround between two exchanges, so the longest sum of two consecutive
// latencies covers it (for a well-behaved sensor, twice its latency). The
// longest single latency is added, less the millisecond of quiet that ends
// every read and up to a tenth of a second, for an adapter's latency timer
// that varies from one packet to the next, and 2 ms for the scheduler. A
// reply has a second: the turnaround counts up to that. After a failed
// exchange the latencies seen tell nothing: the reply that failed may have
// been a stray line, or a reply later than its second, which the next
// exchange took in time; the sensor's true turnaround may then be anything
// up to well past a second, and the line it still owes comes that late.
const DWORD KDoubtListenMs = 2500;

LONGLONG ListenUs() {
    if (gDoubt) return KDoubtListenMs * KMicrosPerMs;
    const LONGLONG most = KReplyWaitMs * KMicrosPerMs;
    LONGLONG turnaround = gTurnaroundUs >= 0 ? gTurnaroundUs : 2 * gLatencyUs;
    if (turnaround > most) turnaround = most;
    LONGLONG margin = gLatencyUs - KMicrosPerMs;
    if (margin < 0) margin = 0;
    if (margin > 100 * KMicrosPerMs) margin = 100 * KMicrosPerMs;
    return turnaround + margin + 2 * KMicrosPerMs;
}

}  // namespace

const char KStrayLineMessage[] = "More lines than commands.";
const char KCutLinesMessage[] = "Transfer failed; lines not counted.";

bool gReplyOverlong = false;

void BeginQueries() {
    gExchanges = 0;
    std::memset(gLastCommand, 0, sizeof gLastCommand);
    gLastAnswered = false;
    gLastLineEnded = false;
    gAnswered = false;
    gLatencyUs = -1;
    gPreviousUs = -1;
    gTurnaroundUs = -1;
    gStrayLine = false;
    gCut = false;
    gDoubt = false;
}

namespace {

// A run of one exchange has no later one to measure the sensor's
// turnaround: the same command again, its reply unprinted, gives it one.
// Its failures count as any exchange's: a read that fails cuts the count,
// and no reply casts doubt. A sensor that ends its replies without a line
// feed has no lines to count, and is asked once, as it always was.
void MeasureTurnaround() {
    char command[KCommandSize];
    std::memcpy(command, gLastCommand, sizeof command);
    char scrap[KReplySize];
    gQuiet = true;
    QuerySensor(command, scrap);
    gQuiet = false;
}

}  // namespace

bool EndQueries() {
    if (!gSerial.IsOpened()) return gStrayLine || gCut;
    if (gExchanges == 1 && gLastAnswered && gLastLineEnded && !gDoubt && !gStrayLine && !gCut) {
        MeasureTurnaround();
    }
    if (gStrayLine || gCut || gLatencyUs < 0) return gStrayLine || gCut;
    const TDeadline deadline = DeadlineInUs(ListenUs());
    std::uint8_t scrap[KReplySize];
    for (;;) {
        const int got = gSerial.ReadWithin(scrap, KReplyMax, WaitLeft(deadline));
        if (got < 0) {
            NoteTransferFailure();
            break;
        }
        NoteText(scrap, got);
        if (gStrayLine || Passed(deadline)) break;
    }
    return gStrayLine || gCut;
}

const char* UnprovenMessage() { return gStrayLine ? KStrayLineMessage : KCutLinesMessage; }

namespace {

int Exchange(const char (&aCommand)[KCommandSize], char (&aReply)[KReplySize]) {
    gReplyOverlong = false;
    gLastLineEnded = false;
    // The line feed ends whatever partial line the sensor holds (noise, a
    // command cut by an earlier run), so that the command stands alone.
    gSerial.Write(Bytes("\n"), 1);
    // Once a reply has been read to its end, nothing but white space is due
    // until the next command, and what came is read and judged. Before the
    // run's first command the input holds what came before the run (noise, a
    // reply an earlier run gave up on), and after a failed exchange its own
    // late reply: those are purged.
    if (gLastAnswered) {
        LookInsteadOfPurge();
    } else {
        gSerial.Flush();  // nothing received before the command is part of its reply
    }
    if (gSerial.Write(Bytes(aCommand), KCommandLength) < 0) {
        NoteTransferFailure();
        Fail(MessageText(gSerial.iLastError), false);
        return -1;
    }
    const LONGLONG sent = NowUs();
    const TDeadline deadline = DeadlineInUs(KReplyWaitMs * KMicrosPerMs);
    // A prompt sensor answers within the millisecond, and the first read
    // then takes its whole reply, with what follows its line feed.
    Sleep(1);
    std::memset(aReply, 0, sizeof aReply);
    std::uint8_t* const buffer = reinterpret_cast<std::uint8_t*>(aReply);
    int count = 0;
    // A reply ends at its line feed. A real line delivers it in pieces, a USB
    // adapter holds it for its latency timer and a sensor may measure first,
    // so one read of a millisecond is not the whole reply. Reads of its rest
    // return as soon as bytes arrive.
    for (bool first = true;; first = false) {
        const int got = first ? gSerial.Read(buffer, KReplyMax)
                              : gSerial.ReadWithin(buffer + count, KReplyMax - count, WaitLeft(deadline));
        if (got < 0) {
            NoteTransferFailure();
            // Bytes without their line end are no reply to print.
            Fail(count > 0 ? "Incomplete reply." : MessageText(gSerial.iLastError));
            return -1;
        }
        const bool lineEnd = HasLineEnd(buffer + count, got);
        count += got;
        if (lineEnd || count >= KReplyMax || Passed(deadline)) break;
    }
    if (count == 0) {
        Fail("No response.");
        return -1;
    }
    if (const void* lineEnd = std::memchr(buffer, '\n', static_cast<std::size_t>(count))) {
        NoteLatency(sent);
        gLastLineEnded = true;
        // The reply ends at its line feed. Text after it in the same read is
        // a line more; cut off, it cannot print as part of a name.
        const int end = static_cast<int>(static_cast<const std::uint8_t*>(lineEnd) - buffer) + 1;
        NoteText(buffer + end, count - end);
        std::memset(buffer + end, 0, static_cast<std::size_t>(count - end));
        count = end;
    } else {
        // Settled before anything of it is printed. A sensor that never ends
        // its replies with a line feed sends nothing more, and is read as
        // it always was.
        const TRest rest = SettleRest();
        if (rest == ERestFailed || (rest == ERestText && count < KReplyMax)) {
            Fail("Incomplete reply.");
            return -1;
        }
        gReplyOverlong = rest == ERestText;
        NoteLatency(sent);
    }
    aReply[count] = '\0';
    return count;
}

}  // namespace

int QuerySensor(const char (&aCommand)[KCommandSize], char (&aReply)[KReplySize]) {
    if (gExchanges < std::numeric_limits<int>::max()) ++gExchanges;
    std::memcpy(gLastCommand, aCommand, sizeof gLastCommand);
    const int count = Exchange(aCommand, aReply);
    gLastAnswered = count >= 0;
    if (gLastAnswered) {
        gAnswered = true;
    } else {
        gPreviousUs = -1;
    }
    return count;
}

float QueryReading(TQuantity aQuantity) {
    char reply[KReplySize];
    int length = QuerySensor(KCommands[aQuantity], reply);
    if (length < 0) return KMissingReading;
    if (gReplyOverlong) {
        Fail("Incomplete reply.");
        return KMissingReading;
    }
    if (aQuantity == ETemperature) RepairSign(reply, length);
    const float reading = ConvertReading(reply, length);
    if (IsMissing(reading)) Fail("Not a number.");
    return reading;
}

bool QueryName(char (&aName)[KNameSize]) {
    std::memset(aName, 0, sizeof aName);
    std::strncpy(aName, KMissingName, sizeof aName - 1);
    char reply[KReplySize];
    const int length = QuerySensor(KCommands[KNameCommand], reply);
    if (length < 0) return false;
    // An overlong name goes on beyond these bytes: its first characters are
    // known, and none of them is a trailing blank.
    if (TakeName(aName, reply, length, gReplyOverlong)) return true;
    Fail("Not a name.");
    return false;
}
