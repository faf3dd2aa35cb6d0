// Names as JSON strings: everything escaped that must be, valid UTF-8 kept,
// every other byte its Latin-1 escape, so that no byte is lost and every
// line parses.
#include <gtest/gtest.h>

#include <string>

#include "cli/json.h"
#include "json_check.h"

namespace {

TEST(JsonString, EscapesWhatItMustAndKeepsEveryByte) {
    const struct {
        std::string iText;
        std::string iJson;
    } cases[] = {
        {"AB-1", "\"AB-1\""},
        {"", "\"\""},
        {"A\"B", "\"A\\\"B\""},
        {"A\\B", "\"A\\\\B\""},
        {"A\rB\nC\bD\fE\tF", "\"A\\rB\\nC\\bD\\fE\\tF\""},
        {"A\x1b[1m\x1f" "B", "\"A\\u001B[1m\\u001FB\""},
        {"\x01", "\"\\u0001\""},
        {"A\x7f" "B", "\"A\\u007FB\""},
        {"/<>&'", "\"/<>&'\""},
        // Valid UTF-8 unchanged: 2, 3 and 4 bytes, the highest code point.
        {"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF",
         "\"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF\""},
        // Anything else byte by byte as its Latin-1 escape: lone and cut
        // sequences, overlong forms, surrogates, beyond U+10FFFF.
        {"\xFF\xFE", "\"\\u00FF\\u00FE\""},
        {"A\xE9", "\"A\\u00E9\""},
        {"\x80" "A", "\"\\u0080A\""},
        {"\xC3", "\"\\u00C3\""},
        {"\xE2\x82", "\"\\u00E2\\u0082\""},
        {"\xC0\xAF", "\"\\u00C0\\u00AF\""},
        {"\xED\xA0\x80", "\"\\u00ED\\u00A0\\u0080\""},
        {"\xF4\x90\x80\x80", "\"\\u00F4\\u0090\\u0080\\u0080\""},
        {"\xE2\x82\xAC\xE2", "\"\xE2\x82\xAC\\u00E2\""},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        AppendJsonString(out, c.iText.c_str());
        EXPECT_EQ(out, "x" + c.iJson) << c.iText;
        std::string why;
        EXPECT_TRUE(IsJsonText("{ \"name\": " + out.substr(1) + " }", &why)) << why << ": " << out;
    }
}

// A UTF-8 name cut at 63 bytes inside its last character keeps every whole
// character; only the lone byte is escaped.
TEST(JsonString, ANameCutInsideACharacterKeepsTheWholeOnes) {
    std::string e31;
    for (int i = 0; i < 31; ++i) e31 += "\xC3\xA9";
    std::string out;
    AppendJsonString(out, (e31 + "\xC3").c_str());
    EXPECT_EQ(out, "\"" + e31 + "\\u00C3\"");
}

}  // namespace
