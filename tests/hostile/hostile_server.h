// A hostile Telnet server on the loopback that plays one plan: it agrees on
// the open as the plan says, answers each command the tool sends, in turn,
// with the actions drawn for it, and meanwhile answers what the tool asks
// (options, settings, purges) unless the plan withholds it.
#ifndef TARNEL_HOSTILE_SERVER_H
#define TARNEL_HOSTILE_SERVER_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "hostile_plan.h"

class CHostileServer {
public:
    explicit CHostileServer(const THostilePlan& aPlan);
    ~CHostileServer();
    CHostileServer(const CHostileServer&) = delete;
    CHostileServer& operator=(const CHostileServer&) = delete;

    std::string Device() const;
    // What the server did, one line an event, for a failure's report.
    std::string Log();

private:
    struct TConnection;
    void Serve();
    void Play(TConnection& aConnection, int aIndex);
    bool Pump(TConnection& aConnection, long aMicros);
    void Parse(TConnection& aConnection, const unsigned char* aBytes, std::size_t aCount);
    void Flush(TConnection& aConnection);
    void Track(TConnection& aConnection, const char* aBytes, std::size_t aCount);
    bool Write(TConnection& aConnection, const std::string& aBytes, bool aReadMeanwhile);
    void Perform(TConnection& aConnection, const TAction& aAction);
    void Note(const std::string& aEvent);

    THostilePlan iPlan;
    int iListen = -1;
    int iPort = 0;
    std::atomic<bool> iStop{false};
    std::mutex iMutex;
    std::string iLog;
    std::thread iThread;
};

#endif
