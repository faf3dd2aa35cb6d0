/*
 * Text helpers for the tests: a file read whole, text split at line feeds, words joined with
 * blanks, and bytes escaped for failure messages.
 */
#include "text.h"

#include <cstdio>
#include <fstream>
#include <sstream>

std::string ReadWholeFile(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    std::ostringstream text;
    // Binary mode keeps the bytes unchanged, carriage returns included.
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLines(const std::string& aText) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // A final line feed adds no empty last line: "a\nb\n" gives {"a","b"}, "a\n\nb" gives
    // {"a","","b"}, and empty text gives no lines; carriage returns stay in the lines.
    while (start < aText.size()) {
        std::string::size_type end = aText.find('\n', start);
        if (end == std::string::npos) end = aText.size();
        lines.push_back(aText.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& aWords) {
    std::string text;
    // The blank is added only once the text is non-empty, so {"", "a"} gives "a" while {"a", ""}
    // gives "a ".
    for (const std::string& word : aWords) text += (text.empty() ? "" : " ") + word;
    return text;
}

// A tab becomes \x09, byte 0xFF becomes \xff and a backslash is doubled, so every escape reads
// back unambiguously.
std::string Visible(const std::string& aBytes, bool aLineBreaks) {
    std::string text;
    for (char c : aBytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            text += aLineBreaks ? "\\n\n" : "\\n";
        } else if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(byte));
            text += hex;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}
