// tarnel-mqtt: reads sensors and publishes their readings to an MQTT broker,
// with Home Assistant's discovery; a run an interval, ending by its deadline.
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "mqtt/deadline.h"
#include "mqtt/devices.h"
#include "mqtt/machine.h"
#include "mqtt/names.h"
#include "mqtt/options.h"
#include "mqtt/ownership.h"
#include "mqtt/payloads.h"
#include "mqtt/session.h"
#include "platform/timer.h"

namespace {

// Exit statuses: usage errors give 1, a failed connection or publication 2, an offline sensor 3.
enum TRunStatus { EStatusOk = 0, EStatusUsage = 1, EStatusFailed = 2, EStatusOffline = 3 };

// A failure to publish outranks an offline sensor.
void Worse(int& aStatus, int aNew) {
    // E.g. Ok then Offline gives 3; Offline then Failed gives 2; Failed then Offline stays 2.
    if (aNew == EStatusFailed || (aNew == EStatusOffline && aStatus == EStatusOk)) aStatus = aNew;
}

struct TDevice {
    std::string iPath;
    std::string iSeries;
};

// The line for a device whose port could not be opened: the one place that
// says why.
std::string OpenFailureLine(const TDeviceReading& aReading) {
    // The serial layer's text with its cause when both are known; otherwise a missing file, and
    // failing that, no answer.
    if (!aReading.iCause.empty() && !aReading.iOpenError.empty()) {
        return aReading.iPath + ": " + aReading.iOpenError + " (" + aReading.iCause + ")";
    }
    if (!aReading.iExists) return aReading.iPath + ": no such device";
    return aReading.iPath + ": the sensor did not answer";
}

// The line for a device that gave nothing.
std::string OfflineLine(const TDeviceReading& aReading, const std::string& aShare) {
    if (aReading.iOutcome == EReadSlow) {
        return aReading.iPath + ": the sensor took longer than the run's " + aShare + " s for reading (-T)";
    }
    if (aReading.iOutcome == EReadLost) return aReading.iPath + ": its reading ended without a result";
    if (!aReading.iPortOpen) return OpenFailureLine(aReading);
    return aReading.iPath + ": the sensor did not answer";
}

// Rounds to whole seconds, e.g. 2.6 gives "3".
std::string Seconds(double aSeconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", aSeconds);
    return text;
}

long long Now() {
    timespec now{};
    // Wall-clock seconds, for the ownership records; every deadline uses the monotonic clock
    // instead.
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec);
}

// State shared by the publishing steps: once iBroken is set, each later Send returns false without
// touching the session, and iStatus keeps the worst outcome so far.
struct TRun {
    TMqttOptions iOptions;
    std::string iNode;
    std::string iMachine;
    std::vector<TDevice> iDevices;
    CSession* iSession = nullptr;
    bool iBroken = false;
    bool iDiscoveryRefused = false;
    int iStatus = EStatusOk;
    long long iNow = 0;
    long long iSince = 0;
};

// Publishes, saying why not: false when the message was not published.
bool Send(TRun& aRun, const std::string& aTopic, const std::string& aPayload, bool aRetain) {
    if (aRun.iBroken) return false;
    std::string reason;
    switch (aRun.iSession->Publish(aTopic, aPayload, aRetain, reason)) {
        case EPublished: return true;
        case ERefused:
            Say("the broker at " + aRun.iSession->Broker() + " refused the message on " + aTopic + ": " + reason);
            Worse(aRun.iStatus, EStatusFailed);
            return false;
        case EBroken: break;
    }
    // A broken session stops all further publishing for the run.
    aRun.iBroken = true;
    Worse(aRun.iStatus, EStatusFailed);
    return false;
}

// A discovery message: a refusal stops the other discovery messages, not
// the states.
void Announce(TRun& aRun, const std::string& aTopic, const std::string& aPayload) {
    if (!aRun.iOptions.iDiscovery || aRun.iDiscoveryRefused || aRun.iBroken) return;
    // Only a refusal sets iDiscoveryRefused; a broken session is already recorded in iBroken.
    if (!Send(aRun, aTopic, aPayload, true) && !aRun.iBroken) aRun.iDiscoveryRefused = true;
}

// Clears what the plan holds; the former version's topics are cleared
// where the broker allows it, and a refusal there stops nothing.
void Clear(TRun& aRun, const std::vector<TClearing>& aPlan) {
    for (const TClearing& clearing : aPlan) {
        bool cleared = true;
        for (const std::string& topic : clearing.iTopics) {
            if (aRun.iBroken) return;
            std::string reason;
            // A topic is cleared by publishing a retained empty payload on it.
            switch (aRun.iSession->Publish(topic, std::string(), true, reason)) {
                case EPublished: continue;
                case ERefused:
                    cleared = false;
                    if (clearing.iUnseen) {
                        // Perhaps never held: a refusal says nothing.
                        continue;
                    }
                    if (clearing.iFormer) {
                        Say("the broker at " + aRun.iSession->Broker() + " refused to clear " + topic +
                            ", which an earlier version retained: " + reason);
                    } else {
                        Say("the broker at " + aRun.iSession->Broker() + " refused the message on " + topic + ": " +
                            reason);
                        Worse(aRun.iStatus, EStatusFailed);
                    }
                    break;
                case EBroken:
                    aRun.iBroken = true;
                    Worse(aRun.iStatus, EStatusFailed);
                    return;
            }
            // Reached only after a refusal not marked unseen: the clearing's remaining topics are
            // skipped.
            break;
        }
        // A clearing with any refusal, an unseen one included, is not reported as cleared.
        if (cleared && !clearing.iFormer) {
            Say("cleared what " + clearing.iId + " retained, which this machine no longer publishes");
        }
    }
}

int Remove(TRun& aRun, const TBrokerView& aView) {
    for (const TDevice& device : aRun.iDevices) {
        const std::string id = "tarnel_" + aRun.iNode + "_" + device.iSeries;
        std::vector<std::string> topics;
        // With a complete view, only the topics the broker holds for this device are cleared,
        // under whatever prefix they are.
        if (aView.iComplete) {
            topics = HeldForDevice(aView, aRun.iNode, device.iSeries);
        } else {
            // What the broker does not let the run read is cleared where
            // this run's prefixes put it.
            const TDeviceTopics here = DeviceTopics(aRun.iOptions.iPrefix, aRun.iOptions.iDiscoveryPrefix, aRun.iNode,
                                                    device.iSeries);
            if (aRun.iOptions.iDiscovery) topics.push_back(here.iDiscovery);
            topics.push_back(here.Availability());
            topics.push_back(here.State());
            topics.push_back(here.Owner());
        }
        if (topics.empty()) {
            Say("the broker holds nothing for " + id + ": nothing to clear");
            continue;
        }
        std::string list;
        for (const std::string& topic : topics) {
            // The first failed clearing stops every device, and the status returned is then 2.
            if (!Send(aRun, topic, std::string(), true)) return aRun.iStatus;
            list += (list.empty() ? "" : ", ") + topic;
        }
        if (aView.iComplete) {
            Say("cleared what " + id + " retained: " + list);
        } else {
            Say("cleared " + list + "; the broker lets this run read too little to find " + id +
                " under other prefixes");
        }
    }
    return aRun.iStatus;
}

// The device's record: this publisher is alive and publishes it.
bool Own(TRun& aRun, const TDeviceTopics& aTopics) {
    const TMqttOptions& options = aRun.iOptions;
    TOwnerRecord record;
    record.iMachine = aRun.iMachine;
    // An empty discovery prefix in the record means discovery is off.
    record.iDiscovery = options.iDiscovery ? options.iDiscoveryPrefix : std::string();
    record.iInterval = options.iInterval;
    record.iTime = aRun.iNow;
    record.iSince = aRun.iSince;
    return Send(aRun, aTopics.Owner(), OwnerPayload(record), true);
}

// Publishes one device's messages: what it read, or, when it gave
// nothing, offline. A device this run could not read publishes nothing but
// its record.
void PublishDevice(TRun& aRun, const TDevice& aDevice, const TDeviceReading& aReading, const std::string& aShare) {
    const TMqttOptions& options = aRun.iOptions;
    const TDeviceTopics topics = DeviceTopics(options.iPrefix, options.iDiscoveryPrefix, aRun.iNode, aDevice.iSeries);
    // Busy, late and held readings send only the owner record, leaving the device's state and
    // availability topics as this run found them.
    switch (aReading.iOutcome) {
        case EReadBusy:
            Say(aDevice.iPath + ": another run still reads it after " + Seconds(aReading.iWaited) +
                " s; nothing published");
            Worse(aRun.iStatus, EStatusFailed);
            Own(aRun, topics);
            return;
        case EReadLate:
            Say(aDevice.iPath + ": waiting for another run that reads it took the run's " + aShare +
                " s for reading (-T); nothing published");
            Worse(aRun.iStatus, EStatusFailed);
            Own(aRun, topics);
            return;
        case EReadHeld:
            Say(aDevice.iPath + ": another program holds the port; nothing published");
            Worse(aRun.iStatus, EStatusFailed);
            Own(aRun, topics);
            return;
        case EReadDone:
        case EReadSlow:
        case EReadLost: break;
    }
    // Online only when the reading finished and Answered finds that the sensor gave something.
    const bool online = aReading.iOutcome == EReadDone && Answered(aReading);
    TDeviceReading shown = aReading;
    // A slow or lost reading is shown as an empty reading, so no partial values are published.
    if (aReading.iOutcome != EReadDone) shown = TDeviceReading();
    // The record first: a run cut short leaves nothing that no record owns.
    if (!Own(aRun, topics)) {
        aRun.iBroken = true;
        return;
    }
    Announce(aRun, topics.iDiscovery,
             DiscoveryPayload(topics, aRun.iNode, aDevice.iPath, &shown, options.iInterval, TARNEL_VERSION));
    if (!Send(aRun, topics.Availability(), online ? "online" : "offline", true)) {
        aRun.iBroken = true;
        return;
    }
    // The state is sent unretained, unlike the record, the discovery message and the availability.
    if (!Send(aRun, topics.State(), StatePayload(shown), false)) {
        aRun.iBroken = true;
        return;
    }
    if (!online) {
        Say(OfflineLine(aReading, aShare) + "; published offline");
        Worse(aRun.iStatus, EStatusOffline);
    }
}

}  // namespace

int main(int aArgCnt, char** aArgList) {
    const double began = MonotonicSeconds();
    TRun run;
    TMqttOptions& options = run.iOptions;
    std::string error;
    // A failure with no message prints the usage text instead.
    if (!ParseMqttOptions(aArgCnt, aArgList, options, error)) {
        if (!error.empty()) {
            Say(error);
        } else {
            std::fprintf(stderr, "%s\n", KMqttUsage);
        }
        return EStatusUsage;
    }

    const std::string machineId = MachineId();
    run.iMachine = MachineMark(machineId);
    run.iNode = options.iNode;
    // A node given in the options wins; otherwise it comes from the machine id, which must then
    // exist.
    if (run.iNode.empty()) {
        if (machineId.empty()) {
            Say("no machine id in /etc/machine-id to name this machine by: name it with -n NODE");
            return EStatusUsage;
        }
        run.iNode = NodeOfMachine(machineId);
    }
    std::set<std::string> seen;
    for (const std::string& text : options.iDevices) {
        TDevice device;
        if (!DevicePath(text, device.iPath, error)) {
            Say(error);
            return EStatusUsage;
        }
        device.iSeries = SeriesName(device.iPath);
        // Devices with the same series are read and published once, the first keeping its path,
        // e.g. ttyUSB0 and /dev/ttyUSB0 both give ttyUSB0.
        if (seen.insert(device.iSeries).second) run.iDevices.push_back(device);
    }

    TBrokerOptions broker;
    const std::string optionsPath = options.iOptionsFile.empty() ? DefaultBrokerOptionsPath() : options.iOptionsFile;
    struct stat info {};
    // A named options file must be readable; the default one is read only when it exists.
    if (!options.iOptionsFile.empty() || (!optionsPath.empty() && stat(optionsPath.c_str(), &info) == 0)) {
        if (!ReadBrokerOptions(optionsPath, broker, error)) {
            Say(error);
            return EStatusUsage;
        }
    }

    // The devices are read at once, each within the first two thirds of
    // the deadline; the last third is the broker's.
    const double ends = began + options.iDeadline;
    // E.g. a 10 s deadline: 10 * 200 / 3 = 666 hundredths, so reading ends 6.66 s after the start
    // and the share prints as "6.66"; the remaining 3.34 s are the broker's.
    const long hundredths = static_cast<long>(options.iDeadline) * 200 / 3;
    const double readEnds = began + static_cast<double>(hundredths) / 100;
    char share[32];
    std::snprintf(share, sizeof share, "%ld.%02ld", hundredths / 100, hundredths % 100);

    std::vector<TDeviceReading> readings;
    if (!options.iRemove) {
        std::vector<std::string> paths;
        for (const TDevice& device : run.iDevices) paths.push_back(device.iPath);
        RaiseTimerResolution();
        readings = ReadDevices(paths, readEnds);
    }

    CSession session(broker, ends, options.iDeadline);
    run.iSession = &session;
    // The watcher starts only after the readings; from here on it can end the process at any
    // moment with status 2.
    StartDeadline(ends, options.iDeadline, session.Broker());
    if (!session.Connect()) return EStatusFailed;

    // What the broker holds, read within a share of what is left.
    TBrokerView view;
    const double left = ends - MonotonicSeconds();
    // A third of what is left, at most 2 s, e.g. 4.5 s left gives 1.5 s.
    const double lookFor = left / 3 < 2 ? left / 3 : 2;
    if (!session.Look(options.iPrefix + "/" + run.iNode + "/look", lookFor, MayMatter, view)) return EStatusFailed;

    // In removal mode no device was read; the run only clears topics and ends.
    if (options.iRemove) {
        const int status = Remove(run, view);
        session.Disconnect();
        return status;
    }

    TPublication publication;
    publication.iPrefix = options.iPrefix;
    publication.iDiscovery = options.iDiscovery ? options.iDiscoveryPrefix : std::string();
    publication.iNode = run.iNode;
    publication.iMachine = run.iMachine;
    publication.iNow = Now();
    publication.iInterval = options.iInterval;
    for (const TDevice& device : run.iDevices) publication.iSeries.insert(device.iSeries);
    const std::vector<TClearing> plan = PlanClearing(view, publication);
    run.iNow = publication.iNow;
    run.iSince = RunningSince(view, publication);

    // The former version's topics first, so that Home Assistant takes the
    // new device in their place; a refusal there stops nothing.
    std::vector<TClearing> former, others;
    for (const TClearing& clearing : plan) (clearing.iFormer ? former : others).push_back(clearing);
    Clear(run, former);
    // readings holds one entry per device, in order, since the paths were built from run.iDevices.
    for (std::size_t i = 0; i < run.iDevices.size() && !run.iBroken; ++i) {
        PublishDevice(run, run.iDevices[i], readings[i], share);
    }
    // The remaining clearings come after the devices' messages and are skipped once the session
    // breaks.
    if (!run.iBroken) Clear(run, others);
    // A refused discovery message makes the run fail even though the states went out.
    if (run.iDiscoveryRefused) Worse(run.iStatus, EStatusFailed);
    session.Disconnect();
    std::fflush(stdout);
    return run.iStatus;
}
