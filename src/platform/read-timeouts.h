// What a read waits for under a port's COMMTIMEOUTS, as Windows documents
// them: one reading for the POSIX serial layer, the network line and the
// tests' scripted port.
#ifndef TARNEL_PLATFORM_READ_TIMEOUTS_H
#define TARNEL_PLATFORM_READ_TIMEOUTS_H

#include <cstdint>

#include "comm.h"

struct TReadWait {
    bool iImmediate;           // returns at once with what has come
    bool iFirstBytes;          // returns with the first bytes to come
    bool iTotal;               // a limit on the whole read; else it waits for its count
    std::uint64_t iTotalMs;    // that limit, from the read's start
    bool iInterval;            // a limit between bytes, once the first has come
    std::uint64_t iIntervalMs;
};

// For a read of aCount bytes. The total limit is at most KReadWaitMaxMs, so
// that it stays in range in micro- and nanoseconds.
TReadWait DecodeReadTimeouts(const COMMTIMEOUTS& aTimeouts, DWORD aCount);

const std::uint64_t KReadWaitMaxMs = std::uint64_t(1) << 40;

#endif
