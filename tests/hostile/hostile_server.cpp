#include "hostile_server.h"
#include "../support/loopback.h"
#include "telnet_bytes.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>

namespace {

typedef std::chrono::steady_clock TClock;

// However the tool behaves, a connection's play ends after this long.
constexpr std::chrono::seconds KLongestPlay(25);

const unsigned char KIac = 255, KSb = 250, KSe = 240, KWill = 251, KWont = 252, KDo = 253, KDont = 254;
const unsigned char KBinary = 0, KComPort = 44;

const std::string KPurgeAnswer = Bytes({255, 250, 44, 112, 1, 255, 240});

}  // namespace

struct CHostileServer::TConnection {
    int iFd = -1;
    TClock::time_point iStart = TClock::now();
    bool iEnded = false;       // the tool closed, or the connection failed
    bool iDeaf = false;
    bool iHalfClosed = false;
    // The tool's stream.
    enum { EData, EIac, EVerb, ESub, ESubIac } iState = EData;
    unsigned char iVerb = 0;
    std::string iSub;
    std::string iLine;
    std::deque<int> iCommands;  // quantities asked, in order
    std::string iAnswers;       // owed to the tool
    // Where the server's own stream stands: answers go only between its
    // commands, never inside one, nor inside a subnegotiation it left open.
    enum { EOutData, EOutIac, EOutVerb, EOutSub, EOutSubIac } iOut = EOutData;
    bool iWithhold = false;
    int iPingPong = 0;
    int iPurges = 0;            // purges seen; the first is the open's

    bool OutOfTime() const { return TClock::now() - iStart > KLongestPlay; }
};

CHostileServer::CHostileServer(const THostilePlan& aPlan) : iPlan(aPlan) {
    // A small window, so that a server that reads nothing fills the tool's
    // connection soon, as one across a slow link does.
    iListen = ListenOnLoopback(8, iPort, 8192);
    iThread = std::thread([this] { Serve(); });
}

CHostileServer::~CHostileServer() {
    iStop = true;
    iThread.join();
    close(iListen);
}

std::string CHostileServer::Device() const { return "rfc2217://127.0.0.1:" + std::to_string(iPort); }

std::string CHostileServer::Log() {
    std::lock_guard<std::mutex> lock(iMutex);
    return iLog;
}

void CHostileServer::Note(const std::string& aEvent) {
    std::lock_guard<std::mutex> lock(iMutex);
    if (iLog.size() < 4000) iLog += "    " + aEvent + "\n";
}

void CHostileServer::Serve() {
    for (int index = 0; !iStop; ++index) {
        pollfd fd = {iListen, POLLIN, 0};
        if (poll(&fd, 1, 20) <= 0) {
            --index;
            continue;
        }
        TConnection connection;
        connection.iFd = accept4(iListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection.iFd < 0) {
            --index;
            continue;
        }
        const int on = 1;
        setsockopt(connection.iFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connection.iPingPong = iPlan.iPingPong;
        Play(connection, index);
        if (connection.iFd >= 0) close(connection.iFd);
    }
}

// Waits up to the time for the tool's bytes and takes them; false once the
// connection has ended.
bool CHostileServer::Pump(TConnection& aConnection, long aMicros) {
    const auto until = TClock::now() + std::chrono::microseconds(aMicros);
    do {
        if (aConnection.iEnded || iStop || aConnection.OutOfTime()) return false;
        Flush(aConnection);
        if (aConnection.iDeaf) {
            usleep(1000);
            continue;
        }
        const long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now()).count();
        pollfd fd = {aConnection.iFd, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left > 20 ? 20 : left > 0 ? left : 0)) <= 0) continue;
        unsigned char buffer[4096];
        const ssize_t n = recv(aConnection.iFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            aConnection.iEnded = true;
            return false;
        }
        Parse(aConnection, buffer, static_cast<std::size_t>(n));
        Flush(aConnection);
    } while (TClock::now() < until);
    return !aConnection.iEnded;
}

// The answers owed, where the server's stream allows them.
void CHostileServer::Flush(TConnection& aConnection) {
    if (aConnection.iAnswers.empty() || aConnection.iOut != TConnection::EOutData) return;
    const std::string answers = aConnection.iAnswers;
    aConnection.iAnswers.clear();
    Write(aConnection, answers, false);
}

void CHostileServer::Track(TConnection& aConnection, const char* aBytes, std::size_t aCount) {
    TConnection& c = aConnection;
    for (std::size_t i = 0; i < aCount; ++i) {
        const unsigned char byte = static_cast<unsigned char>(aBytes[i]);
        switch (c.iOut) {
            case TConnection::EOutData:
                if (byte == KIac) c.iOut = TConnection::EOutIac;
                break;
            case TConnection::EOutIac:
                c.iOut = byte == KSb ? TConnection::EOutSub : byte >= KWill ? TConnection::EOutVerb : TConnection::EOutData;
                break;
            case TConnection::EOutVerb: c.iOut = TConnection::EOutData; break;
            case TConnection::EOutSub:
                if (byte == KIac) c.iOut = TConnection::EOutSubIac;
                break;
            case TConnection::EOutSubIac:
                // An IAC that neither doubles nor ends starts a command.
                c.iOut = byte == KIac ? TConnection::EOutSub
                         : byte == KSe ? TConnection::EOutData
                         : byte == KSb ? TConnection::EOutSub
                         : byte >= KWill ? TConnection::EOutVerb
                                         : TConnection::EOutData;
                break;
        }
    }
}

// The tool's stream, as a server reads it: options, the com port's
// commands, and lines of data, each a command.
void CHostileServer::Parse(TConnection& aConnection, const unsigned char* aBytes, std::size_t aCount) {
    TConnection& c = aConnection;
    for (std::size_t i = 0; i < aCount; ++i) {
        const unsigned char byte = aBytes[i];
        switch (c.iState) {
            case TConnection::EData:
                if (byte == KIac) {
                    c.iState = TConnection::EIac;
                } else if (byte == '\n') {
                    for (int q = 0; q < KQuantityCount; ++q) {
                        if (c.iLine == Pools(q).iCommand) c.iCommands.push_back(q);
                    }
                    c.iLine.clear();
                } else if (byte != '\r' && c.iLine.size() < 64) {
                    c.iLine.push_back(static_cast<char>(byte));
                }
                break;
            case TConnection::EIac:
                c.iState = TConnection::EData;
                if (byte == KIac) {
                    c.iLine.push_back('\xff');
                } else if (byte >= KWill) {
                    c.iVerb = byte;
                    c.iState = TConnection::EVerb;
                } else if (byte == KSb) {
                    c.iSub.clear();
                    c.iState = TConnection::ESub;
                }
                break;
            case TConnection::EVerb: {
                c.iState = TConnection::EData;
                const int option = byte;
                const bool binary = !iPlan.iTextMode;
                if (c.iVerb == KWill && option == KComPort) {
                    c.iAnswers += Bytes({KIac, KDo, KComPort});
                } else if (c.iVerb == KWill && option == KBinary) {
                    c.iAnswers += Bytes({KIac, binary ? KDo : KDont, KBinary});
                } else if (c.iVerb == KDo && option == KBinary) {
                    c.iAnswers += Bytes({KIac, binary ? KWill : KWont, KBinary});
                } else if ((c.iVerb == KWont || c.iVerb == KDont) && option != KBinary && option != KComPort) {
                    // A refused offer, made again.
                    if (c.iPingPong > 0) {
                        --c.iPingPong;
                        c.iAnswers += Bytes({KIac, c.iVerb == KWont ? KDo : KWill, option});
                    }
                } else if (c.iVerb == KDo) {
                    c.iAnswers += Bytes({KIac, KWont, option});
                } else if (c.iVerb == KWill) {
                    c.iAnswers += Bytes({KIac, KDont, option});
                }
                break;
            }
            case TConnection::ESub:
                if (byte == KIac) {
                    c.iState = TConnection::ESubIac;
                } else if (c.iSub.size() < 64) {
                    c.iSub.push_back(static_cast<char>(byte));
                }
                break;
            case TConnection::ESubIac:
                if (byte == KIac) {
                    c.iSub.push_back('\xff');
                    c.iState = TConnection::ESub;
                    break;
                }
                c.iState = TConnection::EData;
                if (byte != KSe || c.iSub.size() < 2 || static_cast<unsigned char>(c.iSub[0]) != KComPort) break;
                {
                    const int code = static_cast<unsigned char>(c.iSub[1]);
                    const std::string value = c.iSub.substr(2);
                    if (code == 12) {
                        const bool withhold = c.iPurges++ == 0 ? !iPlan.iAnswersPurge : c.iWithhold;
                        if (withhold) {
                            Note("purge withheld");
                        } else {
                            c.iAnswers += KPurgeAnswer;
                        }
                    } else if ((code >= 1 && code <= 4) || (code == 5 && iPlan.iAnswersControl)) {
                        c.iAnswers += Bytes({KIac, KSb, KComPort, code + 100}) + Escaped(value) + Bytes({KIac, KSe});
                    }
                }
                break;
        }
    }
}

// Sends every byte, whole, waiting as the tool reads; false when the
// connection has ended. Units are never cut: a cut command would make the
// tool read data the plan never sent.
bool CHostileServer::Write(TConnection& aConnection, const std::string& aBytes, bool aReadMeanwhile) {
    std::size_t sent = 0;
    while (sent < aBytes.size()) {
        if (aConnection.iEnded || aConnection.iHalfClosed || iStop || aConnection.OutOfTime()) return false;
        const ssize_t n =
            send(aConnection.iFd, aBytes.data() + sent, aBytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            Track(aConnection, aBytes.data() + sent, static_cast<std::size_t>(n));
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            aConnection.iEnded = true;
            return false;
        }
        if (aReadMeanwhile && !aConnection.iDeaf) {
            Pump(aConnection, 1000);
        } else {
            pollfd fd = {aConnection.iFd, POLLOUT, 0};
            poll(&fd, 1, 5);
        }
    }
    return true;
}

void CHostileServer::Perform(TConnection& aConnection, const TAction& aAction) {
    switch (aAction.iKind) {
        case TAction::ESend:
            if (aAction.iPiece == 0) {
                Write(aConnection, aAction.iBytes, true);
                break;
            }
            for (std::size_t at = 0; at < aAction.iBytes.size() && !aConnection.iEnded; at += aAction.iPiece) {
                if (!Write(aConnection, aAction.iBytes.substr(at, aAction.iPiece), true)) break;
                Pump(aConnection, aAction.iMicros);
            }
            break;
        case TAction::EPause: Pump(aConnection, aAction.iMicros); break;
        case TAction::EFlood: {
            // Dense: the tool finds bytes waiting whenever it looks.
            std::string burst;
            while (burst.size() < 4096) burst += aAction.iBytes;
            const auto until = TClock::now() + std::chrono::microseconds(aAction.iMicros);
            while (TClock::now() < until && Write(aConnection, burst, true)) Pump(aConnection, 0);
            break;
        }
        case TAction::EPurgeAnswer: Write(aConnection, KPurgeAnswer, true); break;
        case TAction::EDeaf: aConnection.iDeaf = true; break;
        case TAction::EHalfClose:
            shutdown(aConnection.iFd, SHUT_WR);
            aConnection.iHalfClosed = true;
            break;
        case TAction::EReset: {
            const linger reset = {1, 0};
            setsockopt(aConnection.iFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(aConnection.iFd);
            aConnection.iFd = -1;
            aConnection.iEnded = true;
            break;
        }
        case TAction::EClose:
            close(aConnection.iFd);
            aConnection.iFd = -1;
            aConnection.iEnded = true;
            break;
    }
}

void CHostileServer::Play(TConnection& aConnection, int aIndex) {
    TConnection& c = aConnection;
    if (aIndex < iPlan.iBusy) {
        Note("busy");
        Write(c, "Port already in use\r\n", false);
        return;
    }
    Note("connected");
    for (const TAction& action : iPlan.iOpening) Perform(c, action);
    c.iWithhold = iPlan.iCommands[0].iWithholdPurge || !iPlan.iAnswersPurge;
    if (iPlan.iOpenFloodMicros > 0) {
        // The open's own purge is answered, then the flood holds the line.
        Pump(c, 50000);
        TAction flood;
        flood.iKind = TAction::EFlood;
        flood.iBytes = Bytes({255, 241});
        flood.iMicros = iPlan.iOpenFloodMicros;
        Perform(c, flood);
    }
    for (;;) {
        while (c.iCommands.empty() && Pump(c, 10000)) {
        }
        if (c.iCommands.empty()) break;
        const int q = c.iCommands.front();
        c.iCommands.pop_front();
        const TCommandScript& script = iPlan.iCommands[q];
        Note(std::string("command ") + Pools(q).iCommand);
        if (script.iHow.empty()) continue;
        // Answers held back inside a subnegotiation go right after its end,
        // at their place in the stream, not in the middle of a reply.
        for (const TAction& action : script.iActions) {
            Perform(c, action);
            if (!c.iEnded) Flush(c);
        }
        if (script.iEnds) break;
        c.iWithhold = (q + 1 < KQuantityCount && iPlan.iCommands[q + 1].iWithholdPurge) || !iPlan.iAnswersPurge;
    }
    // Until the tool closes, as a server does.
    while (Pump(c, 10000)) {
    }
    Note("ended");
}
