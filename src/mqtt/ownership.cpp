/*
 * Decides from the broker's retained messages which topics a run may clear, and since when its
 * configuration has run without a gap. Held replays the retained list into the last payload per
 * topic, where an empty payload removes the topic. RunningSince follows this machine's own owner
 * records. PlanClearing uses that span, record ages and broker uptime to mark devices gone, then
 * adds the former node-less topics. HeldForDevice lists what -r removes. Topics follow
 * DeviceTopics: PREFIX/NODE/SERIES/LEAF and DISCOVERY/device/tarnel_NODE_SERIES/config.
 */
#include "mqtt/ownership.h"

#include <map>
#include <set>

#include "mqtt/payloads.h"

namespace {

bool EndsWith(const std::string& aText, const std::string& aEnd) {
    return aText.size() >= aEnd.size() && aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

// Letters and digits, plus _ or - when asked for; an empty text never qualifies.
bool Word(const std::string& aText, bool aUnderscore, bool aDash) {
    if (aText.empty()) return false;
    for (const char c : aText) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (aUnderscore && c == '_') || (aDash && c == '-');
        if (!ok) return false;
    }
    return true;
}

// PREFIX/NODE/SERIES/LEAF split from the end; false for any other form.
bool SplitDeviceTopic(const std::string& aTopic, const std::string& aLeaf, std::string& aPrefix,
                      std::string& aNode, std::string& aSeries) {
    // Example: tarnel/host-1/ttyUSB0/owner with leaf owner gives prefix tarnel, node host-1 and
    // series ttyUSB0. Splitting from the end lets the prefix itself hold slashes.
    if (!EndsWith(aTopic, "/" + aLeaf)) return false;
    const std::string rest = aTopic.substr(0, aTopic.size() - aLeaf.size() - 1);
    const std::size_t seriesAt = rest.rfind('/');
    // A slash at position 0 would leave the node or prefix empty. Checking seriesAt first also
    // keeps seriesAt - 1 from wrapping.
    if (seriesAt == std::string::npos || seriesAt == 0) return false;
    const std::size_t nodeAt = rest.rfind('/', seriesAt - 1);
    if (nodeAt == std::string::npos || nodeAt == 0) return false;
    aPrefix = rest.substr(0, nodeAt);
    aNode = rest.substr(nodeAt + 1, seriesAt - nodeAt - 1);
    aSeries = rest.substr(seriesAt + 1);
    // The node must have NodeOk's form and the series SeriesName's (letters, digits and _), so
    // other publishers' topics are not taken for a device.
    return Word(aNode, false, true) && aNode.size() <= 32 && Word(aSeries, true, false);
}

// Retained messages are applied in order: a later one for the same topic replaces the earlier. An
// empty payload, MQTT's way of clearing a retained topic, removes it.
std::map<std::string, std::string> Held(const TBrokerView& aView) {
    std::map<std::string, std::string> held;
    for (const TRetained& message : aView.iRetained) {
        if (message.iPayload.empty()) {
            held.erase(message.iTopic);
        } else {
            held[message.iTopic] = message.iPayload;
        }
    }
    return held;
}

}  // namespace

long long RunningSince(const TBrokerView& aView, const TPublication& aRun) {
    long long since = aRun.iNow;
    // Without a complete view or a machine id nothing proves an earlier run, so the chain starts
    // now.
    if (!aView.iComplete || aRun.iMachine.empty()) return since;
    const std::map<std::string, std::string> held = Held(aView);
    for (const std::string& series : aRun.iSeries) {
        const auto found = held.find(DeviceTopics(aRun.iPrefix, "", aRun.iNode, series).Owner());
        TOwnerRecord record;
        // Only parsable records naming this machine count.
        if (found == held.end() || !ParseOwner(found->second, record) || record.iMachine != aRun.iMachine) continue;
        // A run missed, or the clock went back: the chain starts again.
        const unsigned long interval = record.iInterval > aRun.iInterval ? record.iInterval : aRun.iInterval;
        // Example: with interval 60 and record time 1000, now 1110 gives a gap of 110, within 120,
        // so the record's since counts. Now 1130 gives 130, and the record is ignored.
        const long long gap = aRun.iNow - record.iTime;
        if (gap < 0 || gap > 2 * static_cast<long long>(interval)) continue;
        // The earliest since over all of this run's series wins.
        if (record.iSince < since) since = record.iSince;
    }
    return since;
}

// These four leaves are all the functions here read: owner, availability and state topics, and
// discovery configs.
bool MayMatter(const std::string& aTopic) {
    return EndsWith(aTopic, "/owner") || EndsWith(aTopic, "/availability") || EndsWith(aTopic, "/state") ||
           EndsWith(aTopic, "/config");
}

std::vector<TClearing> PlanClearing(const TBrokerView& aView, const TPublication& aRun) {
    std::vector<TClearing> plan;
    const std::map<std::string, std::string> held = Held(aView);
    // running is how many seconds this configuration has run without a gap, 0 for a first run.
    const long long running = aRun.iNow - RunningSince(aView, aRun);
    const bool complete = aView.iComplete;

    // What this run publishes, and what every record not found gone claims:
    // topics that two configurations share (a discovery message under
    // another state prefix) are never cleared for the one that left.
    std::set<std::string> claimed;
    // Discovery is claimed only where a configuration publishes one; availability, state and owner
    // always are.
    const auto claim = [&claimed](const TDeviceTopics& aTopics, bool aDiscovery) {
        if (aDiscovery) claimed.insert(aTopics.iDiscovery);
        claimed.insert(aTopics.Availability());
        claimed.insert(aTopics.State());
        claimed.insert(aTopics.Owner());
    };
    for (const std::string& series : aRun.iSeries) {
        claim(DeviceTopics(aRun.iPrefix, aRun.iDiscovery, aRun.iNode, series), !aRun.iDiscovery.empty());
    }
    struct TGone {
        std::string iOwner;
        TDeviceTopics iTopics;
        bool iDiscovery;
        bool iCurrent;  // this run's device, whose former discovery alone goes
    };
    std::vector<TGone> gone;
    for (const auto& entry : held) {
        // From an incomplete view no device is ever found gone.
        if (!complete) break;
        std::string prefix, node, series;
        if (!SplitDeviceTopic(entry.first, "owner", prefix, node, series)) continue;
        TOwnerRecord record;
        if (!ParseOwner(entry.second, record)) continue;
        const TDeviceTopics was = DeviceTopics(prefix, record.iDiscovery, node, series);
        // A device is this run's only if prefix, node and series all match. The same node and
        // series under another prefix counts as a separate device.
        const bool current = prefix == aRun.iPrefix && node == aRun.iNode && aRun.iSeries.count(series) != 0;
        // Only this machine's, and only where a machine id proves it.
        const bool mine = !aRun.iMachine.empty() && record.iMachine == aRun.iMachine;
        if (current) {
            // The same device, published now without that discovery.
            if (mine && !record.iDiscovery.empty() && record.iDiscovery != aRun.iDiscovery) {
                // For this run's own device only the old discovery config goes. Its availability,
                // state and owner are claimed by this run and stay.
                gone.push_back(TGone{entry.first, was, true, true});
            }
            continue;
        }
        // Unrefreshed for more than three of its intervals, while this
        // machine ran and the broker stayed up all along: whole seconds, so
        // strictly more.
        const long long grace = 3 * static_cast<long long>(record.iInterval);
        const long long age = aRun.iNow - record.iTime;
        // Example: interval 60 gives a grace of 180. A record from time 1000 is kept at now 1180
        // and gone at 1181, but only if this configuration has also run for more than 180 seconds
        // and the broker's uptime exceeds 180. Anything kept is claimed, so no other plan clears
        // its topics.
        if (!mine || age <= grace || running <= grace || aView.iUptime <= grace) {
            claim(was, !record.iDiscovery.empty());
            continue;
        }
        gone.push_back(TGone{entry.first, was, !record.iDiscovery.empty(), false});
    }
    // From a complete view a topic is listed only if the broker holds it. From an incomplete one,
    // any unclaimed topic is listed.
    const auto add = [&held, &claimed, complete](TClearing& aClearing, const std::string& aTopic) {
        if ((!complete || held.count(aTopic) != 0) && claimed.count(aTopic) == 0) aClearing.iTopics.push_back(aTopic);
    };
    for (const TGone& device : gone) {
        TClearing clearing;
        clearing.iId = device.iTopics.iId;
        if (device.iDiscovery) add(clearing, device.iTopics.iDiscovery);
        if (!device.iCurrent) {
            add(clearing, device.iTopics.Availability());
            add(clearing, device.iTopics.State());
            // The owner record goes last and without the held or claimed check. If the run is cut
            // short, the record still proves the rest belongs to this machine.
            clearing.iTopics.push_back(device.iOwner);
        }
        if (!clearing.iTopics.empty()) plan.push_back(clearing);
    }

    // The version without nodes: its discovery per quantity and its
    // availability, under this run's prefixes.
    for (const std::string& series : aRun.iSeries) {
        TClearing clearing;
        clearing.iId = series;
        clearing.iFormer = true;
        // iUnseen marks a plan made without seeing what the broker holds.
        clearing.iUnseen = !complete;
        if (!aRun.iDiscovery.empty()) {
            // Example: series ttyUSB0 under homeassistant gives
            // homeassistant/sensor/tarnel_ttyUSB0/temperature/config, and likewise for humidity
            // and pressure.
            for (const char* quantity : {"temperature", "humidity", "pressure"}) {
                add(clearing, aRun.iDiscovery + "/sensor/tarnel_" + series + "/" + quantity + "/config");
            }
        }
        add(clearing, aRun.iPrefix + "/" + series + "/availability");
        if (!clearing.iTopics.empty()) plan.push_back(clearing);
    }
    return plan;
}

std::vector<std::string> HeldForDevice(const TBrokerView& aView, const std::string& aNode, const std::string& aSeries) {
    std::map<std::string, bool> held;
    // Unlike Held, this keeps every topic with a flag. The last message decides, and a topic last
    // cleared with an empty payload is skipped.
    for (const TRetained& message : aView.iRetained) held[message.iTopic] = !message.iPayload.empty();
    std::vector<std::string> topics;
    std::string owner;
    // A node holds no _, so tarnel_NODE_SERIES names one node and series. Matching only the suffix
    // catches the discovery config under any discovery prefix, and the size check demands a
    // non-empty prefix before it.
    const std::string config = "/device/tarnel_" + aNode + "_" + aSeries + "/config";
    for (const auto& entry : held) {
        if (!entry.second) continue;
        const std::string& topic = entry.first;
        std::string prefix, node, series;
        if (EndsWith(topic, config) && topic.size() > config.size()) {
            topics.push_back(topic);
            continue;
        }
        // The other leaves match under any state prefix, by the split form.
        for (const char* leaf : {"availability", "state", "owner"}) {
            if (SplitDeviceTopic(topic, leaf, prefix, node, series) && node == aNode && series == aSeries) {
                topics.push_back(topic);
            }
        }
    }
    // The records last: a run cut short leaves what proves the rest.
    std::vector<std::string> ordered;
    for (const std::string& topic : topics) {
        if (!EndsWith(topic, "/owner")) ordered.push_back(topic);
    }
    for (const std::string& topic : topics) {
        if (EndsWith(topic, "/owner")) ordered.push_back(topic);
    }
    return ordered;
}
