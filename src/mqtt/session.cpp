#include "mqtt/session.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mqtt/deadline.h"
#include "mqtt/devices.h"

namespace {

using TEvents = CSession::TEvents;

TEvents& Events(void* aUser) { return *static_cast<TEvents*>(aUser); }

void OnConnect(mosquitto*, void* aUser, int aCode, int, const mosquitto_property*) {
    Events(aUser).iConnAck = true;
    Events(aUser).iConnectCode = aCode;
}

void OnDisconnect(mosquitto*, void* aUser, int aCode, const mosquitto_property*) {
    Events(aUser).iDisconnected = true;
    Events(aUser).iDisconnectCode = aCode;
}

void OnPublish(mosquitto*, void* aUser, int aMid, int aReason, const mosquitto_property*) {
    Events(aUser).iAckedMid = aMid;
    Events(aUser).iAckReason = aReason;
}

void OnSubscribe(mosquitto*, void* aUser, int, int aCount, const int* aGranted, const mosquitto_property*) {
    TEvents& events = Events(aUser);
    events.iSubAcked = true;
    events.iGranted.assign(aGranted, aGranted + aCount);
}

void OnMessage(mosquitto*, void* aUser, const mosquitto_message* aMessage, const mosquitto_property*) {
    TEvents& events = Events(aUser);
    if (!events.iLooking || events.iView == nullptr || aMessage->topic == nullptr) return;
    const std::string topic = aMessage->topic;
    const std::string payload = aMessage->payload != nullptr && aMessage->payloadlen > 0
                                    ? std::string(static_cast<const char*>(aMessage->payload),
                                                  static_cast<std::size_t>(aMessage->payloadlen))
                                    : std::string();
    if (topic == events.iMarkerTopic && payload == events.iMarkerPayload) {
        events.iMarkerSeen = true;
        return;
    }
    if (topic == "$SYS/broker/uptime") {
        long long seconds = 0;
        std::size_t at = 0;
        while (at < payload.size() && payload[at] >= '0' && payload[at] <= '9' && seconds < 1000000000000LL) {
            seconds = seconds * 10 + (payload[at] - '0');
            ++at;
        }
        if (at > 0) events.iView->iUptime = seconds;
        return;
    }
    // Only what the broker holds: a message passing by is no one's record.
    if (!aMessage->retain || events.iMarkerSeen) return;
    if (events.iKeep != nullptr && events.iKeep(topic)) events.iView->iRetained.push_back(TRetained{topic, payload});
}

bool ConnAcked(const TEvents& aEvents) { return aEvents.iConnAck; }
bool SubAcked(const TEvents& aEvents) { return aEvents.iSubAcked; }

int gAwaitedMid = -1;
bool Acked(const TEvents& aEvents) { return aEvents.iAckedMid == gAwaitedMid; }

std::string ReasonText(int aCode) {
    std::string text = mosquitto_reason_string(aCode);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// What answers at the broker's address when no CONNACK came: an MQTT
// CONNECT and the end of an HTTP request's head go out, and the first byte
// back tells a broker (its CONNACK) from any other server (SSH greets, HTTP
// refuses the request), and from a peer that says nothing by aUntil.
enum TProbe { EProbeSilent, EProbeBroker, EProbeOther };

TProbe Probe(const std::string& aHost, int aPort, double aUntil) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(aHost.c_str(), std::to_string(aPort).c_str(), &hints, &found) != 0 || found == nullptr) {
        return EProbeSilent;
    }
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    TProbe result = EProbeSilent;
    if (fd >= 0 && (connect(fd, found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS)) {
        const unsigned char hello[] = {0x10, 0x0c, 0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04, 0x02,
                                       0x00, 0x0a, 0x00, 0x00, '\r', '\n', '\r', '\n'};
        bool sent = false;
        for (;;) {
            const double left = aUntil - MonotonicSeconds();
            if (left <= 0) break;
            pollfd wait{fd, static_cast<short>(sent ? POLLIN : POLLOUT), 0};
            if (poll(&wait, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            if (!sent) {
                if ((wait.revents & (POLLERR | POLLHUP)) != 0) break;
                sent = send(fd, hello, sizeof hello, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof hello);
                if (!sent) break;
                continue;
            }
            unsigned char first = 0;
            const ssize_t got = recv(fd, &first, 1, 0);
            if (got < 0 && errno == EINTR) continue;
            result = got == 1 && first == 0x20 ? EProbeBroker : EProbeOther;
            break;
        }
    }
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    return result;
}

}  // namespace

CSession::CSession(const TBrokerOptions& aOptions, double aEnds, unsigned aSeconds)
    : iOptions(aOptions), iEnds(aEnds), iSeconds(aSeconds) {
    mosquitto_lib_init();
}

CSession::~CSession() {
    if (iClient != nullptr) mosquitto_destroy(iClient);
    mosquitto_lib_cleanup();
}

std::string CSession::Broker() const { return iOptions.iHost + ":" + std::to_string(iOptions.Port()); }

bool CSession::Open(int aProtocol) {
    if (iClient != nullptr) mosquitto_destroy(iClient);
    iEvents = TEvents();
    iProtocol = aProtocol;
    iClient = mosquitto_new(iOptions.iClientId.empty() ? nullptr : iOptions.iClientId.c_str(), true, &iEvents);
    if (iClient == nullptr) {
        Say("cannot start a connection to the broker: " + std::string(std::strerror(errno)));
        return false;
    }
    mosquitto_int_option(iClient, MOSQ_OPT_PROTOCOL_VERSION,
                         aProtocol == 5 ? MQTT_PROTOCOL_V5 : aProtocol == 3 ? MQTT_PROTOCOL_V31 : MQTT_PROTOCOL_V311);
    mosquitto_connect_v5_callback_set(iClient, OnConnect);
    mosquitto_disconnect_v5_callback_set(iClient, OnDisconnect);
    mosquitto_publish_v5_callback_set(iClient, OnPublish);
    mosquitto_subscribe_v5_callback_set(iClient, OnSubscribe);
    mosquitto_message_v5_callback_set(iClient, OnMessage);
    if (!iOptions.iUser.empty() || iOptions.iHasPassword) {
        mosquitto_username_pw_set(iClient, iOptions.iUser.empty() ? nullptr : iOptions.iUser.c_str(),
                                  iOptions.iHasPassword ? iOptions.iPassword.c_str() : nullptr);
    }
    if (iOptions.Tls()) {
        if (iOptions.iUseOsCerts) mosquitto_int_option(iClient, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const auto text = [](const std::string& aText) { return aText.empty() ? nullptr : aText.c_str(); };
        int rc = MOSQ_ERR_SUCCESS;
        if (!iOptions.iCaFile.empty() || !iOptions.iCaPath.empty()) {
            rc = mosquitto_tls_set(iClient, text(iOptions.iCaFile), text(iOptions.iCaPath), text(iOptions.iCertFile),
                                   text(iOptions.iKeyFile), nullptr);
        }
        if (rc == MOSQ_ERR_SUCCESS && !iOptions.iTlsVersion.empty()) {
            rc = mosquitto_tls_opts_set(iClient, 1, iOptions.iTlsVersion.c_str(), nullptr);
        }
        if (rc == MOSQ_ERR_SUCCESS && iOptions.iInsecure) rc = mosquitto_tls_insecure_set(iClient, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            Say("the TLS options for " + Broker() + ": " + mosquitto_strerror(rc) +
                ": check --cafile, --capath, --cert, --key and --tls-version");
            return false;
        }
    }
    AwaitingBroker();
    const int rc = mosquitto_connect_bind_v5(iClient, iOptions.iHost.c_str(), iOptions.Port(), iOptions.iKeepAlive,
                                             iOptions.iBindAddress.empty() ? nullptr : iOptions.iBindAddress.c_str(),
                                             nullptr);
    if (rc == MOSQ_ERR_EAI) {
        Say("no MQTT broker at " + Broker() + ": no address is known for " + iOptions.iHost);
        return false;
    }
    if (rc == MOSQ_ERR_ERRNO && errno == ECONNREFUSED) {
        Say("no MQTT broker at " + Broker() + ": the connection was refused");
        return false;
    }
    if (rc == MOSQ_ERR_TLS) {
        Say("the TLS connection to " + Broker() +
            " failed: check the port, the authorities (--cafile) and the broker's certificate");
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        Say("no MQTT broker at " + Broker() + ": " +
            (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : std::string(mosquitto_strerror(rc))));
        return false;
    }
    return true;
}

bool CSession::Connect() {
    // MQTT 5, in which a broker says when it refuses a message, unless the
    // options choose; MQTT 3.1.1 for a broker that speaks no other.
    const int first = iOptions.iProtocol != 0 ? iOptions.iProtocol : 5;
    if (!Open(first)) return false;
    // A second before the deadline is kept to find out what answers instead.
    if (!Wait(ConnAcked, -1, iEnds - 1)) return false;
    if (!iEvents.iConnAck) {
        if (Probe(iOptions.iHost, iOptions.Port(), iEnds) == EProbeOther) {
            Say(Broker() + " answered, but not as an MQTT broker does: is it the broker's port, with or without TLS "
                           "as the broker wants?");
            iBroken = true;
            return false;
        }
        if (!Wait(ConnAcked, -1)) return false;
    }
    int code = iEvents.iConnectCode;
    const bool unspoken = code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || code == CONNACK_REFUSED_PROTOCOL_VERSION;
    if (unspoken && iOptions.iProtocol == 0) {
        if (!Open(4) || !Wait(ConnAcked, -1)) return false;
        code = iEvents.iConnectCode;
    }
    if (code == 0) return true;
    const bool credentials = iProtocol == 5 ? code == MQTT_RC_BAD_USERNAME_OR_PASSWORD || code == MQTT_RC_NOT_AUTHORIZED
                                            : code == CONNACK_REFUSED_BAD_USERNAME_PASSWORD ||
                                                  code == CONNACK_REFUSED_NOT_AUTHORIZED;
    if (credentials) {
        Say("the broker at " + Broker() + " refused the connection: not authorised: check the user and password");
    } else {
        Say("the broker at " + Broker() + " refused the connection: " +
            (iProtocol == 5 ? ReasonText(code) : std::string(mosquitto_connack_string(code))));
    }
    iBroken = true;
    return false;
}

void CSession::Broke(const std::string& aWhile) {
    iBroken = true;
    const TEvents& events = iEvents;
    if (!events.iConnAck && events.iDisconnected && events.iDisconnectCode == MOSQ_ERR_KEEPALIVE) {
        Say("no MQTT broker answered at " + Broker() + " within the run's " + std::to_string(iSeconds) + " s (-T)");
        return;
    }
    if (!events.iConnAck) {
        Say(Broker() + " answered, but not as an MQTT broker does: is it the broker's port, with or without TLS as "
                       "the broker wants?");
        return;
    }
    std::string why = "the connection was lost";
    if (events.iDisconnected && events.iDisconnectCode >= 0x80) {
        why = "it said: " + ReasonText(events.iDisconnectCode);
    }
    if (iTaken > 0) {
        Say("the broker at " + Broker() + " closed the connection after it took " + std::to_string(iTaken) +
            " of this run's messages, before " + aWhile + ": " + why);
    } else {
        Say("the broker at " + Broker() + " closed the connection before it took " + aWhile + ": " + why);
    }
}

bool CSession::Wait(bool (*aDone)(const TEvents&), int aMid, double aUntil) {
    gAwaitedMid = aMid;
    while (!aDone(iEvents)) {
        if (aUntil > 0 && MonotonicSeconds() >= aUntil) return true;
        const int rc = mosquitto_loop(iClient, 50, 1);
        if (aDone(iEvents)) break;
        if (iEvents.iDisconnected || (rc != MOSQ_ERR_SUCCESS)) {
            if (rc == MOSQ_ERR_TLS && !iEvents.iConnAck) {
                iBroken = true;
                Say("the TLS connection to " + Broker() +
                    " failed: check the port, the authorities (--cafile) and the broker's certificate");
                return false;
            }
            Broke(iPending.empty() ? std::string("anything") : iPending);
            return false;
        }
    }
    return true;
}

TPublishResult CSession::Publish(const std::string& aTopic, const std::string& aPayload, bool aRetain,
                                 std::string& aReason) {
    if (iBroken) return EBroken;
    iPending = aTopic;
    AwaitingMessage(aTopic);
    int mid = 0;
    const int rc = mosquitto_publish_v5(iClient, &mid, aTopic.c_str(), static_cast<int>(aPayload.size()),
                                        aPayload.data(), 1, aRetain, nullptr);
    if (rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_PAYLOAD_SIZE) {
        aReason = "the message is larger than the broker takes";
        return ERefused;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        Broke(aTopic);
        return EBroken;
    }
    if (!Wait(Acked, mid)) return EBroken;
    if (iEvents.iAckReason >= 0x80) {
        aReason = ReasonText(iEvents.iAckReason);
        return ERefused;
    }
    ++iTaken;
    return EPublished;
}

bool CSession::Look(const std::string& aMarkerTopic, double aSeconds, bool (*aKeep)(const std::string&),
                    TBrokerView& aView) {
    if (iBroken) return false;
    const double ends = MonotonicSeconds() + aSeconds;
    iEvents.iView = &aView;
    iEvents.iKeep = aKeep;
    iEvents.iLooking = true;
    iEvents.iMarkerSeen = false;
    iEvents.iSubAcked = false;
    iEvents.iMarkerTopic = aMarkerTopic;
    iEvents.iMarkerPayload = "look " + std::to_string(getpid()) + " " + std::to_string(MonotonicSeconds());
    iPending = "the subscription that reads what it holds";
    char all[] = "#";
    char uptime[] = "$SYS/broker/uptime";
    std::string marker = aMarkerTopic;
    char* const filters[] = {all, uptime, &marker[0]};
    int mid = 0;
    if (mosquitto_subscribe_multiple(iClient, &mid, 3, filters, 1, 0, nullptr) != MOSQ_ERR_SUCCESS) {
        iEvents.iLooking = false;
        return true;
    }
    if (!Wait(SubAcked, -1, ends)) return false;
    if (!iEvents.iSubAcked) {
        // A peer that never answers the subscription shows nothing.
        iEvents.iLooking = false;
        return true;
    }
    // A broker that refuses the subscription to everything shows what it
    // holds under the marker's filter alone: not enough to prove anything.
    const bool allGranted = !iEvents.iGranted.empty() && iEvents.iGranted[0] < 0x80;
    std::string reason;
    const TPublishResult sent = Publish(aMarkerTopic, iEvents.iMarkerPayload, false, reason);
    if (sent == EBroken) return false;
    if (sent == EPublished) {
        gAwaitedMid = -1;
        while (!iEvents.iMarkerSeen && MonotonicSeconds() < ends) {
            const int rc = mosquitto_loop(iClient, 50, 1);
            if (iEvents.iDisconnected || (rc != MOSQ_ERR_SUCCESS)) {
                Broke(iPending);
                return false;
            }
        }
    }
    aView.iComplete = allGranted && iEvents.iMarkerSeen;
    iEvents.iLooking = false;
    char* const unsubscribe[] = {all, uptime, &marker[0]};
    mosquitto_unsubscribe_multiple(iClient, nullptr, 3, unsubscribe, nullptr);
    return true;
}

void CSession::Disconnect() {
    if (iClient == nullptr || iBroken) return;
    mosquitto_disconnect_v5(iClient, 0, nullptr);
    for (int i = 0; i < 4; ++i) {
        if (mosquitto_loop(iClient, 10, 1) != MOSQ_ERR_SUCCESS) break;
    }
}
