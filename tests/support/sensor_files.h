// Reading what the simulated sensor wrote with --log and --report.
#ifndef TARNEL_TESTS_SENSOR_FILES_H
#define TARNEL_TESTS_SENSOR_FILES_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "text.h"

// One line of the sensor's log: a chunk of bytes received or sent.
struct TSensorChunk {
    long long iMicros;  // on the monotonic clock
    bool iSent;         // tx; rx otherwise
    std::string iBytes;
};

// The log's lines (one chunk per line: microseconds, rx or tx, then the
// bytes in hex).
std::vector<TSensorChunk> SensorChunks(const std::string& aLogText);

// Every byte the sensor received, in order.
std::string SensorReceivedBytes(const std::string& aLogText);

// The last lines of the log as a readable timeline (milliseconds relative to
// the first of them, direction, bytes), to show in a failure message. With
// aJoinMicros, chunks that follow one of the same direction within that
// time make one line with it: a reply's bytes, one a frame apart.
std::string SensorTimeline(const std::string& aLogText, std::size_t aLastLines, long long aJoinMicros = 0);

// The tool's exchanges in the received bytes: each is a lone line feed, which
// aLoneFeeds counts, then a two-letter command and a line feed. False, with
// the first byte that does not fit, when anything else was sent.
bool SplitExchanges(const std::string& aBytes, std::vector<std::string>& aCommands, int& aLoneFeeds,
                    std::string& aProblem);

// One report line: the command under "command", then its key=value fields.
std::map<std::string, std::string> ParseReportLine(const std::string& aLine);

#endif
