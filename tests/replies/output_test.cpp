// The printed item of each result: "%.1f" of the single-precision reading,
// NaN or null when missing, null for infinity in JSON, the name as received
// or as a JSON string, and the separator that depends only on the selection.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "cli/output.h"
#include "exchange/results.h"
#include "cli/settings.h"

namespace {

void Select(bool aTemperature, bool aHumidity, bool aPressure, bool aName) {
    gReadTemperature = aTemperature;
    gReadHumidity = aHumidity;
    gReadPressure = aPressure;
    gReadName = aName;
}

// The settings back to their start after each test.
class Items : public ::testing::Test {
protected:
    void TearDown() override {
        Select(false, false, true, false);
        gJsonFormat = 0;
    }
};

TEST_F(Items, ReadingsInBothForms) {
    const struct {
        float iReading;
        const char* iPlain;
        const char* iJson;
    } cases[] = {
        {23.4f, "23.4\n", "23.4"},
        {1013.2f, "1013.2\n", "1013.2"},
        {0.5f, "0.5\n", "0.5"},
        // The rounding is that of the single-precision value.
        {23.45f, "23.5\n", "23.5"},
        {99.95f, "99.9\n", "99.9"},
        {-0.04f, "-0.0\n", "-0.0"},
        {-1.25f, "-1.2\n", "-1.2"},
        {FLT_MAX, "340282346638528859811704183484516925440.0\n", "340282346638528859811704183484516925440.0"},
        // Infinity was obtained: printed as such, null in JSON, which has none.
        {HUGE_VALF, "inf\n", "null"},
        {-HUGE_VALF, "-inf\n", "null"},
        {KMissingReading, "NaN\n", "null"},
        {-std::nanf(""), "NaN\n", "null"},  // any NaN is missing
    };
    Select(false, false, true, false);
    for (const auto& c : cases) {
        gJsonFormat = 0;
        EXPECT_EQ(ReadingItem(EPressure, c.iReading), c.iPlain) << c.iPlain;
        gJsonFormat = 1;
        EXPECT_EQ(ReadingItem(EPressure, c.iReading), std::string("\"pressure\": ") + c.iJson) << c.iPlain;
    }
}

TEST_F(Items, NamesInBothForms) {
    const struct {
        const char* iName;
        const char* iPlain;
        const char* iJson;
    } cases[] = {
        {"AB-1", "AB-1\n", "\"name\": \"AB-1\""},
        {"", "\n", "\"name\": \"\""},
        {"UNKNOWN", "UNKNOWN\n", "\"name\": \"UNKNOWN\""},
        {"A\"B\xE9", "A\"B\xE9\n", "\"name\": \"A\\\"B\\u00E9\""},
    };
    Select(false, false, false, true);
    for (const auto& c : cases) {
        gJsonFormat = 0;
        EXPECT_EQ(NameItem(c.iName), c.iPlain);
        gJsonFormat = 1;
        EXPECT_EQ(NameItem(c.iName), c.iJson);
    }
}

// ", " stands before an item exactly when a quantity before it is selected,
// whatever was obtained.
TEST_F(Items, TheSeparatorFollowsTheSelection) {
    gJsonFormat = 1;
    Select(true, true, true, true);
    EXPECT_EQ(ReadingItem(ETemperature, KMissingReading), "\"temperature\": null");
    EXPECT_EQ(ReadingItem(EHumidity, 45.6f), ", \"humidity\": 45.6");
    EXPECT_EQ(ReadingItem(EPressure, KMissingReading), ", \"pressure\": null");
    EXPECT_EQ(NameItem("AB-1"), ", \"name\": \"AB-1\"");
    Select(false, true, false, true);
    EXPECT_EQ(ReadingItem(EHumidity, KMissingReading), "\"humidity\": null");
    EXPECT_EQ(NameItem("UNKNOWN"), ", \"name\": \"UNKNOWN\"");
    Select(false, false, true, true);
    EXPECT_EQ(ReadingItem(EPressure, 1013.2f), "\"pressure\": 1013.2");
    EXPECT_EQ(NameItem(""), ", \"name\": \"\"");
    Select(false, false, false, true);
    EXPECT_EQ(NameItem("AB-1"), "\"name\": \"AB-1\"");
    // The plain form has no separators: a line each.
    gJsonFormat = 0;
    Select(true, true, true, true);
    EXPECT_EQ(ReadingItem(EHumidity, 45.6f), "45.6\n");
    EXPECT_EQ(NameItem("AB-1"), "AB-1\n");
}

}  // namespace
