/*
 * Turns the command line into run settings held in the globals of settings.h, then prints the
 * help, lists ports, or reads one device. ReadSelection opens gSerial and runs each selected query
 * between BeginQueries and EndQueries while console output is held, storing each value with the
 * messages its exchange printed. Go then prints the results in a fixed order, and prints every
 * value as missing when EndQueries reports an extra line or a cut transfer.
 */
#include "cli/frontend.h"

#include <getopt.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/console.h"
#include "line/device-text.h"
#include "line/port-listing.h"
#include "line/open-cause.h"
#include "cli/output.h"
#include "exchange/query.h"
#include "cli/settings.h"
#include "support/utils.h"

// With no option given, only pressure is read, as bare text.
std::uint8_t gReadTemperature = 0;
std::uint8_t gReadHumidity = 0;
std::uint8_t gReadPressure = 1;
std::uint8_t gReadName = 0;
std::uint8_t gJsonFormat = 0;
std::int32_t gVerbose = 0;
const char* gDevice = nullptr;

std::int32_t gArgCnt = 0;
char** gArgList = nullptr;

CSerial gSerial;

namespace {

// Long options alone.
const int KListPortsOption = 0x100;
bool gListPorts = false;

// getopt_long also returns '?' for an unknown option or a -d without its value, so ParseOptions
// treats --help and all such errors alike: the run ends with the help.
const option KLongOptions[] = {
    {"help", no_argument, nullptr, '?'},
    {"verbose", no_argument, nullptr, 'v'},
    {"device", required_argument, nullptr, 'd'},
    {"temperature", no_argument, nullptr, 't'},
    {"humidity", no_argument, nullptr, 'h'},
    {"pressure", no_argument, nullptr, 'p'},
    {"name", no_argument, nullptr, 'n'},
    {"all", no_argument, nullptr, 'a'},
    {"json", no_argument, nullptr, 'j'},
    {"list-ports", no_argument, nullptr, KListPortsOption},
    {nullptr, 0, nullptr, 0},
};

const char KShortOptions[] = "vd:thpajn";

const char KHelpText[] =
    "Options:\n"
    "  --help                          Show this help.\n"
    "  -v, --verbose                   Verbose mode.\n"
    "  -d DEVICE, --device=DEVICE      Set device / port.\n"
    "  -t, --temperature               Read Temperature (default)\n"
    "  -h, --humidity                  Read Humidity\n"
    "  -p, --pressure                  Read Pressure\n"
    "  -n, --name                      Read Sensor name\n"
    "  -a, --all                       Read Temperature, Humidity and Pressure\n"
    "  -j, --json                      Result in JSON string\n"
    "  --list-ports                    List serial ports (with -n: their sensors' names)";

// The three quantity flags are always set together, so the last of -t, -h, -p, -n or -a decides
// which readings are taken.
void Select(std::uint8_t aTemperature, std::uint8_t aHumidity, std::uint8_t aPressure) {
    gReadTemperature = aTemperature;
    gReadHumidity = aHumidity;
    gReadPressure = aPressure;
}

// False when the run must end with the help.
bool ParseOptions() {
    int value;
    while ((value = getopt_long(gArgCnt, gArgList, KShortOptions, KLongOptions, nullptr)) != -1) {
        switch (value) {
            // Only -t, -n and -a set the name flag; -h and -p leave it as it is. So -n -h reads
            // humidity and the name, while -n -t reads temperature alone.
            case 't': Select(1, 0, 0); gReadName = 0; break;
            case 'h': Select(0, 1, 0); break;
            case 'p': Select(0, 0, 1); break;
            case 'n': Select(0, 0, 0); gReadName = 1; break;
            case 'a': Select(1, 1, 1); gReadName = 1; break;
            case 'j': gJsonFormat = 1; break;
            case 'v': gVerbose = 1; break;
            case 'd': gDevice = optarg; break;
            case KListPortsOption: gListPorts = true; break;
            // ParseOptions runs before gDevice or gListPorts is looked at, so a bad option prints
            // the help even when the other options were valid.
            default: return false;
        }
    }
    return true;
}

void ShowBannerAndHelp() {
    ShowProgramInfo();
    ShowHelp();
}

}  // namespace

void ShowProgramInfo() {
    OutText("tarnel V1.00.00");
    OutText(" (build on " __DATE__ " " __TIME__ ")");
    OutText(" Reads an environmental sensor on a serial port.\n");
}

void ShowHelp() {
    OutText("\n");
    OutFormat("Usage: %s [options]\n", FileNameOnly(gArgList[0] != nullptr ? gArgList[0] : ""));
    OutText(KHelpText);
    OutText("\n\n\n");
}

void ResetRunSettings() {
    gReadTemperature = 0;
    gReadHumidity = 0;
    gReadPressure = 1;
    gReadName = 0;
    gJsonFormat = 0;
    gVerbose = 0;
    gDevice = nullptr;
    gListPorts = false;
    optind = 0;  // makes the parser start afresh, environment included
}

void ReadSelection(TSelectionRun& aRun) {
    // A COM text is cut and upper-cased (com3 is COM3); a device's path and
    // a network port's text are used as typed, whatever their length.
    char buffer[64];
    const char* device = gDevice;
    if (ClassifyDevice(gDevice) == EDeviceComPort) {
        // At most 63 characters are kept. The explicit terminator covers a longer text, which
        // strncpy leaves unterminated.
        std::strncpy(buffer, gDevice, sizeof buffer);
        buffer[sizeof buffer - 1] = '\0';
        for (char* c = buffer; *c != '\0'; ++c) {
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        }
        device = buffer;
    }

    // The pointer device points into buffer only while this function runs; iDevice takes its own
    // copy as a std::string.
    aRun.iDevice = device;
    const bool portOpen = gSerial.Open(device, "115200 N81") >= 0;
    aRun.iPortOpen = portOpen;
    if (!portOpen) aRun.iCause = OpenCause(gSerial.iLastErrorCode, device);
    // These messages come before HoldOutput, so they are written at once, ahead of everything
    // else.
    if (!portOpen && gVerbose) {
        OutFormat("%s: %s\n", device, MessageText(gSerial.iLastError));
        if (!aRun.iCause.empty()) OutFormat("%s: %s\n", device, aRun.iCause.c_str());
    }

    // The results and the exchanges' messages are held until the run's
    // replies are known to be each its own command's, then printed as they
    // came, or as missing.
    HoldOutput();
    std::vector<TResult>& results = aRun.iResults;
    // BeginQueries clears the exchange state of any earlier run. With a closed port no exchange
    // takes place, and each selected result is simply recorded as missing.
    if (portOpen) BeginQueries();
    // This order matches the positions output.cpp assumes when it places JSON commas, with the
    // name after the three readings.
    const TQuantity readings[] = {ETemperature, EHumidity, EPressure};
    for (TQuantity quantity : readings) {
        if (!IsSelected(quantity)) continue;
        TResult result{};
        result.iQuantity = quantity;
        result.iReading = portOpen ? QueryReading(quantity) : KMissingReading;
        result.iObtained = !IsMissing(result.iReading);
        // TakeHeld hands over only what this query printed and keeps holding, so each result
        // carries just its own messages.
        result.iMessages = TakeHeld();
        results.push_back(result);
    }
    if (gReadName) {
        TResult result{};
        result.iQuantity = KNameItem;
        if (portOpen) {
            result.iObtained = QueryName(result.iName);
        } else {
            std::strncpy(result.iName, KMissingName, sizeof result.iName - 1);
        }
        result.iMessages = TakeHeld();
        results.push_back(result);
    }
    // The && skips EndQueries on a closed port. Any output EndQueries makes is collected as
    // iTrailing.
    aRun.iStrayLine = portOpen && EndQueries();
    aRun.iTrailing = TakeHeld();
    ReleaseOutput();
}

int Go() {
    if (!ParseOptions()) {
        ShowBannerAndHelp();
        return EExitHelp;
    }
    // The listing opens no port, unless asked to ask them for names.
    if (gListPorts) return ListSerialPorts(gJsonFormat != 0, gReadName != 0);
    if (gDevice == nullptr) {
        ShowBannerAndHelp();
        return EExitHelp;
    }
    if (gVerbose) ShowProgramInfo();

    TSelectionRun run;
    ReadSelection(run);

    const bool strayLine = run.iStrayLine;
    const std::vector<TResult>& results = run.iResults;
    const std::string& trailing = run.iTrailing;
    // This starts false when the port failed or an extra line came, so the run exits with
    // EExitMissing even if every result says it was obtained.
    bool allObtained = run.iPortOpen && !strayLine;
    if (gJsonFormat) PrintJsonOpening();
    // The error is printed once, before the results, and only with -v. All values below are then
    // printed as missing.
    if (strayLine && gVerbose) OutFormat("ERROR: %s\n", UnprovenMessage());
    for (const TResult& result : results) {
        // Each result's held messages are written just before its value, in the order they had
        // during the exchanges.
        OutText(result.iMessages.c_str());
        allObtained = allObtained && result.iObtained;
        if (result.iQuantity == KNameItem) {
            PrintName(strayLine ? KMissingName : result.iName);
        } else {
            PrintReading(static_cast<TQuantity>(result.iQuantity), strayLine ? KMissingReading : result.iReading);
        }
    }
    OutText(trailing.c_str());
    if (gJsonFormat) PrintJsonClosing();
    return allObtained ? EExitAllRead : EExitMissing;
}
