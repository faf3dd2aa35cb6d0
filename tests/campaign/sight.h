// What counting lines can see of one run, read from the sensor's log: the
// exchanges each take a line, and a line more shows only in the looks
// between them or within the listening after the last reply.
#ifndef TARNEL_CAMPAIGN_SIGHT_H
#define TARNEL_CAMPAIGN_SIGHT_H

#include <vector>

#include "sensor_files.h"

// Whether a shift of lines in the run whose commands came between aFromUs
// and aToUs (on the log's clock) was out of the tool's sight by its
// documented rule: each command took the first line after it (a blank one
// too) within its second, nothing but blank lines came between a line
// taken and the next command, and the first line after the last one taken
// came later than the listening those latencies call for (the longest sum
// of two consecutive latencies, up to a second, the longest latency less a
// millisecond, up to 100 ms, and 2 ms). A command left without a line in
// its second fails its exchange, and the listening is then 2.5 s from the
// last exchange's end. False wherever the log does not show that plainly.
bool ShiftOutOfSight(const std::vector<TSensorChunk>& aChunks, long long aFromUs, long long aToUs);

#endif
