// A timed script for the simulated sensor: for each command, the chunks of
// bytes it sends and when, counted from the moment it takes the command,
// and lines it sends unasked, counted from the first command's arrival. What
// one generated plan of a sensor needs that the single-reply options cannot
// say: stray lines around a reply, a reply in any number of pieces, a
// stream, a hang-up at any moment.
#ifndef TARNEL_SENSOR_SIM_SCRIPT_H
#define TARNEL_SENSOR_SIM_SCRIPT_H

#include <string>
#include <vector>

#include "sim-options.h"

struct TTimedChunk {
    long iOffsetUs = 0;
    std::string iBytes;
};

struct TCommandScript {
    bool iScripted = false;    // false: the command's options apply
    std::vector<TTimedChunk> iChunks;  // in the order given
    long iHangupUs = -1;       // hang up this long after taking the command; -1: never
};

struct TSimScript {
    TCommandScript iCommands[KCommandCount];
    std::vector<TTimedChunk> iUnsolicited;  // ordered by offset
};

// Reads the script's lines:
//   CMD MICROS HEX     send the bytes MICROS after taking CMD
//   CMD silent         CMD is scripted and sends nothing
//   CMD hangup MICROS  hang up MICROS after taking CMD
//   * MICROS HEX       send the line unasked, MICROS after the first command
// Blank lines and lines that begin with # are skipped. False with the
// reason and the line's number on any other line.
bool ParseSimScript(const std::string& aText, TSimScript& aScript, std::string& aError);

#endif
