/*
 * Parses the simulated sensor's log into chunks, one per line: a microsecond stamp, a direction
 * word, then hex pairs. The received byte stream and the failure-message timeline are both built
 * by reparsing the whole log through SensorChunks. SplitExchanges then cuts received bytes into
 * line-feed-ended two-letter commands. ParseReportLine reads one report line into a map on its
 * own. Lines that do not parse are dropped without notice.
 */
#include "sensor_files.h"

#include <cstdio>
#include <sstream>

#include "hex.h"

std::vector<TSensorChunk> SensorChunks(const std::string& aLogText) {
    std::vector<TSensorChunk> chunks;
    for (const std::string& line : SplitLines(aLogText)) {
        std::istringstream fields(line);
        TSensorChunk chunk{0, false, ""};
        std::string direction;
        // A line without a number followed by a word, such as an empty one, is skipped; any
        // direction other than "tx" counts as received.
        if (!(fields >> chunk.iMicros >> direction)) continue;
        chunk.iSent = direction == "tx";
        // Hex pairs may be split by blanks and are glued back together, so "0a 1b" and "0a1b" give
        // the same two bytes.
        std::string hex;
        std::string pair;
        while (fields >> pair) hex += pair;
        // An odd digit count or a non-hex character drops the whole line, never part of it.
        if (!Unhex(hex, &chunk.iBytes)) continue;
        chunks.push_back(chunk);
    }
    return chunks;
}

std::string SensorReceivedBytes(const std::string& aLogText) {
    std::string bytes;
    for (const TSensorChunk& chunk : SensorChunks(aLogText)) {
        if (!chunk.iSent) bytes += chunk.iBytes;
    }
    return bytes;
}

std::string SensorTimeline(const std::string& aLogText, std::size_t aLastLines, long long aJoinMicros) {
    std::vector<TSensorChunk> chunks;
    long long last = 0;
    for (const TSensorChunk& chunk : SensorChunks(aLogText)) {
        // Joining compares with the previous raw chunk's time, not with the start of the merged
        // line, so a run keeps merging however long it lasts: with aJoinMicros 500, rx chunks at
        // 0, 400 and 800 make one line stamped 0.
        if (!chunks.empty() && chunks.back().iSent == chunk.iSent && chunk.iMicros - last <= aJoinMicros) {
            chunks.back().iBytes += chunk.iBytes;
        } else {
            chunks.push_back(chunk);
        }
        last = chunk.iMicros;
    }
    // Keeps at most aLastLines merged lines: with 10 lines and aLastLines 3, printing starts at
    // index 7; aLastLines 0 prints nothing.
    std::size_t first = chunks.size() > aLastLines ? chunks.size() - aLastLines : 0;
    std::ostringstream text;
    for (std::size_t i = first; i < chunks.size(); ++i) {
        char stamp[32];
        const long long micros = chunks[i].iMicros - chunks[first].iMicros;
        std::snprintf(stamp, sizeof stamp, "%+9.3f ms ", static_cast<double>(micros) / 1000.0);
        text << "    " << stamp << (chunks[i].iSent ? "tx" : "rx") << " \"" << Visible(chunks[i].iBytes) << "\"\n";
    }
    return text.str();
}

bool SplitExchanges(const std::string& aBytes, std::vector<std::string>& aCommands, int& aLoneFeeds,
                    std::string& aProblem) {
    aCommands.clear();
    aLoneFeeds = 0;
    std::string::size_type at = 0;
    while (at < aBytes.size()) {
        // Only one lone feed is taken per pass; a second feed in a row fails the command test
        // below and is reported as unexpected.
        if (aBytes[at] == '\n') {
            ++aLoneFeeds;
            ++at;
        }
        // A command is 'G', any byte but a line feed, then a line feed: "\nGV\n" gives "GV" with
        // one lone feed, and a command needs no feed before it.
        if (at + 3 <= aBytes.size() && aBytes[at] == 'G' && aBytes[at + 1] != '\n' && aBytes[at + 2] == '\n') {
            aCommands.push_back(aBytes.substr(at, 2));
            at += 3;
            continue;
        }
        // A lone feed as the very last byte ends the loop without error.
        if (at == aBytes.size()) break;
        std::ostringstream problem;
        // Masking with 0xFF prints byte 0xFF as "ff" even where char is signed; commands found
        // before the failure stay in aCommands.
        problem << "unexpected byte 0x" << std::hex << (static_cast<unsigned>(aBytes[at]) & 0xFFu) << " at offset "
                << std::dec << at << " after " << aCommands.size() << " command(s)";
        aProblem = problem.str();
        return false;
    }
    return true;
}

std::map<std::string, std::string> ParseReportLine(const std::string& aLine) {
    std::map<std::string, std::string> fields;
    std::istringstream words(aLine);
    std::string word;
    // The first word goes under "command", empty for an empty line; words without '=' are skipped,
    // a repeated key keeps its last value, and a value keeps any further '=' since only the first
    // one splits.
    words >> word;
    fields["command"] = word;
    while (words >> word) {
        std::string::size_type equals = word.find('=');
        if (equals == std::string::npos) continue;
        fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return fields;
}
