#include "query.h"

#include <cstring>
#include <limits>

#include "console.h"
#include "settings.h"

namespace {

// Indexed by TQuantity, the name's command last.
const char KCommands[][KCommandSize] = {"GT\n", "GH\n", "GP\n", "GN\n"};
const int KNameCommand = 3;
const int KCommandLength = static_cast<int>(KCommandSize) - 1;
const int KReplyMax = static_cast<int>(KReplySize) - 1;

// Whether an exchange of this run failed: a sensor that missed a command,
// answered it late or with something else may be a line out of step.
bool gDoubt = false;

// A command that could not be written owes no reply, and casts no doubt.
void Fail(const char* aMessage, bool aDoubt = true) {
    if (aDoubt) gDoubt = true;
    if (gVerbose) OutFormat("ERROR: %s\n", aMessage);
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

// The run so far: whether the last exchange read its reply, the longest
// time from a command to its reply's line feed (-1 before the first), and
// whether a line came that no command asked for.
bool gLastAnswered = false;
LONGLONG gLatencyUs = -1;
bool gStrayLine = false;

// A reply read to its end: how long it took since its command was sent.
void NoteLatency(LONGLONG aSentUs) {
    const LONGLONG now = NowUs();
    if (aSentUs >= 0 && now >= aSentUs && now - aSentUs > gLatencyUs) gLatencyUs = now - aSentUs;
}

void NoteText(const std::uint8_t* aBytes, int aCount) {
    if (HasText(aBytes, aCount)) gStrayLine = true;
}

// Reads, without waiting, what the purge before a command would discard.
// After a reply has been read to its line feed, nothing but white space is
// due there. A stream of bytes is looked at as far as a few buffers.
void LookBeforePurge() {
    std::uint8_t scrap[KReplySize];
    for (int reads = 0; reads < 32; ++reads) {
        const int got = gSerial.ReadWithin(scrap, KReplyMax, 0);
        if (got <= 0) return;
        NoteText(scrap, got);
    }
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
        if (got < 0) return ERestFailed;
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

// How long to listen after the last reply: the longest the sensor took in
// this run, and as much again up to a tenth of a second, plus 2 ms for the
// scheduler; a second at most. A sequential sensor delivers a displaced
// reply after its own latency, and an adapter's latency timer varies from
// one packet to the next. After a failed exchange the latencies seen tell
// nothing: the reply that failed may have been a stray line, or a reply
// later than its second, which the next exchange took in time; the sensor's
// true turnaround may then be anything up to well past a second, and the
// line it still owes comes that late.
const DWORD KDoubtListenMs = 2500;

LONGLONG ListenUs() {
    const LONGLONG margin = gLatencyUs < 100 * KMicrosPerMs ? gLatencyUs : 100 * KMicrosPerMs;
    const LONGLONG listen = gLatencyUs + margin + 2 * KMicrosPerMs;
    const LONGLONG most = KReplyWaitMs * KMicrosPerMs;
    if (gDoubt) return KDoubtListenMs * KMicrosPerMs;
    return listen < most ? listen : most;
}

}  // namespace

const char KStrayLineMessage[] = "More lines than commands.";

bool gReplyOverlong = false;

void BeginQueries() {
    gLastAnswered = false;
    gLatencyUs = -1;
    gStrayLine = false;
    gDoubt = false;
}

bool EndQueries() {
    if (gStrayLine || gLatencyUs < 0 || !gSerial.IsOpened()) return gStrayLine;
    const TDeadline deadline = DeadlineInUs(ListenUs());
    std::uint8_t scrap[KReplySize];
    for (;;) {
        const int got = gSerial.ReadWithin(scrap, KReplyMax, WaitLeft(deadline));
        if (got < 0) break;
        NoteText(scrap, got);
        if (gStrayLine || Passed(deadline)) break;
    }
    return gStrayLine;
}

namespace {

int Exchange(const char (&aCommand)[KCommandSize], char (&aReply)[KReplySize]) {
    gReplyOverlong = false;
    // The line feed ends whatever partial line the sensor holds (noise, a
    // command cut by an earlier run), so that the command stands alone.
    gSerial.Write(Bytes("\n"), 1);
    // Once a reply has been read to its end, nothing but white space is due
    // until the next command. Before the run's first command the input holds
    // what came before the run (noise, a reply an earlier run gave up on),
    // and after a failed exchange its own late reply.
    if (gLastAnswered) LookBeforePurge();
    gSerial.Flush();  // nothing received before the command is part of its reply
    if (gSerial.Write(Bytes(aCommand), KCommandLength) < 0) {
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
    const int count = Exchange(aCommand, aReply);
    gLastAnswered = count >= 0;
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
