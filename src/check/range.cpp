#include "check/range.h"

#include <cmath>
#include <cstdlib>

#include "exchange/number.h"

namespace {

// A decimal number: an optional sign, digits, and a point with digits after
// it; consumes the whole text or fails.
bool ParseNumber(const std::string& aText, double& aValue) {
    std::size_t i = 0;
    if (i < aText.size() && (aText[i] == '-' || aText[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < aText.size() && IsDigit(aText[i])) { ++i; ++digits; }
    if (i < aText.size() && aText[i] == '.') {
        ++i;
        std::size_t fraction = 0;
        while (i < aText.size() && IsDigit(aText[i])) { ++i; ++fraction; }
        if (fraction == 0) return false;
        digits += fraction;
    }
    if (digits == 0 || i != aText.size()) return false;
    // The program runs in the C locale, so the point is the decimal point.
    aValue = std::strtod(aText.c_str(), nullptr);
    return std::isfinite(aValue);
}

}  // namespace

bool ParseRange(const char* aText, TRange& aRange) {
    TRange range;
    range.iText = aText;
    std::string text = aText;
    if (!text.empty() && text[0] == '@') {
        range.iInside = true;
        text.erase(0, 1);
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        // "10" is 0 to 10.
        range.iHasStart = true;
        range.iStart = 0;
        range.iHasEnd = true;
        if (!ParseNumber(text, range.iEnd)) return false;
    } else {
        const std::string start = text.substr(0, colon);
        const std::string end = text.substr(colon + 1);
        if (start != "~") {
            range.iHasStart = true;
            // "10:" leaves out the start's zero only as "0:", not as ":".
            if (!ParseNumber(start, range.iStart)) return false;
        }
        if (!end.empty()) {
            range.iHasEnd = true;
            if (!ParseNumber(end, range.iEnd)) return false;
        }
    }
    if (range.iHasStart && range.iHasEnd && range.iStart > range.iEnd) return false;
    aRange = range;
    return true;
}

bool RangeAlerts(const TRange& aRange, double aValue) {
    const bool inside = (!aRange.iHasStart || aValue >= aRange.iStart) && (!aRange.iHasEnd || aValue <= aRange.iEnd);
    return aRange.iInside ? inside : !inside;
}
