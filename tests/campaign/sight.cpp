#include "sight.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

constexpr long long KSecondUs = 1000000;
constexpr long long KDoubtListenUs = 2500000;

struct TLine {
    long long iEndUs;
    bool iCounted;  // anything but blanks, tabs and carriage returns: a line more
};

bool Blank(const std::string& aText) { return aText.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

bool ShiftOutOfSight(const std::vector<TSensorChunk>& aChunks, long long aFromUs, long long aToUs) {
    // Each exchange is a lone line feed, then the command and its line feed.
    std::vector<long long> commands;
    int feeds = 0;
    for (const TSensorChunk& chunk : aChunks) {
        if (chunk.iSent || chunk.iMicros < aFromUs || chunk.iMicros > aToUs) continue;
        for (char byte : chunk.iBytes) {
            if (byte == '\n' && ++feeds % 2 == 0) commands.push_back(chunk.iMicros);
        }
    }
    if (commands.size() < 2) return false;
    // Lines from the first command on; what came before it was purged. The
    // lines after the run count too: a run that ended its listening sooner
    // than documented did not see them.
    std::vector<TLine> lines;
    std::string text;
    for (const TSensorChunk& chunk : aChunks) {
        if (!chunk.iSent || chunk.iMicros < commands.front()) continue;
        for (char byte : chunk.iBytes) {
            if (byte != '\n') {
                text += byte;
                continue;
            }
            lines.push_back({chunk.iMicros, !Blank(text)});
            text.clear();
        }
    }
    std::size_t next = 0;
    std::vector<long long> latencies;
    long long exchangeEnd = 0;
    bool failed = false;
    for (long long command : commands) {
        // A line that ends before the command is seen by the look before it.
        for (; next < lines.size() && lines[next].iEndUs <= command; ++next) {
            if (lines[next].iCounted) return false;
        }
        // The exchange takes the first line after its command, blank or not.
        if (next == lines.size() || lines[next].iEndUs > command + KSecondUs) {
            failed = true;
            exchangeEnd = command + KSecondUs;
            continue;
        }
        latencies.push_back(lines[next].iEndUs - command);
        exchangeEnd = lines[next].iEndUs;
        ++next;
    }
    if (latencies.empty()) return false;
    // After a failed exchange the tool listens 2.5 s whatever the latencies.
    long long listening = KDoubtListenUs;
    if (!failed) {
        long long pair = 0;
        for (std::size_t i = 1; i < latencies.size(); ++i) pair = std::max(pair, latencies[i - 1] + latencies[i]);
        const long long longest = *std::max_element(latencies.begin(), latencies.end());
        listening = std::min(pair, KSecondUs) + std::clamp(longest - 1000, 0LL, 100000LL) + 2000;
    }
    for (; next < lines.size(); ++next) {
        if (lines[next].iCounted) return lines[next].iEndUs > exchangeEnd + listening;
    }
    // Nothing more came while the sensor ran.
    return true;
}
