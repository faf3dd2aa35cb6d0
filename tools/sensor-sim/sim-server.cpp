#include "sim-server.h"

#include "hex.h"
#include "line-settings.h"
#include "transmitter.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t gStopRequested = 0;

// A command line is two letters; anything far longer is noise to skip.
constexpr std::size_t KMaxLine = 256;

class CSensor {
public:
    CSensor(const SimOptions& aOptions, const TSimScript& aScript, const ServerFiles& aFiles)
        : iOptions(aOptions), iScript(aScript), iFiles(aFiles), iLine(std::chrono::microseconds(aOptions.iLatencyUs)) {}

    ServeEnd Run(const sigset_t& aWaitMask);

private:
    // False when a hang-up fault fired.
    bool Feed(const char* aBytes, std::size_t aCount, SimClock::time_point aNow);
    bool HandleLine(SimClock::time_point aArrival);
    void PlayScript(const TCommandScript& aScript, SimClock::time_point aArrival);
    void CommitUnsolicited(SimClock::time_point aNow);
    SimClock::time_point NextUnsolicited() const;
    SimClock::time_point Taken(SimClock::time_point aArrival) const;
    std::chrono::nanoseconds Frame() const;
    void Log(const char* aDirection, const char* aBytes, std::size_t aCount, SimClock::time_point aNow);
    void DrainInput();
    void WriteReports();
    void QueueStream(SimClock::time_point aNow);

    const SimOptions& iOptions;
    const TSimScript& iScript;
    ServerFiles iFiles;
    CTransmitter iLine;
    SimClock::time_point iReceiveFree{};  // when the last byte received was complete
    SimClock::time_point iBusyUntil{};    // sequential: when the last reply is out
    std::string iCommandLine;
    bool iLineTooLong = false;
    bool iHangupArmed = false;
    std::vector<SimCommand> iReportsDue;  // taken once the reply is out of the way
    SimClock::time_point iNextStream = SimClock::time_point::max();
    bool iStarted = false;                // a command has arrived: the unasked lines' clock runs
    SimClock::time_point iOrigin{};
    std::size_t iUnsolicitedDone = 0;
    SimClock::time_point iHangupAt = SimClock::time_point::max();
};

// Streamed lines take the line like replies do: neither cuts into the other.
void CSensor::QueueStream(SimClock::time_point aNow) {
    while (iNextStream <= aNow) {
        iLine.Add(iOptions.iStreamBytes, iNextStream);
        iNextStream += std::chrono::microseconds(iOptions.iStreamUs);
    }
}

// Firmware that answers one command at a time reads the next one from its
// input only once what it sends before it is out.
SimClock::time_point CSensor::Taken(SimClock::time_point aArrival) const {
    return iOptions.iSequential ? std::max(aArrival, iBusyUntil) : aArrival;
}

SimClock::time_point CSensor::NextUnsolicited() const {
    if (!iStarted || iUnsolicitedDone >= iScript.iUnsolicited.size()) return SimClock::time_point::max();
    return Taken(iOrigin + std::chrono::microseconds(iScript.iUnsolicited[iUnsolicitedDone].iOffsetUs));
}

// A line sent unasked goes out when it is due, or, from a sequential sensor,
// once the answer in progress is out; a command that arrives meanwhile waits
// for it in turn.
void CSensor::CommitUnsolicited(SimClock::time_point aNow) {
    for (;;) {
        const SimClock::time_point start = NextUnsolicited();
        if (start > aNow) return;
        const std::string& bytes = iScript.iUnsolicited[iUnsolicitedDone++].iBytes;
        iLine.Add(bytes, start);
        iBusyUntil = std::max(iBusyUntil, start + Frame() * static_cast<long>(bytes.size()));
    }
}

void CSensor::PlayScript(const TCommandScript& aScript, SimClock::time_point aArrival) {
    const SimClock::time_point taken = Taken(aArrival);
    const std::chrono::nanoseconds frame = Frame();
    SimClock::time_point lineFree = taken;
    for (const TTimedChunk& chunk : aScript.iChunks) {
        const SimClock::time_point due = taken + std::chrono::microseconds(chunk.iOffsetUs);
        iLine.Add(chunk.iBytes, due);
        lineFree = std::max(lineFree, due) + frame * static_cast<long>(chunk.iBytes.size());
    }
    iBusyUntil = std::max(iBusyUntil, lineFree);
    if (aScript.iHangupUs >= 0) {
        iHangupAt = std::min(iHangupAt, taken + std::chrono::microseconds(aScript.iHangupUs));
    }
}

void CSensor::WriteReports() {
    for (SimCommand command : iReportsDue) {
        iFiles.iReport->Post(std::string(CommandText(command)) + ' ' + DescribeLine(iFiles.iSlave) + '\n');
    }
    iReportsDue.clear();
}

// Times are the monotonic clock's, so that other programs' timings line up.
void CSensor::Log(const char* aDirection, const char* aBytes, std::size_t aCount, SimClock::time_point aNow) {
    if (!iFiles.iLog->IsOpen()) return;
    long long micros = std::chrono::duration_cast<std::chrono::microseconds>(aNow.time_since_epoch()).count();
    std::string line = std::to_string(micros) + ' ' + aDirection;
    const std::string hex = Hex(std::string(aBytes, aCount));
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        line += ' ';
        line.append(hex, i, 2);
    }
    line += '\n';
    iFiles.iLog->Post(std::move(line));
}

std::chrono::nanoseconds CSensor::Frame() const {
    return iOptions.iPacing ? FrameTime(iFiles.iSlave) : std::chrono::nanoseconds(0);
}

bool CSensor::HandleLine(SimClock::time_point aArrival) {
    SimCommand command = SimCommand::Temperature;
    if (!CommandFromText(iCommandLine, command)) return true;
    if (iFiles.iReport->IsOpen()) iReportsDue.push_back(command);
    if (!iStarted) {
        iStarted = true;
        iOrigin = aArrival;
    }
    CommitUnsolicited(aArrival);
    const TCommandScript& script = iScript.iCommands[static_cast<int>(command)];
    if (script.iScripted) {
        PlayScript(script, aArrival);
        return true;
    }
    const CommandBehaviour& behaviour = iOptions.iCommands[static_cast<int>(command)];
    if (behaviour.iHangup) return false;
    if (behaviour.iSilent) return true;
    const SimClock::time_point taken = Taken(aArrival);
    const SimClock::time_point due = taken + std::chrono::microseconds(behaviour.iDelayUs);
    const std::string& reply = behaviour.iReply;
    const std::chrono::nanoseconds frame = Frame();
    SimClock::time_point out = due + frame * static_cast<long>(reply.size());
    if (behaviour.iSplit && behaviour.iSplitBytes < reply.size()) {
        // The rest follows the pause after the first part has gone out.
        const std::chrono::nanoseconds first = frame * static_cast<long>(behaviour.iSplitBytes);
        const std::chrono::microseconds pause(behaviour.iSplitUs);
        iLine.Add(reply.substr(0, behaviour.iSplitBytes), due);
        iLine.Add(reply.substr(behaviour.iSplitBytes), due + first + pause);
        out += pause;
    } else {
        iLine.Add(reply, due);
    }
    iBusyUntil = out;
    if (behaviour.iHangupAfter) iHangupArmed = true;
    return true;
}

// What the terminal hands over at once took its time on the line: each byte
// is complete one frame after the one before it.
bool CSensor::Feed(const char* aBytes, std::size_t aCount, SimClock::time_point aNow) {
    const std::chrono::nanoseconds frame = Frame();
    for (std::size_t i = 0; i < aCount; ++i) {
        // The other side has moved on past the armed reply.
        if (iHangupArmed) return false;
        iReceiveFree = std::max(iReceiveFree, aNow) + frame;
        char byte = aBytes[i];
        if (byte == '\n') {
            bool keepGoing = iLineTooLong || iCommandLine.empty() || HandleLine(iReceiveFree);
            iCommandLine.clear();
            iLineTooLong = false;
            if (!keepGoing) return false;
        } else if (iCommandLine.size() < KMaxLine) {
            iCommandLine.push_back(byte);
        } else {
            iLineTooLong = true;
        }
    }
    return true;
}

// Whatever came in before the stop still goes into the log.
void CSensor::DrainInput() {
    char buffer[4096];
    for (;;) {
        ssize_t count = read(iFiles.iMaster, buffer, sizeof buffer);
        if (count <= 0) break;
        Log("rx", buffer, static_cast<std::size_t>(count), SimClock::now());
    }
}

ServeEnd CSensor::Run(const sigset_t& aWaitMask) {
    char buffer[4096];
    const CTransmitter::TSentObserver logSent = [this](const char* aBytes, std::size_t aCount) {
        Log("tx", aBytes, aCount, SimClock::now());
    };
    if (!iOptions.iStreamBytes.empty()) iNextStream = SimClock::now() + std::chrono::microseconds(iOptions.iStreamUs);
    for (;;) {
        bool blocked = false;
        const std::chrono::nanoseconds frame = Frame();
        const SimClock::time_point now = SimClock::now();
        QueueStream(now);
        CommitUnsolicited(now);
        if (!iLine.Pump(iFiles.iMaster, now, frame, blocked, logSent)) {
            std::fprintf(stderr, "sensor-sim: write to the terminal failed\n");
            return ServeEnd::Failed;
        }
        WriteReports();
        // What an adapter still holds is lost with the line, as when it is pulled.
        if (now >= iHangupAt) return ServeEnd::HangUp;
        pollfd entry = {iFiles.iMaster, POLLIN, 0};
        timespec wait {};
        timespec* waitPointer = nullptr;
        SimClock::time_point next = std::min({NextUnsolicited(), iHangupAt, iNextStream});
        if (blocked) {
            entry.events = static_cast<short>(entry.events | POLLOUT);
        } else {
            next = std::min(next, iLine.NextEvent(frame));
        }
        if (next != SimClock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - SimClock::now()).count();
            if (left < 0) left = 0;
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
            waitPointer = &wait;
        }
        int ready = ppoll(&entry, 1, waitPointer, &aWaitMask);
        if (gStopRequested != 0) {
            WriteReports();
            DrainInput();
            return ServeEnd::Stopped;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::perror("sensor-sim: poll");
            return ServeEnd::Failed;
        }
        if ((entry.revents & POLLIN) != 0) {
            for (;;) {
                ssize_t count = read(iFiles.iMaster, buffer, sizeof buffer);
                // Only a terminal served with --terminal ends: our own far end never closes.
                if (count == 0 || (count < 0 && errno == EIO)) {
                    WriteReports();
                    return ServeEnd::HangUp;
                }
                if (count < 0) break;
                const SimClock::time_point arrived = SimClock::now();
                Log("rx", buffer, static_cast<std::size_t>(count), arrived);
                if (!Feed(buffer, static_cast<std::size_t>(count), arrived)) {
                    WriteReports();
                    return ServeEnd::HangUp;
                }
            }
        } else if ((entry.revents & (POLLHUP | POLLERR)) != 0) {
            // Only while no descriptor of the far end is open, which our own
            // prevents; do not spin should it happen anyway.
            timespec pause = {0, 10000000};
            nanosleep(&pause, nullptr);
        }
    }
}

}  // namespace

void RequestStop(int aSignal) {
    (void)aSignal;
    gStopRequested = 1;
}

ServeEnd Serve(const SimOptions& aOptions, const TSimScript& aScript, const ServerFiles& aFiles,
               const sigset_t& aWaitMask) {
    CSensor sensor(aOptions, aScript, aFiles);
    return sensor.Run(aWaitMask);
}
