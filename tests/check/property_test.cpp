// Over generated reports: a missing value is never OK nor a number in any
// form, and each consumer, reading the output by its own rules, comes to the
// state the plugin states.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "check/report.h"
#include "consumers.h"

namespace {

std::string Decimal(std::mt19937& aRandom, double aLow, double aHigh) {
    std::uniform_real_distribution<double> value(aLow, aHigh);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value(aRandom));
    return text;
}

// A range near the values, in one of the forms; inside ones only when asked.
std::string RangeText(std::mt19937& aRandom, bool aInside) {
    std::string a = Decimal(aRandom, -60, 60);
    std::string b = Decimal(aRandom, -60, 60);
    if (std::stod(a) > std::stod(b)) std::swap(a, b);
    switch (aRandom() % (aInside ? 6 : 5)) {
        case 0: return b[0] == '-' ? "~:" + b : b;
        case 1: return a + ":";
        case 2: return "~:" + b;
        case 3: return a + ":" + b;
        case 4: return a + ":" + a;  // one value alone is OK
        default: return "@" + a + ":" + b;
    }
}

TCheckReport Generate(std::mt19937& aRandom, bool aInside) {
    TCheckReport report;
    report.iDevice = "COM7";
    if (aRandom() % 20 == 0) report.iProblem = "COM7: Error: Open Port";
    for (int q = 0; q < 3; ++q) {
        if (aRandom() % 4 == 0) continue;
        TCheckItem item;
        item.iQuantity = static_cast<TQuantity>(q);
        item.iObtained = report.iProblem.empty() && aRandom() % 4 != 0;
        if (item.iObtained) item.iValue = Decimal(aRandom, -60, 60);
        if (aRandom() % 2 == 0) item.iHasWarning = ParseRange(RangeText(aRandom, aInside).c_str(), item.iWarning);
        if (aRandom() % 2 == 0) item.iHasCritical = ParseRange(RangeText(aRandom, aInside).c_str(), item.iCritical);
        report.iItems.push_back(item);
    }
    if (report.iItems.empty() && report.iProblem.empty()) report.iProblem = "no quantity";
    return report;
}

bool AnyMissing(const TCheckReport& aReport) {
    if (!aReport.iProblem.empty()) return true;
    for (const TCheckItem& item : aReport.iItems) {
        if (!item.iObtained) return true;
    }
    return false;
}

bool Expressible(const TCheckReport& aReport, bool (*aExpresses)(const TRange&, std::string&)) {
    std::string reason;
    for (const TCheckItem& item : aReport.iItems) {
        if (item.iHasWarning && !aExpresses(item.iWarning, reason)) return false;
        if (item.iHasCritical && !aExpresses(item.iCritical, reason)) return false;
    }
    return true;
}

TEST(PropertyTest, MissingIsNeverOkAndTheConsumersAgree) {
    std::mt19937 random(20261213);
    for (int run = 0; run < 5000; ++run) {
        const TCheckReport report = Generate(random, run % 2 == 0);
        const TState state = ReportState(report);
        const std::string nagios = NagiosOutput(report);
        SCOPED_TRACE(nagios);
        if (AnyMissing(report)) {
            ASSERT_TRUE(state == EStateUnknown || state == EStateCritical);
        }

        std::string error;
        TPluginOutput plugin;
        ASSERT_TRUE(ReadPluginOutput(nagios, plugin, &error)) << error;
        ASSERT_EQ(plugin.iState, state);
        if (report.iProblem.empty()) {
            ASSERT_EQ(plugin.iPerformance.size(), report.iItems.size());
            for (std::size_t i = 0; i < report.iItems.size(); ++i) {
                const TCheckItem& item = report.iItems[i];
                ASSERT_EQ(plugin.iPerformance[i].iValue, item.iObtained ? item.iValue : "U");
            }
        }

        if (Expressible(report, CheckmkExpresses)) {
            TCheckmkService service;
            ASSERT_TRUE(ReadCheckmkLine(CheckmkOutput(report), service, &error)) << error;
            ASSERT_EQ(CheckmkState(service), state) << CheckmkOutput(report);
        }
        if (Expressible(report, PrtgExpresses)) {
            const std::string prtg = PrtgOutput(report);
            TPrtgSensor sensor;
            ASSERT_TRUE(ReadPrtgOutput(prtg, sensor, &error)) << error << prtg;
            bool anyObtained = false;
            for (const TCheckItem& item : report.iItems) anyObtained = anyObtained || item.iObtained;
            ASSERT_EQ(sensor.iError, !report.iProblem.empty() || !anyObtained) << prtg;
            if (!AnyMissing(report)) {
                ASSERT_EQ(PrtgState(sensor), state == EStateCritical ? 2 : static_cast<int>(state)) << prtg;
            } else {
                ASSERT_GE(PrtgState(sensor), 1) << prtg;
            }
        }
    }
}

}  // namespace
