// One connection to the broker for the whole run, over libmosquitto: every
// message confirmed (QoS 1), every refusal the broker's own reason.
#ifndef TARNEL_MQTT_SESSION_H
#define TARNEL_MQTT_SESSION_H

#include <string>
#include <vector>

#include "mqtt/options.h"

struct mosquitto;

enum TPublishResult {
    EPublished,
    ERefused,  // the broker refused this message; the session goes on
    EBroken,   // the session is over: the line is said
};

struct TRetained {
    std::string iTopic;
    std::string iPayload;
};

// What the broker holds, as far as it lets the run read it.
struct TBrokerView {
    bool iComplete = false;   // every retained message the run may read came
    long long iUptime = -1;   // the broker's seconds since its start, -1 unknown
    std::vector<TRetained> iRetained;
};

class CSession {
public:
    // The run ends at aEnds (MonotonicSeconds), aSeconds after its start.
    CSession(const TBrokerOptions& aOptions, double aEnds, unsigned aSeconds);
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // The broker's address for the lines: HOST:PORT.
    std::string Broker() const;

    // Connects; false once it said why.
    bool Connect();

    // Publishes and waits for the broker's answer. ERefused with aReason
    // the broker's reason.
    TPublishResult Publish(const std::string& aTopic, const std::string& aPayload, bool aRetain,
                           std::string& aReason);

    // Subscribes to everything (and the broker's uptime), keeps the retained
    // messages whose topic aKeep takes, and stops at the marker published on
    // aMarkerTopic, or after aSeconds. False when the session broke.
    bool Look(const std::string& aMarkerTopic, double aSeconds, bool (*aKeep)(const std::string&),
              TBrokerView& aView);

    void Disconnect();

    // The count of messages the broker took in this run.
    int Taken() const { return iTaken; }

    // Callbacks' state, public for the library's C callbacks.
    struct TEvents {
        bool iConnAck = false;
        int iConnectCode = -1;
        bool iDisconnected = false;
        int iDisconnectCode = 0;
        int iAckedMid = -1;
        int iAckReason = 0;
        bool iSubAcked = false;
        std::vector<int> iGranted;
        bool iMarkerSeen = false;
        std::string iMarkerTopic;
        std::string iMarkerPayload;
        bool iLooking = false;
        bool (*iKeep)(const std::string&) = nullptr;
        TBrokerView* iView = nullptr;
    };

private:
    bool Open(int aProtocol);
    // Until aDone, or aUntil when it is set; false once the session broke.
    bool Wait(bool (*aDone)(const TEvents&), int aMid, double aUntil = 0);
    void Broke(const std::string& aWhile);

    TBrokerOptions iOptions;
    double iEnds;
    unsigned iSeconds;
    mosquitto* iClient = nullptr;
    TEvents iEvents;
    int iProtocol = 5;
    bool iBroken = false;
    int iTaken = 0;
    std::string iPending;
};

#endif
