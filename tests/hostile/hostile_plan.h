// One seed's hostile server: how it agrees on the open, and what it sends
// for each command, the sensor's reply inside a Telnet stream drawn from
// everything a server may send or withhold.
#ifndef TARNEL_HOSTILE_PLAN_H
#define TARNEL_HOSTILE_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "pools.h"

struct TAction {
    enum TKind {
        ESend,         // iBytes, in pieces of iPiece bytes (0: at once) iMicros apart
        EPause,        // iMicros
        EFlood,        // iBytes over and over for iMicros, in bursts
        EPurgeAnswer,  // the answer to a purge, late
        EDeaf,         // reads nothing more
        EHalfClose,    // sends nothing more
        EReset,        // drops the connection with a reset
        EClose,
    };
    TKind iKind = ESend;
    std::string iBytes;
    std::size_t iPiece = 0;
    long iMicros = 0;
};

struct TCommandScript {
    std::string iHow;               // in words
    std::vector<TAction> iActions;  // played once the command has come
    bool iWithholdPurge = false;    // the purge before it is not answered
    bool iLong = false;             // its reply may come past the exchange's second
    bool iEnds = false;             // the connection ends in it: no later command is answered
    // The reply's data, and what it prints when it is read whole.
    std::string iReply;
    bool iObtained = false;
    std::string iPrinted;
};

struct THostilePlan {
    std::uint32_t iSeed = 0;
    bool iJson = false;
    int iBusy = 0;               // connections turned away as busy first
    bool iTextMode = false;      // refuses BINARY: a lone carriage return goes as CR NUL
    bool iAnswersPurge = true;   // answers purges (and so is awaited)
    bool iAnswersControl = true;
    int iPingPong = 0;           // times a refused option is offered again
    std::vector<TAction> iOpening;  // sent on connecting, before the answers
    long iOpenFloodMicros = 0;      // non-data right after the answers
    TCommandScript iCommands[KQuantityCount];
};

THostilePlan DrawHostilePlan(std::uint32_t aSeed);
std::string DescribeHostile(const THostilePlan& aPlan);

// The run's bound by the manual, without process start: the open's second,
// a second for each exchange, one more for a reply that may be cut at its
// second, and 2.5 s of listening after a failed exchange.
double HostileBoundSeconds(const THostilePlan& aPlan);

#endif
