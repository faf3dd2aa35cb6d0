/*
 * Formats each result either as a bare line or as one member of a single-line JSON object, and
 * writes it through the console. Go brackets the members with PrintJsonOpening and
 * PrintJsonClosing, and each member's leading comma is decided from the selection flags alone.
 */
#include "cli/output.h"

#include <cstdio>

#include "cli/console.h"
#include "cli/json.h"
#include "cli/settings.h"

namespace {

const char* const KMemberNames[] = {"temperature", "humidity", "pressure"};

std::string Number(float aReading) {
    char text[64];  // "%.1f" of the largest float is 41 characters
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(aReading));
    return text;
}

}  // namespace

bool IsSelected(TQuantity aQuantity) {
    const std::uint8_t selected[] = {gReadTemperature, gReadHumidity, gReadPressure};
    // aQuantity must be 0, 1 or 2, the indices of this array.
    return selected[aQuantity] != 0;
}

namespace {

// A member follows another exactly when a quantity before it is selected;
// the name comes after the three readings.
bool FollowsAnother(int aPosition) {
    for (int i = 0; i < aPosition; ++i) {
        if (IsSelected(static_cast<TQuantity>(i))) return true;
    }
    return false;
}

const int KNamePosition = 3;

}  // namespace

std::string ReadingItem(TQuantity aQuantity, float aReading) {
    if (!gJsonFormat) return IsMissing(aReading) ? std::string("NaN\n") : Number(aReading) + "\n";
    // With -a, temperature opens with no comma and humidity gets a leading comma. A missing
    // reading prints null, and 21.46 prints as 21.5.
    std::string item = FollowsAnother(aQuantity) ? ", \"" : "\"";
    item += KMemberNames[aQuantity];
    item += "\": ";
    // JSON has no infinity.
    item += IsMissing(aReading) || std::isinf(aReading) ? std::string("null") : Number(aReading);
    return item;
}

std::string NameItem(const char* aName) {
    if (!gJsonFormat) return std::string(aName) + "\n";
    // Position 3 puts the name after every selected reading, so -n alone gives no leading comma.
    std::string item = FollowsAnother(KNamePosition) ? ", \"name\": " : "\"name\": ";
    AppendJsonString(item, aName);
    return item;
}

void PrintJsonOpening() { OutText("{ "); }

void PrintReading(TQuantity aQuantity, float aReading) {
    OutText(ReadingItem(aQuantity, aReading).c_str());
}

void PrintName(const char* aName) { OutText(NameItem(aName).c_str()); }

void PrintJsonClosing() { OutText(" }\n"); }
