// Threshold ranges and the states they give, as tables.
#include <gtest/gtest.h>

#include "check/range.h"
#include "check/report.h"

namespace {

struct TRangeCase {
    const char* iText;
    double iValue;
    bool iAlerts;
};

TEST(RangeTest, AlertsOutsideOrInsideWithInclusiveEnds) {
    const TRangeCase cases[] = {
        {"10", -0.1, true},     {"10", 0, false},      {"10", 10, false},      {"10", 10.1, true},
        {"10:", 9.9, true},     {"10:", 10, false},    {"10:", 1e9, false},    {"~:10", -1e9, false},
        {"~:10", 10, false},    {"~:10", 10.1, true},  {"10:20", 9.9, true},   {"10:20", 10, false},
        {"10:20", 20, false},   {"10:20", 20.1, true}, {"@10:20", 9.9, false}, {"@10:20", 10, true},
        {"@10:20", 20, true},   {"@10:20", 20.1, false}, {"-5.5:-1", -5.5, false}, {"-5.5:-1", -0.9, true},
        {"@~:0", -0.1, true},   {"@~:0", 0.1, false},  {"+.5:3", 0.4, true},   {"0:0", 0, false},
        {"@10", 5, true},       {"@10", 11, false},
    };
    for (const TRangeCase& c : cases) {
        TRange range;
        ASSERT_TRUE(ParseRange(c.iText, range)) << c.iText;
        EXPECT_EQ(RangeAlerts(range, c.iValue), c.iAlerts) << c.iText << " at " << c.iValue;
        EXPECT_EQ(range.iText, c.iText);
    }
}

TEST(RangeTest, RefusesWhatIsNoRange) {
    // Exponents, words and commas are refused so that no range text can
    // break the performance data it is copied into.
    const char* const refused[] = {"",     ":",      "~",     "@",      "20:10",  "1e3",  "inf",   "nan",
                                   "10,5", "10 ",    " 10",   "1.",     ".",      "-",    ":10",   "10:~",
                                   "1:2:3", "@@1",   "0x10",  "10;20",  "1..2", "--1",   "１０"};
    for (const char* text : refused) {
        TRange range;
        EXPECT_FALSE(ParseRange(text, range)) << text;
    }
    // Digits enough to overflow a double are no finite bound.
    TRange range;
    EXPECT_FALSE(ParseRange(std::string(400, '9').c_str(), range));
}

struct TStateCase {
    const char* iWarning;  // nullptr: none
    const char* iCritical;
    const char* iValue;    // nullptr: not obtained
    TState iState;
};

TCheckItem Item(const TStateCase& aCase) {
    TCheckItem item;
    item.iQuantity = ETemperature;
    item.iObtained = aCase.iValue != nullptr;
    if (aCase.iValue != nullptr) item.iValue = aCase.iValue;
    if (aCase.iWarning != nullptr) item.iHasWarning = ParseRange(aCase.iWarning, item.iWarning);
    if (aCase.iCritical != nullptr) item.iHasCritical = ParseRange(aCase.iCritical, item.iCritical);
    return item;
}

TEST(StateTest, CriticalBeforeWarningAndMissingIsNeverOk) {
    const TStateCase cases[] = {
        {nullptr, nullptr, "23.4", EStateOk},      {"28", "35", "23.4", EStateOk},
        {"28", "35", "28.0", EStateOk},            {"28", "35", "28.1", EStateWarning},
        {"28", "35", "35.1", EStateCritical},      {"28", "35", "-0.1", EStateCritical},
        {"~:28", "~:35", "-40.0", EStateOk},       {"@30:40", nullptr, "35.0", EStateWarning},
        {nullptr, nullptr, nullptr, EStateUnknown}, {"28", "35", nullptr, EStateUnknown},
        {"10:", nullptr, "9.9", EStateWarning},
    };
    for (const TStateCase& c : cases) {
        EXPECT_EQ(ItemState(Item(c)), c.iState) << (c.iValue ? c.iValue : "missing");
    }
}

TEST(StateTest, TheWorstStateOfTheItemsIsTheReports) {
    // Critical over unknown over warning over OK: a missing value shows
    // beside a warning, a critical one is not hidden by a missing one.
    const TState order[] = {EStateOk, EStateWarning, EStateUnknown, EStateCritical};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(WorseState(order[i], order[j]), order[i > j ? i : j]) << i << " " << j;
        }
    }
    TCheckReport report;
    EXPECT_EQ(ReportState(report), EStateUnknown);  // nothing read is no OK
    report.iItems.push_back(Item({nullptr, nullptr, "1.0", EStateOk}));
    EXPECT_EQ(ReportState(report), EStateOk);
    report.iProblem = "COM3: Error: Open Port";
    EXPECT_EQ(ReportState(report), EStateUnknown);
}

}  // namespace
