#include "cli/console.h"

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

int gFirstError = 0;
bool gHolding = false;
std::string gHeld;

void Check(bool aFailed) {
    // A failing call that leaves errno alone still lost output.
    if (aFailed && gFirstError == 0) gFirstError = errno != 0 ? errno : EIO;
}

}  // namespace

void OutText(const char* aText) {
    if (gHolding) {
        gHeld += aText;
        return;
    }
    errno = 0;
    Check(std::fputs(aText, stdout) == EOF);
}

void OutFormat(const char* aFormat, ...) {
    va_list values;
    va_start(values, aFormat);
    OutFormatList(aFormat, values);
    va_end(values);
}

void OutFormatList(const char* aFormat, va_list aValues) {
    if (gHolding) {
        va_list measure;
        va_copy(measure, aValues);
        const int length = std::vsnprintf(nullptr, 0, aFormat, measure);
        va_end(measure);
        if (length < 0) {
            Check(true);
            return;
        }
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), aFormat, aValues);
        gHeld.append(text.data(), static_cast<std::size_t>(length));
        return;
    }
    errno = 0;
    Check(std::vprintf(aFormat, aValues) < 0);
}

void HoldOutput() { gHolding = true; }

std::string TakeHeld() {
    std::string held;
    held.swap(gHeld);
    return held;
}

void ReleaseOutput() {
    gHolding = false;
    const std::string held = TakeHeld();
    if (!held.empty()) OutText(held.c_str());
}

int OutputError() { return gFirstError; }
