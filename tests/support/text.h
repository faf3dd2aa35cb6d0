// Text helpers of the tests: whole files, lines, and bytes made readable in
// failure messages.
#ifndef TARNEL_TESTS_TEXT_H
#define TARNEL_TESTS_TEXT_H

#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& aPath);

std::vector<std::string> SplitLines(const std::string& aText);

// The words with a blank between each two, as a command line reads.
std::string Joined(const std::vector<std::string>& aWords);

// Printable form of bytes for failure messages: control bytes, bytes above
// 0x7E and the backslash escaped. With aLineBreaks a line feed also ends the
// line, so that a whole output stays readable.
std::string Visible(const std::string& aBytes, bool aLineBreaks = false);

#endif
