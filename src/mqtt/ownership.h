// What a run may clear, decided from what the broker holds: a device's
// topics are a publisher's while its retained record says so, and no one's
// once the record names this machine and has gone unrefreshed for three of
// its intervals while this machine ran all along (this configuration's runs
// followed each other without a gap) and the broker stayed up (a restart
// that lost the last records would show a live publisher as gone).
#ifndef TARNEL_MQTT_OWNERSHIP_H
#define TARNEL_MQTT_OWNERSHIP_H

#include <set>
#include <string>
#include <vector>

#include "mqtt/session.h"

// What this run publishes.
struct TPublication {
    std::string iPrefix;
    std::string iDiscovery;  // empty under -D
    std::string iNode;
    std::set<std::string> iSeries;
    std::string iMachine;  // empty without a machine id: nothing is proven
    long long iNow = 0;    // seconds since the epoch
    unsigned long iInterval = 60;
};

// Topics to clear, with the device they were retained for.
struct TClearing {
    std::string iId;  // tarnel_NODE_SERIES, or the series for the former version's
    bool iFormer = false;  // what the version without nodes retained
    bool iUnseen = false;  // not seen held: the broker let the run read too little
    std::vector<std::string> iTopics;  // the record last
};

// Whether a retained topic may matter to a run: the rest is not kept.
bool MayMatter(const std::string& aTopic);

// Since when runs of this configuration have followed each other without
// a gap, by their records: now for the first.
long long RunningSince(const TBrokerView& aView, const TPublication& aRun);

// What this run clears besides what it publishes. From a view that is not
// complete, only the former version's topics, held or not.
std::vector<TClearing> PlanClearing(const TBrokerView& aView, const TPublication& aRun);

// What -r clears for a series of the node: whatever the broker holds for
// it, under any prefix.
std::vector<std::string> HeldForDevice(const TBrokerView& aView, const std::string& aNode, const std::string& aSeries);

#endif
