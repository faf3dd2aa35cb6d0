#include "consumers.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include "json_check.h"

namespace {

bool Fail(std::string* aError, const std::string& aWhy) {
    if (aError != nullptr) *aError = aWhy;
    return false;
}

std::vector<std::string> Split(const std::string& aText, char aSeparator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = aText.find(aSeparator, start);
        parts.push_back(aText.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// [-+]digits[.digits] or [-+].digits: the guidelines' numbers, in the C locale.
bool IsNumber(const std::string& aText) {
    std::size_t i = (!aText.empty() && (aText[0] == '-' || aText[0] == '+')) ? 1 : 0;
    std::size_t digits = 0;
    while (i < aText.size() && std::isdigit(static_cast<unsigned char>(aText[i]))) { ++i; ++digits; }
    if (i < aText.size() && aText[i] == '.') {
        ++i;
        while (i < aText.size() && std::isdigit(static_cast<unsigned char>(aText[i]))) { ++i; ++digits; }
    }
    return digits > 0 && i == aText.size();
}

bool IsRange(const std::string& aText) {
    std::string text = aText;
    if (!text.empty() && text[0] == '@') text.erase(0, 1);
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return IsNumber(text);
    const std::string start = text.substr(0, colon);
    const std::string end = text.substr(colon + 1);
    return (start == "~" || IsNumber(start)) && (end.empty() || IsNumber(end));
}

bool ReadPerfItem(const std::string& aText, TPerfItem& aItem, std::string* aError) {
    const std::size_t equals = aText.find('=');
    if (equals == std::string::npos || equals == 0) return Fail(aError, "no label=value: " + aText);
    aItem.iLabel = aText.substr(0, equals);
    if (aItem.iLabel.find_first_of(" '=") != std::string::npos) return Fail(aError, "label needs quotes: " + aText);
    const std::vector<std::string> fields = Split(aText.substr(equals + 1), ';');
    if (fields.size() > 5) return Fail(aError, "more than five fields: " + aText);
    std::string value = fields[0];
    if (value == "U") {
        aItem.iValue = value;
    } else {
        std::size_t end = 0;
        while (end < value.size() && (std::isdigit(static_cast<unsigned char>(value[end])) || value[end] == '.' ||
                                      value[end] == '-' || value[end] == '+')) {
            ++end;
        }
        aItem.iValue = value.substr(0, end);
        aItem.iUnit = value.substr(end);
        if (!IsNumber(aItem.iValue)) return Fail(aError, "value not a number: " + aText);
        const std::set<std::string> units = {"", "s", "ms", "us", "%", "B", "KB", "MB", "TB", "c"};
        if (units.count(aItem.iUnit) == 0) return Fail(aError, "unit not of the guidelines: " + aText);
    }
    if (fields.size() > 1) aItem.iWarning = fields[1];
    if (fields.size() > 2) aItem.iCritical = fields[2];
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (fields[i].empty()) continue;
        if (i <= 2 ? !IsRange(fields[i]) : !IsNumber(fields[i])) return Fail(aError, "bad field: " + aText);
    }
    return true;
}

bool ReadLevel(const std::string& aLevel, double& aLower, bool& aHasLower, double& aUpper) {
    const std::size_t colon = aLevel.find(':');
    aHasLower = colon != std::string::npos;
    const std::string upper = aHasLower ? aLevel.substr(colon + 1) : aLevel;
    if (aHasLower) {
        if (!IsNumber(aLevel.substr(0, colon))) return false;
        aLower = std::strtod(aLevel.substr(0, colon).c_str(), nullptr);
    }
    if (!IsNumber(upper)) return false;
    aUpper = std::strtod(upper.c_str(), nullptr);
    return true;
}

bool LevelBreached(const std::string& aLevel, double aValue) {
    if (aLevel.empty()) return false;
    double lower = 0, upper = 0;
    bool hasLower = false;
    ReadLevel(aLevel, lower, hasLower, upper);
    return aValue > upper || (hasLower && aValue < lower);
}

// The elements of a JSON array's text, each as written.
bool SplitArray(const std::string& aText, std::vector<std::string>& aElements) {
    if (aText.size() < 2 || aText.front() != '[' || aText.back() != ']') return false;
    int depth = 0;
    bool inString = false;
    std::size_t start = 1;
    for (std::size_t i = 1; i + 1 < aText.size(); ++i) {
        const char c = aText[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            aElements.push_back(aText.substr(start, i - start));
            start = i + 1;
        }
    }
    if (aText.size() > 2) aElements.push_back(aText.substr(start, aText.size() - 1 - start));
    return true;
}

std::string Lowered(const std::string& aText) {
    std::string out = aText;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ReadChannel(const std::string& aText, TPrtgChannel& aChannel, std::string* aError) {
    std::vector<TJsonMember> members;
    if (!ParseJsonObject(aText, members, aError)) return false;
    bool hasValue = false;
    bool isFloat = false;
    std::string valueText;
    const std::set<std::string> units = {"bytesbandwidth", "bytesmemory", "bytesdisk", "temperature", "percent",
                                         "timeresponse", "timeseconds", "custom", "count", "cpu", "bytesfile",
                                         "speeddisk", "speednet", "timehours"};
    for (const TJsonMember& m : members) {
        const std::string key = Lowered(m.iName);
        const bool number = m.iKind == TJsonKind::ENumber;
        if (key == "channel" && m.iKind == TJsonKind::EString) {
            aChannel.iName = m.iValue;
        } else if (key == "value" && number) {
            hasValue = true;
            valueText = m.iValue;
            aChannel.iValue = std::strtod(m.iValue.c_str(), nullptr);
        } else if (key == "float" && number) {
            isFloat = m.iValue == "1";
        } else if (key == "unit" && m.iKind == TJsonKind::EString && units.count(Lowered(m.iValue)) != 0) {
        } else if (key == "customunit" && m.iKind == TJsonKind::EString) {
        } else if (key == "warning" && number) {
            aChannel.iWarning = m.iValue == "1";
        } else if (key == "limitmode" && number) {
            aChannel.iLimits = m.iValue == "1";
        } else if (key == "limitmaxwarning" && number) {
            aChannel.iHasMaxWarning = true;
            aChannel.iMaxWarning = std::strtod(m.iValue.c_str(), nullptr);
        } else if (key == "limitmaxerror" && number) {
            aChannel.iHasMaxError = true;
            aChannel.iMaxError = std::strtod(m.iValue.c_str(), nullptr);
        } else if (key == "limitminwarning" && number) {
            aChannel.iHasMinWarning = true;
            aChannel.iMinWarning = std::strtod(m.iValue.c_str(), nullptr);
        } else if (key == "limitminerror" && number) {
            aChannel.iHasMinError = true;
            aChannel.iMinError = std::strtod(m.iValue.c_str(), nullptr);
        } else {
            return Fail(aError, "channel element PRTG does not know: " + m.iName + "=" + m.iValue);
        }
    }
    if (aChannel.iName.empty() || !hasValue) return Fail(aError, "channel without name or value: " + aText);
    // Without float a value must be an integer.
    if (!isFloat && valueText.find_first_of(".eE") != std::string::npos) {
        return Fail(aError, "fraction without float: " + aText);
    }
    return true;
}

}  // namespace

bool ReadPluginOutput(const std::string& aOutput, TPluginOutput& aPlugin, std::string* aError) {
    if (aOutput.empty() || aOutput.back() != '\n' || aOutput.find('\n') != aOutput.size() - 1) {
        return Fail(aError, "not one line: " + aOutput);
    }
    const std::string line = aOutput.substr(0, aOutput.size() - 1);
    const char* const words[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    aPlugin.iState = -1;
    for (int i = 0; i < 4; ++i) {
        const std::string prefix = std::string("TARNEL ") + words[i] + " - ";
        if (line.compare(0, prefix.size(), prefix) == 0) aPlugin.iState = i;
    }
    if (aPlugin.iState < 0) return Fail(aError, "no status word: " + line);
    const std::size_t bar = line.find('|');
    aPlugin.iText = line.substr(0, bar);
    aPlugin.iPerformance.clear();
    if (bar == std::string::npos) return true;
    for (const std::string& item : Split(line.substr(bar + 1), ' ')) {
        if (item.empty()) continue;
        TPerfItem perf;
        if (!ReadPerfItem(item, perf, aError)) return false;
        aPlugin.iPerformance.push_back(perf);
    }
    return true;
}

bool ReadCheckmkLine(const std::string& aOutput, TCheckmkService& aService, std::string* aError) {
    if (aOutput.empty() || aOutput.back() != '\n' || aOutput.find('\n') != aOutput.size() - 1) {
        return Fail(aError, "not one line: " + aOutput);
    }
    const std::string line = aOutput.substr(0, aOutput.size() - 1);
    if (line.size() < 2 || line.find_first_of("0123P") != 0 || line[1] != ' ') return Fail(aError, "status: " + line);
    aService.iStatus = line[0];
    std::size_t at = 2;
    if (line[at] == '"') {
        const std::size_t close = line.find('"', at + 1);
        if (close == std::string::npos) return Fail(aError, "unclosed name: " + line);
        aService.iName = line.substr(at + 1, close - at - 1);
        at = close + 1;
    } else {
        const std::size_t space = line.find(' ', at);
        aService.iName = line.substr(at, space - at);
        at = space;
    }
    if (at >= line.size() || line[at] != ' ') return Fail(aError, "no metrics: " + line);
    ++at;
    const std::size_t space = line.find(' ', at);
    const std::string metrics = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
    aService.iText = space == std::string::npos ? "" : line.substr(space + 1);
    aService.iMetrics.clear();
    if (metrics == "-") return aService.iStatus != 'P' || Fail(aError, "P without metrics: " + line);
    for (const std::string& text : Split(metrics, '|')) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) return Fail(aError, "metric: " + text);
        TCheckmkMetric metric;
        metric.iName = text.substr(0, equals);
        const std::vector<std::string> fields = Split(text.substr(equals + 1), ';');
        if (fields.size() > 5 || !IsNumber(fields[0])) return Fail(aError, "metric value: " + text);
        metric.iValue = std::strtod(fields[0].c_str(), nullptr);
        if (fields.size() > 1) metric.iWarning = fields[1];
        if (fields.size() > 2) metric.iCritical = fields[2];
        for (const std::string* level : {&metric.iWarning, &metric.iCritical}) {
            double lower = 0, upper = 0;
            bool hasLower = false;
            if (!level->empty() && !ReadLevel(*level, lower, hasLower, upper)) return Fail(aError, "level: " + text);
        }
        aService.iMetrics.push_back(metric);
    }
    return true;
}

int CheckmkState(const TCheckmkService& aService) {
    if (aService.iStatus != 'P') return aService.iStatus - '0';
    int state = 0;
    for (const TCheckmkMetric& metric : aService.iMetrics) {
        if (LevelBreached(metric.iCritical, metric.iValue)) state = 2;
        else if (LevelBreached(metric.iWarning, metric.iValue) && state < 1) state = 1;
    }
    return state;
}

bool ReadPrtgOutput(const std::string& aOutput, TPrtgSensor& aSensor, std::string* aError) {
    std::vector<TJsonMember> top;
    if (!ParseJsonObject(aOutput, top, aError)) return false;
    if (top.size() != 1 || top[0].iName != "prtg" || top[0].iKind != TJsonKind::EObject) {
        return Fail(aError, "not one prtg object: " + aOutput);
    }
    std::vector<TJsonMember> prtg;
    if (!ParseJsonObject(top[0].iValue, prtg, aError)) return false;
    bool hasResult = false;
    for (const TJsonMember& m : prtg) {
        const std::string key = Lowered(m.iName);
        if (key == "error" && m.iKind == TJsonKind::ENumber) {
            aSensor.iError = m.iValue == "1";
        } else if (key == "text" && m.iKind == TJsonKind::EString) {
            aSensor.iText = m.iValue;
        } else if (key == "result" && m.iKind == TJsonKind::EArray) {
            hasResult = true;
            std::vector<std::string> elements;
            SplitArray(m.iValue, elements);
            std::set<std::string> names;
            for (const std::string& element : elements) {
                TPrtgChannel channel;
                if (!ReadChannel(element, channel, aError)) return false;
                if (!names.insert(channel.iName).second) return Fail(aError, "channel twice: " + channel.iName);
                aSensor.iChannels.push_back(channel);
            }
        } else {
            return Fail(aError, "element PRTG does not know: " + m.iName);
        }
    }
    if (aSensor.iError) {
        if (hasResult) return Fail(aError, "error beside a result");
        aSensor.iErrorText = aSensor.iText;
        return true;
    }
    if (!hasResult || aSensor.iChannels.empty()) return Fail(aError, "no channel: " + aOutput);
    return true;
}

int PrtgState(const TPrtgSensor& aSensor) {
    if (aSensor.iError) return 2;
    int state = 0;
    for (const TPrtgChannel& c : aSensor.iChannels) {
        if (c.iWarning && state < 1) state = 1;
        if (!c.iLimits) continue;
        if ((c.iHasMaxError && c.iValue > c.iMaxError) || (c.iHasMinError && c.iValue < c.iMinError)) state = 2;
        if (((c.iHasMaxWarning && c.iValue > c.iMaxWarning) || (c.iHasMinWarning && c.iValue < c.iMinWarning)) &&
            state < 1) {
            state = 1;
        }
    }
    return state;
}
