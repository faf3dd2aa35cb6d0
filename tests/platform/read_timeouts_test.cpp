// What a read waits for under each form of the read time-outs: the one
// reading the POSIX layer, the network line and the scripted port share.
#include <gtest/gtest.h>

#include "platform/read-timeouts.h"

TEST(ReadTimeouts, EachFormWaitsAsDocumented) {
    struct TCase {
        const char* iWhat;
        COMMTIMEOUTS iTimeouts;
        DWORD iCount;
        TReadWait iWait;
    };
    const DWORD M = MAXDWORD;
    const TCase cases[] = {
        {"the open's window", {1, 0, 1, 10, 100}, 64, {false, false, true, 1, true, 1}},
        {"at once", {M, 0, 0, 0, 0}, 64, {true, false, true, 0, false, 0}},
        {"first bytes", {M, M, 500, 0, 0}, 64, {false, true, true, 500, false, 0}},
        {"first bytes needs a constant", {M, M, 0, 0, 0}, 2, {false, false, true, 2ull * M, false, 0}},
        {"first bytes needs a bounded constant", {M, M, M, 0, 0}, 1, {false, false, true, 2ull * M, false, 0}},
        {"for the count", {0, 0, 0, 0, 0}, 64, {false, false, false, 0, false, 0}},
        {"interval alone", {5, 0, 0, 0, 0}, 64, {false, false, false, 0, true, 5}},
        {"per byte and constant", {0, 10, 100, 0, 0}, 4, {false, false, true, 140, false, 0}},
        {"beyond any wait", {0, M, M, 0, 0}, M, {false, false, true, KReadWaitMaxMs, false, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.iWhat);
        const TReadWait wait = DecodeReadTimeouts(c.iTimeouts, c.iCount);
        EXPECT_EQ(wait.iImmediate, c.iWait.iImmediate);
        EXPECT_EQ(wait.iFirstBytes, c.iWait.iFirstBytes);
        EXPECT_EQ(wait.iTotal, c.iWait.iTotal);
        EXPECT_EQ(wait.iTotalMs, c.iWait.iTotalMs);
        EXPECT_EQ(wait.iInterval, c.iWait.iInterval);
        EXPECT_EQ(wait.iIntervalMs, c.iWait.iIntervalMs);
    }
}
