#include "check/report.h"

#include <cstdlib>

#include "cli/json.h"

namespace {

const char* const KLabels[] = {"temperature", "humidity", "pressure"};
const char* const KUnits[] = {"\xC2\xB0" "C", "%", "hPa"};  // "°C" in UTF-8
// The performance data's own units: only "%" of them is one.
const char* const KPerfUnits[] = {"", "%", ""};
// PRTG keys a sensor's channels by name: these never change.
const char* const KChannels[] = {"Temperature", "Humidity", "Pressure"};

int Severity(TState aState) {
    switch (aState) {
        case EStateOk: return 0;
        case EStateWarning: return 1;
        case EStateUnknown: return 2;
        case EStateCritical: return 3;
    }
    return 2;
}

// A text from the command line or the port in a line whose syntax it must
// not break: the given characters and control characters become "_".
std::string Tamed(const std::string& aText, const char* aForbidden) {
    std::string out = aText;
    for (char& c : out) {
        const unsigned char byte = static_cast<unsigned char>(c);
        bool forbidden = byte < 0x20 || byte == 0x7F;
        for (const char* f = aForbidden; *f != '\0' && !forbidden; ++f) forbidden = c == *f;
        if (forbidden) c = '_';
    }
    return out;
}

std::string ItemText(const TCheckItem& aItem) {
    std::string text = KLabels[aItem.iQuantity];
    if (!aItem.iObtained) return text + " not obtained";
    text += " " + aItem.iValue + " " + KUnits[aItem.iQuantity];
    const TState state = ItemState(aItem);
    if (state == EStateCritical) text += " (critical)";
    if (state == EStateWarning) text += " (warning)";
    return text;
}

std::string Summary(const TCheckReport& aReport) {
    if (!aReport.iProblem.empty()) return aReport.iProblem;
    std::string text;
    for (const TCheckItem& item : aReport.iItems) {
        if (!text.empty()) text += ", ";
        text += ItemText(item);
    }
    return text;
}

// label=value[UOM];[warn];[crit], trailing empty fields left out.
std::string PerfItem(const TCheckItem& aItem) {
    std::string item = KLabels[aItem.iQuantity];
    item += "=";
    item += aItem.iObtained ? aItem.iValue + KPerfUnits[aItem.iQuantity] : std::string("U");
    const std::string warning = aItem.iHasWarning ? aItem.iWarning.iText : "";
    const std::string critical = aItem.iHasCritical ? aItem.iCritical.iText : "";
    if (!critical.empty()) {
        item += ";" + warning + ";" + critical;
    } else if (!warning.empty()) {
        item += ";" + warning;
    }
    return item;
}

std::string CheckmkLevel(const TRange& aRange) {
    // Checkmk's "upper" or "lower:upper", both ends inclusive as here.
    std::string text = aRange.iText;
    if (text.compare(0, 2, "~:") == 0) return text.substr(2);
    if (text.find(':') == std::string::npos) return "0:" + text;
    return text;
}

std::string Metric(const TCheckItem& aItem) {
    std::string metric = std::string(KLabels[aItem.iQuantity]) + "=" + aItem.iValue;
    const std::string warning = aItem.iHasWarning ? CheckmkLevel(aItem.iWarning) : "";
    const std::string critical = aItem.iHasCritical ? CheckmkLevel(aItem.iCritical) : "";
    if (!critical.empty()) {
        metric += ";" + warning + ";" + critical;
    } else if (!warning.empty()) {
        metric += ";" + warning;
    }
    return metric;
}

// The number of a range's end in a JSON member.
void AppendLimit(std::string& aOut, const char* aName, const std::string& aNumber) {
    aOut += ",\"";
    aOut += aName;
    aOut += "\":";
    // JSON takes no "+" before a number, nor a point without digits before.
    std::string number = aNumber[0] == '+' ? aNumber.substr(1) : aNumber;
    const bool negative = !number.empty() && number[0] == '-';
    const std::size_t digits = negative ? 1 : 0;
    if (number.size() > digits && number[digits] == '.') number.insert(digits, "0");
    aOut += number;
}

std::string StartText(const TRange& aRange) {
    const std::string text = aRange.iText;
    const std::size_t colon = text.find(':');
    return colon == std::string::npos ? std::string("0") : text.substr(0, colon);
}

std::string EndText(const TRange& aRange) {
    const std::size_t colon = aRange.iText.find(':');
    return colon == std::string::npos ? aRange.iText : aRange.iText.substr(colon + 1);
}

}  // namespace

TState WorseState(TState aFirst, TState aSecond) {
    return Severity(aFirst) >= Severity(aSecond) ? aFirst : aSecond;
}

const char* StateWord(TState aState) {
    switch (aState) {
        case EStateOk: return "OK";
        case EStateWarning: return "WARNING";
        case EStateCritical: return "CRITICAL";
        case EStateUnknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

TState ItemState(const TCheckItem& aItem) {
    if (!aItem.iObtained) return EStateUnknown;
    // The value as printed, so that the state agrees with the number shown.
    const double value = std::strtod(aItem.iValue.c_str(), nullptr);
    if (aItem.iHasCritical && RangeAlerts(aItem.iCritical, value)) return EStateCritical;
    if (aItem.iHasWarning && RangeAlerts(aItem.iWarning, value)) return EStateWarning;
    return EStateOk;
}

TState ReportState(const TCheckReport& aReport) {
    if (!aReport.iProblem.empty()) return aReport.iProblemState;
    if (aReport.iItems.empty()) return EStateUnknown;
    TState state = EStateOk;
    for (const TCheckItem& item : aReport.iItems) state = WorseState(state, ItemState(item));
    return state;
}

std::string NagiosOutput(const TCheckReport& aReport) {
    std::string line = "TARNEL ";
    line += StateWord(ReportState(aReport));
    line += " - " + Tamed(Summary(aReport), "|");
    if (!aReport.iItems.empty()) {
        line += " |";
        for (const TCheckItem& item : aReport.iItems) line += " " + PerfItem(item);
    }
    return line + "\n";
}

bool CheckmkExpresses(const TRange& aRange, std::string& aReason) {
    if (aRange.iInside) {
        aReason = "Checkmk's levels have no range that alerts inside: " + aRange.iText;
        return false;
    }
    if (!aRange.iHasEnd) {
        aReason = "Checkmk's levels have no range without an upper end: " + aRange.iText;
        return false;
    }
    return true;
}

std::string CheckmkOutput(const TCheckReport& aReport) {
    const std::string service = "\"Sensor " + Tamed(aReport.iDevice, "\"") + "\"";
    std::string metrics;
    bool allObtained = aReport.iProblem.empty() && !aReport.iItems.empty();
    for (const TCheckItem& item : aReport.iItems) {
        if (!item.iObtained) {
            allObtained = false;
            continue;
        }
        if (!metrics.empty()) metrics += "|";
        metrics += Metric(item);
    }
    // Checkmk computes the state from the levels only when every value is
    // there; a missing one must not leave the service OK, nor hide a
    // critical one.
    if (allObtained) return "P " + service + " " + metrics + "\n";
    if (!aReport.iProblem.empty()) metrics.clear();
    return std::to_string(static_cast<int>(ReportState(aReport))) + " " + service + " " + (metrics.empty() ? std::string("-") : metrics) + " " + Tamed(Summary(aReport), "") + "\n";
}

bool PrtgExpresses(const TRange& aRange, std::string& aReason) {
    if (aRange.iInside) {
        aReason = "PRTG's limits have no range that alerts inside: " + aRange.iText;
        return false;
    }
    return true;
}

std::string PrtgOutput(const TCheckReport& aReport) {
    if (!aReport.iProblem.empty()) return PrtgErrorOutput(aReport.iProblem);
    std::string result;
    std::string missing;
    bool anyMissing = false;
    for (const TCheckItem& item : aReport.iItems) anyMissing = anyMissing || !item.iObtained;
    for (const TCheckItem& item : aReport.iItems) {
        if (!item.iObtained) {
            missing += missing.empty() ? "" : ", ";
            missing += KChannels[item.iQuantity];
            continue;
        }
        result += result.empty() ? "{" : ",{";
        result += "\"channel\":\"";
        result += KChannels[item.iQuantity];
        result += "\",\"value\":" + item.iValue + ",\"float\":1";
        switch (item.iQuantity) {
            case ETemperature: result += ",\"unit\":\"Temperature\""; break;
            case EHumidity: result += ",\"unit\":\"Percent\""; break;
            case EPressure: result += ",\"unit\":\"Custom\",\"CustomUnit\":\"hPa\""; break;
        }
        // A channel left out shows no value for the scan; a channel's warning
        // puts the whole sensor in the warning state, so that the gap does
        // not look as all right.
        if (anyMissing && result.find("\"Warning\"") == std::string::npos) result += ",\"Warning\":1";
        if (item.iHasWarning || item.iHasCritical) result += ",\"LimitMode\":1";
        if (item.iHasWarning && item.iWarning.iHasEnd) AppendLimit(result, "LimitMaxWarning", EndText(item.iWarning));
        if (item.iHasCritical && item.iCritical.iHasEnd) AppendLimit(result, "LimitMaxError", EndText(item.iCritical));
        if (item.iHasWarning && item.iWarning.iHasStart) AppendLimit(result, "LimitMinWarning", StartText(item.iWarning));
        if (item.iHasCritical && item.iCritical.iHasStart) AppendLimit(result, "LimitMinError", StartText(item.iCritical));
        result += "}";
    }
    if (result.empty()) return PrtgErrorOutput(missing.empty() ? "No quantity selected" : missing + " not obtained");
    std::string out = "{\"prtg\":{\"result\":[" + result + "]";
    if (!missing.empty()) out += ",\"text\":\"" + missing + " not obtained\"";
    return out + "}}\n";
}

std::string NagiosProblemOutput(const std::string& aText) {
    return "TARNEL UNKNOWN - " + Tamed(aText, "|") + "\n";
}

std::string CheckmkProblemOutput(const std::string& aDevice, const std::string& aText) {
    return "3 \"Sensor " + Tamed(aDevice, "\"") + "\" - " + Tamed(aText, "") + "\n";
}

std::string PrtgErrorOutput(const std::string& aText) {
    std::string out = "{\"prtg\":{\"error\":1,\"text\":";
    AppendJsonString(out, aText.c_str());
    out += "}}\n";
    return out;
}
