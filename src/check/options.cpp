#include "check/options.h"

#include <getopt.h>

#include <cstring>

#include "exchange/results.h"

namespace {

const option KLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"device", required_argument, nullptr, 'd'},
    {"sensor", required_argument, nullptr, 's'},
    {"quantities", required_argument, nullptr, 'q'},
    {"warning", required_argument, nullptr, 'w'},
    {"critical", required_argument, nullptr, 'c'},
    {"timeout", required_argument, nullptr, 't'},
    {"checkmk", no_argument, nullptr, 'K'},
    {"prtg", no_argument, nullptr, 'P'},
    {nullptr, 0, nullptr, 0},
};

const char KShortOptions[] = ":hVd:s:q:w:c:t:";

const char* const KQuantityNames[] = {"temperature", "humidity", "pressure"};

std::vector<std::string> SplitList(const std::string& aList) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = aList.find(',', start);
        parts.push_back(aList.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

bool ParseQuantities(const std::string& aList, std::vector<TQuantity>& aQuantities, std::string& aError) {
    aQuantities.clear();
    bool seen[3] = {false, false, false};
    for (const std::string& name : SplitList(aList)) {
        int found = -1;
        for (int i = 0; i < 3; ++i) {
            if (name == KQuantityNames[i]) found = i;
        }
        if (found < 0) {
            aError = "unknown quantity: " + name;
            return false;
        }
        if (seen[found]) {
            aError = "quantity named twice: " + name;
            return false;
        }
        seen[found] = true;
        aQuantities.push_back(static_cast<TQuantity>(found));
    }
    return true;
}

bool ParseTimeout(const char* aText, unsigned& aSeconds) {
    unsigned long seconds = 0;
    if (*aText == '\0') return false;
    for (const char* c = aText; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        seconds = seconds * 10 + static_cast<unsigned long>(*c - '0');
        if (seconds > KMaxTimeout) return false;
    }
    if (seconds == 0) return false;
    aSeconds = static_cast<unsigned>(seconds);
    return true;
}

bool Expressible(TCheckForm aForm, const TRange& aRange, std::string& aError) {
    if (aForm == EFormCheckmk) return CheckmkExpresses(aRange, aError);
    if (aForm == EFormPrtg) return PrtgExpresses(aRange, aError);
    return true;
}

// Gives each quantity its range from the list, by position; empty entries
// and entries past the list's end leave it without one.
bool ApplyRanges(const std::string& aList, bool TCheckItem::*aHas, TRange TCheckItem::*aRange, TCheckForm aForm,
                 std::vector<TCheckItem>& aItems, std::string& aError) {
    const std::vector<std::string> texts = SplitList(aList);
    if (texts.size() > aItems.size()) {
        aError = "more ranges than quantities: " + aList;
        return false;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].empty()) continue;
        TRange range;
        if (!ParseRange(texts[i].c_str(), range)) {
            aError = "not a range: " + texts[i];
            return false;
        }
        if (!Expressible(aForm, range, aError)) return false;
        aItems[i].*aHas = true;
        aItems[i].*aRange = range;
    }
    return true;
}

// The option getopt_long just refused: its letter, or the long one as typed.
std::string OptionName(char** aArgList) {
    if (optopt != 0) return std::string("-") + static_cast<char>(optopt);
    return aArgList[optind - 1];
}

}  // namespace

const char KCheckHelp[] =
    "Usage: check_tarnel -d DEVICE [-s NAME] [-q LIST] [-w RANGES] [-c RANGES] [-t SECONDS] [--checkmk | --prtg]\n"
    "Checks an environmental sensor on a serial port for a monitoring system.\n"
    "Options:\n"
    "  -h, --help                      Show this help.\n"
    "  -V, --version                   Show the version.\n"
    "  -d DEVICE, --device=DEVICE      Set device / port, as tarnel takes it.\n"
    "  -s NAME, --sensor=NAME          Expect the sensor of this name: another one\n"
    "                                  answering is CRITICAL, none UNKNOWN.\n"
    "  -q LIST, --quantities=LIST      Read these, separated by commas: temperature,\n"
    "                                  humidity, pressure (default: all three).\n"
    "  -w RANGES, --warning=RANGES     Warning ranges, separated by commas, one for\n"
    "                                  each quantity of -q in its order.\n"
    "  -c RANGES, --critical=RANGES    Critical ranges, likewise.\n"
    "  -t SECONDS, --timeout=SECONDS   End as UNKNOWN after this time (default 10).\n"
    "  --checkmk                       Print a Checkmk local check.\n"
    "  --prtg                          Print JSON for PRTG's EXE/Script Advanced sensor.\n"
    "A value outside its range alerts: 10 (0 to 10), 10: (10 or more), ~:10 (10 or\n"
    "less), 10:20; @10:20 alerts inside. A quantity not read is UNKNOWN.\n"
    "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.\n";

TParseOutcome ParseCheckOptions(int aArgCnt, char** aArgList, TCheckOptions& aOptions, std::string& aError) {
    std::vector<TQuantity> quantities = {ETemperature, EHumidity, EPressure};
    std::string warning;
    std::string critical;
    bool help = false;
    bool version = false;
    aError.clear();
    optind = 0;  // afresh, for more than one parse in one process
    opterr = 0;
    int value;
    while ((value = getopt_long(aArgCnt, aArgList, KShortOptions, KLongOptions, nullptr)) != -1) {
        std::string error;
        switch (value) {
            case 'h': help = true; break;
            case 'V': version = true; break;
            case 'd': aOptions.iDevice = optarg; break;
            case 's':
                aOptions.iSensor = optarg;
                aOptions.iHasSensor = true;
                // A name the tool prints for a name not read proves nothing.
                if (aOptions.iSensor.empty() || aOptions.iSensor == KMissingName) {
                    error = std::string("not a sensor's name: '") + optarg + "'";
                }
                break;
            case 'q': ParseQuantities(optarg, quantities, error); break;
            case 'w': warning = optarg; break;
            case 'c': critical = optarg; break;
            case 't':
                if (!ParseTimeout(optarg, aOptions.iTimeout)) {
                    error = "not a time-out of 1 to " + std::to_string(KMaxTimeout) + " seconds: " + optarg;
                }
                break;
            case 'K': aOptions.iForm = EFormCheckmk; break;
            case 'P': aOptions.iForm = EFormPrtg; break;
            case ':': error = std::string("option needs a value: ") + OptionName(aArgList); break;
            default: error = std::string("unknown option: ") + OptionName(aArgList); break;
        }
        if (aError.empty()) aError = error;
    }
    if (aError.empty() && optind < aArgCnt) aError = std::string("unexpected argument: ") + aArgList[optind];
    if (help) return EParseHelp;
    if (version) return EParseVersion;
    if (!aError.empty()) return EParseError;
    if (aOptions.iDevice.empty()) {
        aError = "no device: -d DEVICE";
        return EParseError;
    }
    // The output keeps the exchange's order; the ranges follow -q's.
    std::vector<TCheckItem> items;
    for (TQuantity quantity : quantities) {
        TCheckItem item;
        item.iQuantity = quantity;
        items.push_back(item);
    }
    if (!ApplyRanges(warning, &TCheckItem::iHasWarning, &TCheckItem::iWarning, aOptions.iForm, items, aError)) {
        return EParseError;
    }
    if (!ApplyRanges(critical, &TCheckItem::iHasCritical, &TCheckItem::iCritical, aOptions.iForm, items, aError)) {
        return EParseError;
    }
    aOptions.iItems.clear();
    for (TQuantity quantity : {ETemperature, EHumidity, EPressure}) {
        for (const TCheckItem& item : items) {
            if (item.iQuantity == quantity) aOptions.iItems.push_back(item);
        }
    }
    return EParseRun;
}
