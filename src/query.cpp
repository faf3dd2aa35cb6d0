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

void Fail(const char* aMessage) {
    if (gVerbose) OutFormat("ERROR: %s\n", aMessage);
}

const std::uint8_t* Bytes(const char* aText) { return reinterpret_cast<const std::uint8_t*>(aText); }

// How long after its command a reply may still be completed. Sensors that
// measure when asked and radio or network bridges take hundreds of
// milliseconds; what a script would wait for a line, a second, serves.
const DWORD KReplyWaitMs = 1000;

// A moment on the platform's monotonic counter. Without a counter the
// deadline has always passed, and an exchange is the single read it was.
struct TDeadline {
    LONGLONG iAt;
    bool iValid;
};

TDeadline DeadlineIn(DWORD aMilliseconds) {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    // Counters tick at most at a few GHz; the bound keeps the sums in range.
    const LONGLONG maxFrequency = 1000000000000LL;
    if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
        frequency.QuadPart > maxFrequency) {
        return TDeadline{0, false};
    }
    const LONGLONG span = frequency.QuadPart * static_cast<LONGLONG>(aMilliseconds) / 1000;
    if (now.QuadPart > std::numeric_limits<LONGLONG>::max() - span) return TDeadline{0, false};
    return TDeadline{now.QuadPart + span, true};
}

bool Passed(const TDeadline& aDeadline) {
    LARGE_INTEGER now;
    return !aDeadline.iValid || !QueryPerformanceCounter(&now) || now.QuadPart >= aDeadline.iAt;
}

bool HasLineEnd(const std::uint8_t* aBytes, int aCount) {
    return aCount > 0 && std::memchr(aBytes, '\n', static_cast<std::size_t>(aCount)) != nullptr;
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
// must never become the next quantity's.
TRest SettleRest() {
    const TDeadline deadline = DeadlineIn(KReplyWaitMs);
    std::uint8_t scrap[KReplySize];
    TRest rest = ERestBlank;
    for (;;) {
        const int got = gSerial.Read(scrap, KReplyMax);
        if (got < 0) return ERestFailed;
        for (int i = 0; i < got; ++i) {
            if (scrap[i] == '\n') return rest;
            if (scrap[i] != ' ' && scrap[i] != '\t' && scrap[i] != '\r') rest = ERestText;
        }
        if (Passed(deadline)) return rest;
    }
}

}  // namespace

bool gReplyOverlong = false;

int QuerySensor(const char (&aCommand)[KCommandSize], char (&aReply)[KReplySize]) {
    gReplyOverlong = false;
    // The line feed ends whatever partial line the sensor holds (noise, a
    // command cut by an earlier run), so that the command stands alone.
    gSerial.Write(Bytes("\n"), 1);
    gSerial.Flush();  // nothing received before the command is part of its reply
    if (gSerial.Write(Bytes(aCommand), KCommandLength) < 0) {
        Fail(MessageText(gSerial.iLastError));
        return -1;
    }
    const TDeadline deadline = DeadlineIn(KReplyWaitMs);
    // A prompt sensor answers within the millisecond, and the first read
    // then takes its whole reply.
    Sleep(1);
    std::memset(aReply, 0, sizeof aReply);
    std::uint8_t* const buffer = reinterpret_cast<std::uint8_t*>(aReply);
    int count = 0;
    // A reply ends at its line feed. A real line delivers it in pieces, a USB
    // adapter holds it for its latency timer and a sensor may measure first,
    // so one read of a millisecond is not the whole reply.
    for (;;) {
        const int got = gSerial.Read(buffer + count, KReplyMax - count);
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
        // The reply ends at its line feed. What came with it belongs to
        // another line (a sensor that sends "OK" after its value): as part of
        // a name it would print as a line of its own.
        const int end = static_cast<int>(static_cast<const std::uint8_t*>(lineEnd) - buffer) + 1;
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
    }
    aReply[count] = '\0';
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
