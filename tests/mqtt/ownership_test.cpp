// What a run may clear, from what the broker holds: never another
// publisher's live topics, and what is provably no one's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqtt/ownership.h"
#include "mqtt/payloads.h"

namespace {

const long long KNow = 1765680000;
const std::string KMachine = "0123456789abcdef";

// A device as a publisher left it on the broker: its record, discovery
// message and availability.
void Device(TBrokerView& aView, const std::string& aPrefix, const std::string& aNode, const std::string& aSeries,
            const std::string& aMachine, unsigned long aInterval, long long aAge, long long aRunning,
            const std::string& aDiscovery = "homeassistant") {
    const TDeviceTopics topics = DeviceTopics(aPrefix, aDiscovery, aNode, aSeries);
    TOwnerRecord record;
    record.iMachine = aMachine;
    record.iDiscovery = aDiscovery;
    record.iInterval = aInterval;
    record.iTime = KNow - aAge;
    record.iSince = record.iTime - aRunning;
    if (!aDiscovery.empty()) aView.iRetained.push_back(TRetained{topics.iDiscovery, "{}"});
    aView.iRetained.push_back(TRetained{topics.Availability(), "online"});
    aView.iRetained.push_back(TRetained{topics.Owner(), OwnerPayload(record)});
}

TPublication Publication(const std::string& aNode, std::set<std::string> aSeries, const std::string& aDiscovery = "homeassistant") {
    TPublication run;
    run.iPrefix = "tarnel";
    run.iDiscovery = aDiscovery;
    run.iNode = aNode;
    run.iSeries = aSeries;
    run.iMachine = KMachine;
    run.iNow = KNow;
    run.iInterval = 60;
    return run;
}

TBrokerView Complete(long long aUptime = 100000) {
    TBrokerView view;
    view.iComplete = true;
    view.iUptime = aUptime;
    return view;
}

std::vector<std::string> Cleared(const TBrokerView& aView, const TPublication& aRun) {
    std::vector<std::string> topics;
    for (const TClearing& clearing : PlanClearing(aView, aRun)) {
        for (const std::string& topic : clearing.iTopics) topics.push_back(topic);
    }
    return topics;
}

}  // namespace

// This run's own last record, 60 s ago, in a chain of runs of aRunning s.
void Own(TBrokerView& aView, const std::string& aNode, const std::string& aSeries, long long aRunning) {
    Device(aView, "tarnel", aNode, aSeries, KMachine, 60, 60, aRunning);
}

TEST(Ownership, NeverClearsALivePublisher) {
    // Another schedule of this machine (every 300 s), a clone that kept the
    // machine id under a node of its own, another machine: all alive.
    TBrokerView view = Complete();
    Own(view, "greenhouse", "ttyUSB0", 10000);
    Device(view, "tarnel", "greenhouse", "ttyUSB1", KMachine, 300, 290, 10000);
    Device(view, "tarnel", "3f9c2a17b04e", "ttyUSB0", KMachine, 60, 50, 10000);
    Device(view, "tarnel", "cellar", "ttyUSB0", "fedcba9876543210", 60, 100000, 10000);
    EXPECT_TRUE(Cleared(view, Publication("greenhouse", {"ttyUSB0"})).empty());
}

TEST(Ownership, ClearsWhatThisMachineLeftOnceProven) {
    TBrokerView view = Complete();
    Own(view, "greenhouse", "ttyUSB0", 1000);
    Device(view, "tarnel", "3f9c2a17b04e", "ttyUSB0", KMachine, 60, 600, 10000);
    const std::vector<std::string> want = {"homeassistant/device/tarnel_3f9c2a17b04e_ttyUSB0/config",
                                           "tarnel/3f9c2a17b04e/ttyUSB0/availability",
                                           "tarnel/3f9c2a17b04e/ttyUSB0/owner"};
    EXPECT_EQ(Cleared(view, Publication("greenhouse", {"ttyUSB0"})), want);
    // A removed device goes the same way.
    EXPECT_EQ(Cleared(view, Publication("greenhouse", {"ttyUSB0", "ttyACM0"})), want);
}

TEST(Ownership, ProvesNothingWithoutTheWholeWait) {
    const struct {
        const char* iCase;
        long long iOwnRunning;  // -1: no record of this run yet
        long long iAge;         // of the former record
        long long iUptime;
        std::string iMachine;
    } cases[] = {
        {"the first run after a rename", -1, 600, 100000, KMachine},
        {"this machine just came back", 60, 600, 100000, KMachine},
        {"the former record is recent", 1000, 179, 100000, KMachine},
        {"the broker restarted since", 1000, 600, 170, KMachine},
        {"the broker's uptime unknown", 1000, 600, -1, KMachine},
        {"another machine's", 1000, 600, 100000, "fedcba9876543210"},
        {"a record without a machine", 1000, 600, 100000, ""},
    };
    for (const auto& c : cases) {
        TBrokerView view = Complete(c.iUptime);
        if (c.iOwnRunning >= 0) Own(view, "greenhouse", "ttyUSB0", c.iOwnRunning);
        Device(view, "tarnel", "3f9c2a17b04e", "ttyUSB0", c.iMachine, 60, c.iAge, 10000);
        EXPECT_TRUE(Cleared(view, Publication("greenhouse", {"ttyUSB0"})).empty()) << c.iCase;
    }
    // A run of this machine without an id proves nothing either.
    TBrokerView view = Complete();
    Own(view, "greenhouse", "ttyUSB0", 1000);
    Device(view, "tarnel", "old", "ttyUSB0", KMachine, 60, 600, 10000);
    TPublication anonymous = Publication("greenhouse", {"ttyUSB0"});
    anonymous.iMachine.clear();
    EXPECT_TRUE(Cleared(view, anonymous).empty());
    // A chain broken by a missed run starts again.
    TBrokerView gap = Complete();
    Device(gap, "tarnel", "greenhouse", "ttyUSB0", KMachine, 60, 121, 10000);
    Device(gap, "tarnel", "old", "ttyUSB0", KMachine, 60, 600, 10000);
    EXPECT_TRUE(Cleared(gap, Publication("greenhouse", {"ttyUSB0"})).empty());
    EXPECT_EQ(RunningSince(gap, Publication("greenhouse", {"ttyUSB0"})), KNow);
}

TEST(Ownership, DamagedRecordsAreNoOnes) {
    TBrokerView view = Complete();
    Own(view, "greenhouse", "ttyUSB0", 1000);
    view.iRetained.push_back(TRetained{"tarnel/old/ttyUSB0/owner", "{\"machine\": \"" + KMachine + "\"}"});
    view.iRetained.push_back(TRetained{"tarnel/old/ttyUSB0/availability", "online"});
    view.iRetained.push_back(TRetained{"tarnel/a_b/ttyUSB0/owner", "x"});
    EXPECT_TRUE(Cleared(view, Publication("greenhouse", {"ttyUSB0"})).empty());
}

TEST(Ownership, DiscoveryTurnedOffIsCleared) {
    TBrokerView view = Complete();
    Own(view, "greenhouse", "ttyUSB0", 0);
    const std::vector<std::string> want = {"homeassistant/device/tarnel_greenhouse_ttyUSB0/config"};
    EXPECT_EQ(Cleared(view, Publication("greenhouse", {"ttyUSB0"}, "")), want);
    EXPECT_TRUE(Cleared(view, Publication("greenhouse", {"ttyUSB0"})).empty());
}

TEST(Ownership, FormerVersionsTopics) {
    TBrokerView view = Complete();
    view.iRetained.push_back(TRetained{"homeassistant/sensor/tarnel_ttyUSB0/humidity/config", "{}"});
    view.iRetained.push_back(TRetained{"tarnel/ttyUSB0/availability", "online"});
    std::vector<TClearing> plan = PlanClearing(view, Publication("n", {"ttyUSB0", "ttyUSB1"}));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_TRUE(plan[0].iFormer);
    EXPECT_FALSE(plan[0].iUnseen);
    const std::vector<std::string> want = {"homeassistant/sensor/tarnel_ttyUSB0/humidity/config",
                                           "tarnel/ttyUSB0/availability"};
    EXPECT_EQ(plan[0].iTopics, want);
    // Under -D the availability only; from a broker that lets the run read
    // nothing, tried unseen.
    EXPECT_EQ(Cleared(view, Publication("n", {"ttyUSB0"}, "")), std::vector<std::string>{"tarnel/ttyUSB0/availability"});
    TBrokerView blind;
    Device(blind, "tarnel", "old", "ttyUSB0", KMachine, 60, 100000, 0);
    plan = PlanClearing(blind, Publication("n", {"ttyUSB0"}));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_TRUE(plan[0].iFormer && plan[0].iUnseen);
    EXPECT_EQ(plan[0].iTopics.size(), 4u);
}

TEST(Ownership, RemovalFindsEveryPrefix) {
    TBrokerView view = Complete();
    Device(view, "tarnel", "n1", "ttyUSB0", KMachine, 60, 0, 0);
    Device(view, "home/tarnel", "n1", "ttyUSB0", "", 60, 0, 0, "ha");
    Device(view, "tarnel", "n1", "ttyUSB1", KMachine, 60, 0, 0);
    Device(view, "tarnel", "n2", "ttyUSB0", KMachine, 60, 0, 0);
    view.iRetained.push_back(TRetained{"tarnel/n1/ttyUSB0/state", "{}"});
    const std::vector<std::string> want = {"ha/device/tarnel_n1_ttyUSB0/config",
                                           "home/tarnel/n1/ttyUSB0/availability",
                                           "homeassistant/device/tarnel_n1_ttyUSB0/config",
                                           "tarnel/n1/ttyUSB0/availability",
                                           "tarnel/n1/ttyUSB0/state",
                                           "home/tarnel/n1/ttyUSB0/owner",
                                           "tarnel/n1/ttyUSB0/owner"};
    EXPECT_EQ(HeldForDevice(view, "n1", "ttyUSB0"), want);
    EXPECT_TRUE(HeldForDevice(view, "n3", "ttyUSB0").empty());
}

TEST(Ownership, NeverClearsWhatAnotherConfigurationShares) {
    // Moved to another state prefix: the former record's discovery topic is
    // the one the run publishes now.
    TBrokerView view = Complete();
    Device(view, "home/tarnel", "n1", "ttyUSB0", KMachine, 60, 60, 1000);
    Device(view, "tarnel", "n1", "ttyUSB0", KMachine, 60, 600, 10000);
    TPublication moved = Publication("n1", {"ttyUSB0"});
    moved.iPrefix = "home/tarnel";
    const std::vector<std::string> want = {"tarnel/n1/ttyUSB0/availability", "tarnel/n1/ttyUSB0/owner"};
    EXPECT_EQ(Cleared(view, moved), want);
    // Nor one that a live record of another schedule claims.
    TBrokerView shared = Complete();
    Own(shared, "greenhouse", "ttyUSB0", 1000);
    Device(shared, "t2", "n1", "ttyUSB1", KMachine, 60, 10, 1000);
    Device(shared, "tarnel", "n1", "ttyUSB1", KMachine, 60, 600, 10000);
    const std::vector<std::string> left = {"tarnel/n1/ttyUSB1/availability", "tarnel/n1/ttyUSB1/owner"};
    EXPECT_EQ(Cleared(shared, Publication("greenhouse", {"ttyUSB0"})), left);
}
