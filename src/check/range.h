// Threshold ranges of the monitoring plugins' convention: "10" (0 to 10),
// "10:" (10 and above), "~:10" (up to 10), "10:20", and "@10:20" (alert
// inside). Ends are inclusive.
#ifndef TARNEL_CHECK_RANGE_H
#define TARNEL_CHECK_RANGE_H

#include <string>

struct TRange {
    std::string iText;  // as given, for the performance data
    bool iHasStart = false;
    double iStart = 0;
    bool iHasEnd = false;
    double iEnd = 0;
    bool iInside = false;  // "@": alert inside rather than outside
};

// False for anything but a range in plain decimal notation whose start is
// not above its end; numbers in exponent form, "inf" and "nan" are refused,
// so that the text can go into performance data as it is.
bool ParseRange(const char* aText, TRange& aRange);

// Whether the value calls for the range's alert.
bool RangeAlerts(const TRange& aRange, double aValue);

#endif
