// The system's own texts for its codes.
#include "system-error.h"

#include <cstdio>

std::string SystemErrorText(DWORD aCode) {
    char buffer[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, aCode,
                                        0, buffer, sizeof buffer, nullptr);
    if (length == 0 || length >= sizeof buffer) return "";
    std::string text(buffer, length);
    // One line, in the tool's manner: no line breaks, no final full stop.
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}
