/*
 * Turns the command line into a SimOptions. It first sets the four default replies, then reads
 * long options one at a time with getopt_long. Each option's argument is checked with ParseNumber,
 * SplitCommand, Unhex or ParseStartLine, and the result goes into one command's CommandBehaviour
 * or into the global fields. The first bad option stops parsing, with its message in aError;
 * --help returns at once. CommandText and CommandFromText map between SimCommand and its
 * two-letter text through one table, and PrintSimHelp writes the usage text.
 */
#include "sim-options.h"

#include "hex.h"
#include "line-settings.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// Indexed by the SimCommand value cast to int, so the order must follow the enum: Temperature,
// Humidity, Pressure, Name. CommandFromText casts the index back to the enum.
const char* const KCommandTexts[KCommandCount] = {"GT", "GH", "GP", "GN"};

// Starts at 256 so that no id can equal a character that getopt_long returns, such as '?' for an
// error. The first four must stay in SimCommand's order, because ParseSimOptions computes id -
// OptTemperature as an index into iCommands.
enum OptionId {
    OptTemperature = 256,
    OptHumidity,
    OptPressure,
    OptName,
    OptSilent,
    OptReply,
    OptSplit,
    OptDelay,
    OptHangup,
    OptHangupAfter,
    OptLink,
    OptReport,
    OptLog,
    OptRealtime,
    OptNoPacing,
    OptSequential,
    OptLatency,
    OptStream,
    OptStartLine,
    OptTerminal,
    OptScript,
    OptHelp,
};

// With a null flag pointer, getopt_long returns the last field as the option's id. The entry of
// nulls at the end marks the end of the table for getopt_long.
const struct option KSimLongOptions[] = {
    {"temperature", required_argument, nullptr, OptTemperature},
    {"humidity", required_argument, nullptr, OptHumidity},
    {"pressure", required_argument, nullptr, OptPressure},
    {"name", required_argument, nullptr, OptName},
    {"silent", required_argument, nullptr, OptSilent},
    {"reply", required_argument, nullptr, OptReply},
    {"split", required_argument, nullptr, OptSplit},
    {"delay", required_argument, nullptr, OptDelay},
    {"hangup", required_argument, nullptr, OptHangup},
    {"hangup-after", required_argument, nullptr, OptHangupAfter},
    {"link", required_argument, nullptr, OptLink},
    {"report", required_argument, nullptr, OptReport},
    {"log", required_argument, nullptr, OptLog},
    {"realtime", no_argument, nullptr, OptRealtime},
    {"no-pacing", no_argument, nullptr, OptNoPacing},
    {"sequential", no_argument, nullptr, OptSequential},
    {"latency", required_argument, nullptr, OptLatency},
    {"stream", required_argument, nullptr, OptStream},
    {"start-line", required_argument, nullptr, OptStartLine},
    {"terminal", required_argument, nullptr, OptTerminal},
    {"script", required_argument, nullptr, OptScript},
    {"help", no_argument, nullptr, OptHelp},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number in [aMin, aMax]; nothing else is accepted.
bool ParseNumber(const std::string& aText, long aMin, long aMax, long& aValue) {
    // strtol would skip a leading space and accept a '+'. Both are refused here, so "+5" and " 5"
    // fail even though strtol would read them as 5.
    if (aText.empty() || aText[0] == ' ' || aText[0] == '+') return false;
    // errno is cleared so that only an ERANGE from this call counts. A number too large for a long
    // sets it, and that number is refused.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(aText.c_str(), &end, 10);
    // end must reach the terminator, so trailing text is refused: "12us" and "1.5" both fail.
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    // The bounds belong to the caller. For example, --latency passes 10000, so "20000" fails here
    // even though it parsed.
    if (value < aMin || value > aMax) return false;
    aValue = value;
    return true;
}

// Splits "CMD:rest" and resolves CMD.
bool SplitCommand(const std::string& aText, SimCommand& aCommand, std::string& aRest, bool aNeedRest) {
    // With no colon, find gives npos and substr(0, npos) takes the whole text as the command name.
    std::string::size_type colon = aText.find(':');
    std::string name = aText.substr(0, colon);
    if (!CommandFromText(name, aCommand)) return false;
    // A bare command succeeds only when no rest is wanted. So --silent=GT passes, but --reply=GT
    // fails.
    if (colon == std::string::npos) {
        aRest.clear();
        return !aNeedRest;
    }
    // A colon where no rest is wanted fails, so --silent=GT:5 is refused. "GT:" with a rest wanted
    // yields an empty rest, which lets --reply=GT: send nothing.
    if (!aNeedRest) return false;
    aRest = aText.substr(colon + 1);
    return true;
}

// SPEED,FORMAT[,rtscts][,xonxoff] with FORMAT as in 7E2.
bool ParseStartLine(const std::string& aText, StartLine& aLine) {
    // Splits at every comma and keeps empty fields. "9600,7E2," gives three fields, and the empty
    // third one is then refused by the flag loop.
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type comma = aText.find(',', start);
        fields.push_back(aText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() < 2) return false;
    long speed = 0;
    // The minimum of 1 refuses 0 and negative speeds before the speed is checked against the
    // supported list.
    if (!ParseNumber(fields[0], 1, LONG_MAX, speed) || !IsSupportedStartSpeed(static_cast<unsigned long>(speed))) {
        return false;
    }
    const std::string& format = fields[1];
    // For "7E2", character 0 gives 7 data bits, character 1 gives even parity and character 2
    // gives 2 stop bits. Any other length fails, so "8N1X" is refused.
    if (format.size() != 3 || format[0] < '5' || format[0] > '8') return false;
    if (format[1] != 'N' && format[1] != 'E' && format[1] != 'O') return false;
    if (format[2] != '1' && format[2] != '2') return false;
    // Built in a local and copied out only when every field passes. A refused --start-line leaves
    // the earlier settings in the options unchanged.
    StartLine line;
    line.iSet = true;
    line.iSpeed = static_cast<unsigned>(speed);
    line.iDataBits = format[0] - '0';
    line.iParity = format[1];
    line.iStopBits = format[2] - '0';
    // Flags start at field 2 and may come in any order. A repeated flag is accepted, and any other
    // word fails.
    for (std::size_t i = 2; i < fields.size(); ++i) {
        if (fields[i] == "rtscts") {
            line.iRtsCts = true;
        } else if (fields[i] == "xonxoff") {
            line.iXonXoff = true;
        } else {
            return false;
        }
    }
    aLine = line;
    return true;
}

}  // namespace

// The index is not checked, so aCommand must be one of the four enum values.
const char* CommandText(SimCommand aCommand) {
    return KCommandTexts[static_cast<int>(aCommand)];
}

// The match is exact and case-sensitive: "gt", "GT " and the empty text all fail.
bool CommandFromText(const std::string& aText, SimCommand& aCommand) {
    for (int i = 0; i < KCommandCount; ++i) {
        if (aText == KCommandTexts[i]) {
            aCommand = static_cast<SimCommand>(i);
            return true;
        }
    }
    return false;
}

// The only conversion in the text is the program name. Any literal percent sign added to this text
// must be written doubled.
void PrintSimHelp(std::FILE* aOut, const char* aProgram) {
    std::fprintf(aOut,
        "Usage: %s [options]\n"
        "\n"
        "A simulated environmental sensor on a pseudo-terminal. Prints the path of the\n"
        "terminal's far end and a line feed, then answers until SIGTERM or SIGINT, or\n"
        "until its parent process ends. Input is split at line feeds; the lines GT, GH,\n"
        "GP and GN are answered with the reading's text and \"\\r\\n\", empty and unknown\n"
        "lines are ignored. CMD below is one of GT, GH, GP, GN; a fault option given\n"
        "again for the same command replaces the earlier one.\n"
        "\n"
        "Readings (sent verbatim, so malformed texts such as -1.-25 can be given):\n"
        "  --temperature=TEXT         reply to GT (default 23.4)\n"
        "  --humidity=TEXT            reply to GH (default 45.6)\n"
        "  --pressure=TEXT            reply to GP (default 1013.2)\n"
        "  --name=TEXT                reply to GN (default AB-1)\n"
        "\n"
        "Faults:\n"
        "  --silent=CMD               never answer CMD\n"
        "  --reply=CMD:HEX            answer CMD with exactly these bytes (hex pairs,\n"
        "                             no line end added; empty sends nothing)\n"
        "  --delay=[CMD:]MICROS       pause before answering CMD (every command\n"
        "                             without CMD)\n"
        "  --split=CMD:N:MICROS       send the first N bytes, pause, then the rest\n"
        "  --hangup=CMD               on CMD close the terminal (the other side sees a\n"
        "                             hang-up) and exit, without answering\n"
        "  --hangup-after=CMD         answer CMD, then hang up and exit as soon as\n"
        "                             anything more arrives (a device lost between two\n"
        "                             queries)\n"
        "  --script=FILE              play a timed script, one item a line, times in\n"
        "                             microseconds:\n"
        "                               CMD MICROS HEX     send these bytes MICROS after\n"
        "                                                  taking CMD (several lines: several\n"
        "                                                  chunks, each sent whole)\n"
        "                               CMD silent         CMD sends nothing\n"
        "                               CMD hangup MICROS  hang up MICROS after taking CMD\n"
        "                               * MICROS HEX       send these bytes unasked, MICROS\n"
        "                                                  after the first command arrived\n"
        "                             A command in the script ignores the options above;\n"
        "                             one not in it keeps them. With --sequential, what\n"
        "                             is sent unasked waits while a command is answered,\n"
        "                             and a command waits while it goes out\n"
        "\n"
        "The line:\n"
        "  Bytes take their time on the line, as on a real serial line: a frame of a\n"
        "  start bit, the data bits, the parity bit and the stop bits at the rate the\n"
        "  other side set on the terminal (86.8 us a byte at 115200 8N1). A command is\n"
        "  answered when its line feed has arrived; a byte of a reply reaches the\n"
        "  other side when its frame is complete. Replies go out in the order they are\n"
        "  due, one byte at a time; a reply once begun goes out whole, and a pause\n"
        "  inside one (--split) leaves the line to what falls due meanwhile.\n"
        "  --no-pacing                bytes take no time on the line\n"
        "  --sequential               answer one command at a time, as firmware does: a\n"
        "                             command that arrives while an earlier one is\n"
        "                             measured (--delay) or answered waits in the\n"
        "                             sensor's input until that reply is out; by\n"
        "                             default each command is answered when its own\n"
        "                             reply falls due, and late replies overlap\n"
        "                             (hang-up faults act on receipt either way)\n"
        "  --latency=MS               a USB adapter between line and terminal: bytes\n"
        "                             are held until MS ms after the first held byte,\n"
        "                             or until 62 are held\n"
        "  --stream=MICROS:HEX        a sensor left in its streaming mode: send these\n"
        "                             bytes unasked every MICROS us from the start,\n"
        "                             and answer commands as well\n"
        "\n"
        "Other:\n"
        "  --start-line=SPEED,FMT[,rtscts][,xonxoff]\n"
        "                             line settings to put on the terminal at start,\n"
        "                             e.g. 9600,7E2,rtscts (the pseudo-terminal itself\n"
        "                             always keeps 8 data bits and no parity)\n"
        "  --terminal=PATH            serve this existing terminal instead of a\n"
        "                             pseudo-terminal of its own (a gadget's ttyGS0, the\n"
        "                             far end of a pseudo-terminal a test holds): made\n"
        "                             raw, its line settings left to the other side;\n"
        "                             the sensor ends when it hangs up\n"
        "  --link=PATH                make PATH a symbolic link to the terminal (an\n"
        "                             existing link is put back at exit)\n"
        "  --report=FILE              for every command, append one line with the\n"
        "                             terminal's line settings as the other side set them\n"
        "  --log=FILE                 append one line per chunk of bytes received or\n"
        "                             sent: monotonic-clock microseconds, rx or tx, and\n"
        "                             the bytes in hex\n"
        "  --realtime                 ask for real-time scheduling (ignored if refused);\n"
        "                             hardware needs none, nor does the tool\n"
        "  --help                     show this help\n"
        "\n"
        "Exit status: 0 after a stop or a hang-up, 1 for a usage error, 2 when the\n"
        "terminal or a file could not be set up.\n",
        aProgram);
}

ParseOutcome ParseSimOptions(int aArgc, char** aArgv, SimOptions& aOptions, std::string& aError) {
    // Reset on every call, so nothing is left over from an earlier parse. The default replies
    // carry "\r\n" as the sensor's line end.
    aOptions = SimOptions();
    aOptions.iCommands[static_cast<int>(SimCommand::Temperature)].iReply = "23.4\r\n";
    aOptions.iCommands[static_cast<int>(SimCommand::Humidity)].iReply = "45.6\r\n";
    aOptions.iCommands[static_cast<int>(SimCommand::Pressure)].iReply = "1013.2\r\n";
    aOptions.iCommands[static_cast<int>(SimCommand::Name)].iReply = "AB-1\r\n";
    // Marks commands whose bytes were set exactly by --reply. A reading option then no longer
    // touches those bytes, so --reply wins whichever order the two come in.
    bool exact[KCommandCount] = {false, false, false, false};

    // opterr = 0 stops getopt_long from printing its own messages; errors go through aError
    // instead. optind = 1 makes scanning start at argv[1] again on each call.
    opterr = 0;
    optind = 1;
    for (;;) {
        // The empty short-option string means only long forms are known. Unknown options and
        // missing required values come back as ids that reach the default case.
        int id = getopt_long(aArgc, aArgv, "", KSimLongOptions, nullptr);
        if (id == -1) break;
        // optarg is null for options without an argument, and those leave value empty.
        std::string value = optarg != nullptr ? optarg : "";
        // A placeholder only. SplitCommand sets it before any use, and a --delay without CMD never
        // reads it.
        SimCommand command = SimCommand::Temperature;
        std::string rest;
        switch (id) {
            case OptTemperature:
            case OptHumidity:
            case OptPressure:
            case OptName: {
                // For example, --pressure gives OptPressure - OptTemperature = 2, which is
                // SimCommand::Pressure.
                int index = id - OptTemperature;
                if (!exact[index]) aOptions.iCommands[index].iReply = value + "\r\n";
                break;
            }
            case OptSilent:
            case OptHangup:
            case OptHangupAfter:
                // These options take a bare command. A later repeat only sets the same flag again,
                // and none of the three is ever cleared.
                if (!SplitCommand(value, command, rest, false)) {
                    aError = "bad command in '" + value + "' (want GT, GH, GP or GN)";
                    return ParseOutcome::Error;
                }
                if (id == OptSilent) aOptions.iCommands[static_cast<int>(command)].iSilent = true;
                if (id == OptHangup) aOptions.iCommands[static_cast<int>(command)].iHangup = true;
                if (id == OptHangupAfter) aOptions.iCommands[static_cast<int>(command)].iHangupAfter = true;
                break;
            case OptReply: {
                std::string bytes;
                if (!SplitCommand(value, command, rest, true) || !Unhex(rest, &bytes)) {
                    aError = "bad --reply '" + value + "' (want CMD:HEXBYTES)";
                    return ParseOutcome::Error;
                }
                aOptions.iCommands[static_cast<int>(command)].iReply = bytes;
                exact[static_cast<int>(command)] = true;
                break;
            }
            case OptDelay: {
                long micros = 0;
                // No colon means all four commands get the delay. A later --delay overrides
                // earlier ones only for the commands it names, so --delay=500 --delay=GT:0 leaves
                // GT at 0 and the others at 500.
                const bool every = value.find(':') == std::string::npos;
                const bool ok = every ? ParseNumber(value, 0, 60000000L, micros)
                                      : SplitCommand(value, command, rest, true) && ParseNumber(rest, 0, 60000000L, micros);
                if (!ok) {
                    aError = "bad --delay '" + value + "' (want [CMD:]MICROS, at most 60 s)";
                    return ParseOutcome::Error;
                }
                for (int i = 0; i < KCommandCount; ++i) {
                    if (every || i == static_cast<int>(command)) aOptions.iCommands[i].iDelayUs = micros;
                }
                break;
            }
            case OptSplit: {
                long bytes = 0;
                long micros = 0;
                std::string::size_type colon = std::string::npos;
                bool ok = SplitCommand(value, command, rest, true);
                if (ok) colon = rest.find(':');
                // For "GT:3:1000", the rest is "3:1000" and the colon is at 1. That gives 3 bytes,
                // at most 4096, and a pause of 1000 us, at most 60 s.
                ok = ok && colon != std::string::npos && ParseNumber(rest.substr(0, colon), 0, 4096, bytes) &&
                     ParseNumber(rest.substr(colon + 1), 0, 60000000L, micros);
                if (!ok) {
                    aError = "bad --split '" + value + "' (want CMD:NBYTES:MICROS)";
                    return ParseOutcome::Error;
                }
                CommandBehaviour& behaviour = aOptions.iCommands[static_cast<int>(command)];
                behaviour.iSplit = true;
                behaviour.iSplitBytes = static_cast<std::size_t>(bytes);
                behaviour.iSplitUs = micros;
                break;
            }
            // An empty value would leave iLinkPath empty, which main treats as making no link. So
            // it is refused here.
            case OptLink:
                if (value.empty()) {
                    aError = "--link needs a path";
                    return ParseOutcome::Error;
                }
                aOptions.iLinkPath = value;
                break;
            // An empty path is kept as it is. main opens no file then, so no report is written.
            case OptReport:
                aOptions.iReportPath = value;
                break;
            case OptLog:
                aOptions.iLogPath = value;
                break;
            case OptRealtime:
                aOptions.iRealtime = true;
                break;
            case OptNoPacing:
                aOptions.iPacing = false;
                break;
            case OptSequential:
                aOptions.iSequential = true;
                break;
            // Milliseconds become microseconds: 20 gives 20000, and the maximum of 10000 gives
            // 10000000.
            case OptLatency: {
                long millis = 0;
                if (!ParseNumber(value, 0, 10000, millis)) {
                    aError = "bad --latency '" + value + "' (want MS, at most 10000)";
                    return ParseOutcome::Error;
                }
                aOptions.iLatencyUs = millis * 1000;
                break;
            }
            case OptStream: {
                const std::string::size_type colon = value.find(':');
                long micros = 0;
                std::string bytes;
                // The period must be at least 1000 us and the bytes must not be empty, because
                // empty iStreamBytes means there is no stream.
                if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), 1000, 60000000L, micros) ||
                    !Unhex(value.substr(colon + 1), &bytes) || bytes.empty()) {
                    aError = "bad --stream '" + value + "' (want MICROS:HEXBYTES, at least 1000 us)";
                    return ParseOutcome::Error;
                }
                aOptions.iStreamUs = micros;
                aOptions.iStreamBytes = bytes;
                break;
            }
            case OptStartLine:
                if (!ParseStartLine(value, aOptions.iStartLine)) {
                    aError = "bad --start-line '" + value + "' (want SPEED,FMT[,rtscts][,xonxoff], e.g. 9600,7E2)";
                    return ParseOutcome::Error;
                }
                break;
            case OptScript:
                // The path is only stored here; main opens and parses the script after parsing
                // succeeds.
                if (value.empty()) {
                    aError = "--script needs a file";
                    return ParseOutcome::Error;
                }
                aOptions.iScriptPath = value;
                break;
            case OptTerminal:
                if (value.empty()) {
                    aError = "--terminal needs a path";
                    return ParseOutcome::Error;
                }
                aOptions.iTerminalPath = value;
                break;
            case OptHelp:
                // Returns at once, so options after --help are never checked.
                return ParseOutcome::Help;
            default:
                // getopt_long has already stepped past the offending word, so it sits at optind -
                // 1. The bounds check keeps that index inside argv.
                aError = std::string("unknown option or missing value: ") +
                         (optind > 0 && optind <= aArgc ? aArgv[optind - 1] : "?");
                return ParseOutcome::Error;
        }
    }
    // Any word left after the options is refused, for example a stray path with no option before
    // it.
    if (optind < aArgc) {
        aError = std::string("unexpected argument: ") + aArgv[optind];
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}
