/*
 * Reads each device in a forked child of its own, all at once, and collects their results through
 * one pipe per child. Each child takes an exclusive flock on the device's lock file, waiting up to
 * ten seconds and never past the reading's end. It then reads the sensor through ReadSelection,
 * sends fixed-size TRecord structs up its pipe and leaves with _exit. The parent polls every pipe
 * until each child has sent its result or closed, or until the end time. It then kills the
 * children still running and reaps them all.
 */
#include "mqtt/devices.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/frontend.h"
#include "exchange/results.h"
#include "mqtt/names.h"
#include "cli/settings.h"

namespace {

// What a reader sends its parent: first, once the lock is taken after a
// wait, a record of that; then the result. Both fit in one atomic write.
struct TRecord {
    int iKind;  // 1: the lock was taken; 2: the result
    TReadOutcome iOutcome;
    double iWaited;
    bool iPortOpen;
    bool iExists;
    bool iObtained[3];
    float iReadings[3];
    bool iNameObtained;
    char iName[KNameSize];
    char iOpenError[160];
    char iCause[1024];  // why the port did not open, when known
};
// A pipe write smaller than PIPE_BUF is not split, so each record reaches the pipe whole.
static_assert(sizeof(TRecord) < PIPE_BUF, "one write");

void Send(int aFd, const TRecord& aRecord) {
    const char* data = reinterpret_cast<const char*>(&aRecord);
    std::size_t left = sizeof aRecord;
    while (left > 0) {
        const ssize_t wrote = write(aFd, data, left);
        // A write cut by a signal is retried; any other failure drops the record, and the parent
        // then sees end of file with no result, leaving EReadLost.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        data += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

// Copies at most aSize - 1 bytes and always terminates, so a longer text is cut; aSize must be at
// least 1.
void Copy(char* aTarget, std::size_t aSize, const char* aText) {
    const std::size_t size = strnlen(aText, aSize - 1);
    std::memcpy(aTarget, aText, size);
    aTarget[size] = '\0';
}

// Whether another program holds the port that could not be opened: it keeps
// it to itself, or takes the lock on the node that the tool takes. Looked
// at while the device's own lock is held, so that no run of ours is taken
// for such a program.
bool HeldByAnother(const std::string& aPath) {
    struct stat info {};
    if (stat(aPath.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const int fd = open(aPath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // EBUSY from open means the port is kept exclusively; any other failed open is not counted as
    // held.
    if (fd < 0) return errno == EBUSY;
    // A lock that cannot be taken at once means another holder of the node's flock; one that is
    // taken is given back at once.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held) flock(fd, LOCK_UN);
    close(fd);
    return held;
}

// The lock file, opened for reading and without creating it when it is
// there: a file another user made in this sticky folder may refuse a
// creating open. -1 without one: the run goes on alone.
int OpenLock(const std::string& aPath) {
    const std::string path = LockPath(aPath);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // Mask 022 so that the created file can be read by every user who opens it later; the caller's
    // mask is restored.
    const mode_t mask = umask(022);
    const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    umask(mask);
    if (made >= 0) close(made);
    // Reopened read-only either way, since flock needs no write access; -1 if it still cannot be
    // opened.
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

[[noreturn]] void Reader(const std::string& aPath, double aReadEnds, int aFd) {
    TRecord record{};
    record.iKind = 2;
    const double start = MonotonicSeconds();
    const int lock = OpenLock(aPath);
    if (lock >= 0) {
        // Ten seconds at most, and never past the reading's share.
        const bool shareFirst = aReadEnds - start < 10;
        // E.g. 4 s left to the reading's end: the wait lasts until that end and reports EReadLate;
        // 15 s left: the wait lasts 10 s and reports EReadBusy.
        const double until = shareFirst ? aReadEnds : start + 10;
        while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
            if (MonotonicSeconds() >= until) {
                record.iOutcome = shareFirst ? EReadLate : EReadBusy;
                record.iWaited = MonotonicSeconds() - start;
                Send(aFd, record);
                _exit(0);
            }
            // flock has no timeout of its own, so a non-blocking try is repeated every 20 ms.
            const timespec pause{0, 20 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        record.iWaited = MonotonicSeconds() - start;
        // A wait under 50 ms is not reported; a longer one tells the parent, so that a child
        // killed later counts as late rather than slow.
        if (record.iWaited >= 0.05) {
            TRecord taken = record;
            taken.iKind = 1;
            Send(aFd, taken);
        }
    }

    // These globals change in the child only: it runs after fork and ends with _exit, so the
    // parent never sees them.
    gDevice = aPath.c_str();
    gReadTemperature = gReadHumidity = gReadPressure = gReadName = 1;
    TSelectionRun run;
    ReadSelection(run);
    record.iOutcome = EReadDone;
    record.iPortOpen = run.iPortOpen;
    struct stat info {};
    // A path not starting with '/' is taken to exist; only file paths are checked with lstat.
    record.iExists = aPath[0] != '/' || lstat(aPath.c_str(), &info) == 0;
    if (!run.iPortOpen) {
        Copy(record.iOpenError, sizeof record.iOpenError, MessageText(gSerial.iLastError));
        Copy(record.iCause, sizeof record.iCause, run.iCause.c_str());
        if (HeldByAnother(aPath)) record.iOutcome = EReadHeld;
    }
    for (const TResult& result : run.iResults) {
        // A value counts only when the port opened and no stray line came, whatever the result
        // itself says.
        const bool obtained = run.iPortOpen && !run.iStrayLine && result.iObtained;
        if (result.iQuantity == KNameItem) {
            record.iNameObtained = obtained;
            Copy(record.iName, sizeof record.iName, result.iName);
        } else if (result.iQuantity >= 0 && result.iQuantity < 3) {
            record.iObtained[result.iQuantity] = obtained;
            record.iReadings[result.iQuantity] = result.iReading;
        }
    }
    Send(aFd, record);
    _exit(0);
}

void Take(const TRecord& aRecord, TDeviceReading& aReading) {
    aReading.iOutcome = aRecord.iOutcome;
    aReading.iWaited = aRecord.iWaited;
    aReading.iPortOpen = aRecord.iPortOpen;
    aReading.iExists = aRecord.iExists;
    aReading.iOpenError = aRecord.iOpenError;
    // The cause and the name pass through a terminating copy, so a record without a terminator
    // still gives a bounded string.
    char cause[sizeof aRecord.iCause];
    Copy(cause, sizeof cause, aRecord.iCause);
    aReading.iCause = cause;
    for (int i = 0; i < 3; ++i) {
        aReading.iObtained[i] = aRecord.iObtained[i];
        aReading.iReadings[i] = aRecord.iReadings[i];
    }
    aReading.iNameObtained = aRecord.iNameObtained;
    char name[KNameSize];
    Copy(name, sizeof name, aRecord.iName);
    aReading.iName = name;
}

}  // namespace

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string LockPath(const std::string& aPath) {
    std::string target = aPath;
    // Only a file path is resolved, so two links to one device share one lock file; when resolving
    // fails, the path stands as given.
    if (!aPath.empty() && aPath[0] == '/') {
        char* resolved = realpath(aPath.c_str(), nullptr);
        if (resolved != nullptr) {
            target = resolved;
            std::free(resolved);
        }
    }
    return "/run/lock/tarnel-" + SeriesName(target) + ".lock";
}

std::vector<TDeviceReading> ReadDevices(const std::vector<std::string>& aPaths, double aReadEnds) {
    struct TChild {
        pid_t iPid = -1;
        int iFd = -1;
        std::string iBytes;
        bool iLockWaited = false;
        bool iDone = false;
    };
    std::vector<TDeviceReading> readings(aPaths.size());
    std::vector<TChild> children(aPaths.size());
    for (std::size_t i = 0; i < aPaths.size(); ++i) {
        readings[i].iPath = aPaths[i];
        int fds[2];
        // A device whose pipe or fork fails is marked done with no child, so its reading keeps
        // EReadLost and the cleanup skips it.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            children[i].iDone = true;
            continue;
        }
        const pid_t pid = fork();
        // The child never returns here: Reader always ends with _exit.
        if (pid == 0) {
            close(fds[0]);
            Reader(aPaths[i], aReadEnds, fds[1]);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            children[i].iDone = true;
            continue;
        }
        children[i].iPid = pid;
        children[i].iFd = fds[0];
    }

    for (;;) {
        std::vector<pollfd> waits;
        std::vector<std::size_t> owners;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].iDone) continue;
            waits.push_back(pollfd{children[i].iFd, POLLIN, 0});
            owners.push_back(i);
        }
        if (waits.empty()) break;
        const double left = aReadEnds - MonotonicSeconds();
        if (left <= 0) break;
        // Rounds down to milliseconds and adds one, e.g. 0.0004 s left gives 1 ms rather than a
        // zero timeout that would spin.
        const int ready = poll(waits.data(), waits.size(), static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t w = 0; w < waits.size() && ready > 0; ++w) {
            if (waits[w].revents == 0) continue;
            TChild& child = children[owners[w]];
            char buffer[sizeof(TRecord)];
            const ssize_t got = read(child.iFd, buffer, sizeof buffer);
            // End of file or a read error ends this child; without a result record its reading
            // stays EReadLost.
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                child.iDone = true;
                continue;
            }
            child.iBytes.append(buffer, static_cast<std::size_t>(got));
            // A record may arrive split across reads, so bytes gather until a whole TRecord is
            // there; kind 1 only marks the lock wait, any other kind is the result.
            while (child.iBytes.size() >= sizeof(TRecord)) {
                TRecord record;
                std::memcpy(&record, child.iBytes.data(), sizeof record);
                child.iBytes.erase(0, sizeof record);
                if (record.iKind == 1) {
                    child.iLockWaited = true;
                    readings[owners[w]].iWaited = record.iWaited;
                } else {
                    Take(record, readings[owners[w]]);
                    child.iDone = true;
                }
            }
        }
    }

    // What has not ended by its share is ended: a reading cut short after
    // a wait for another run is that wait's, not the sensor's.
    for (std::size_t i = 0; i < children.size(); ++i) {
        TChild& child = children[i];
        if (child.iPid < 0) continue;
        if (!child.iDone) {
            kill(child.iPid, SIGKILL);
            // A child killed after a reported lock wait of 50 ms or more gives EReadLate, any
            // other EReadSlow.
            readings[i].iOutcome = child.iLockWaited ? EReadLate : EReadSlow;
        }
        close(child.iFd);
        // Every forked child is reaped, retrying on EINTR, so none is left a zombie.
        while (waitpid(child.iPid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return readings;
}
