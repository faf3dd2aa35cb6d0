/*
 * Applies and reports serial line settings on a terminal through termios. ApplyStartLine sets the
 * speed from a table of standard rates, along with data bits, parity, stop bits and flow control.
 * DescribeLine renders the current settings as blank-separated key=value text. FrameTime gives the
 * time one character takes at the output speed. Speeds are read back through ReadLineSpeeds rather
 * than from termios codes.
 */
#include "line-settings.h"
#include "line-speed.h"

#include <termios.h>

#include <cerrno>
#include <cstring>

namespace {

struct TSpeedEntry {
    unsigned long iRate;
    speed_t iCode;
};

// Only these nine rates can be applied; IsSupportedStartSpeed checks a rate against the same
// table.
const TSpeedEntry KStartSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
    {230400, B230400},
};

// Linear search; aCode is left untouched when the rate is not found.
bool FindSpeed(unsigned long aRate, speed_t& aCode) {
    for (const TSpeedEntry& entry : KStartSpeeds) {
        if (entry.iRate == aRate) {
            aCode = entry.iCode;
            return true;
        }
    }
    return false;
}

void AddFlag(std::string& aText, const char* aName, bool aOn) {
    aText += ' ';
    aText += aName;
    aText += aOn ? "=1" : "=0";
}

}  // namespace

bool IsSupportedStartSpeed(unsigned long aSpeed) {
    speed_t code = 0;
    return FindSpeed(aSpeed, code);
}

bool ApplyStartLine(int aFd, const StartLine& aLine, std::string& aError) {
    // A line that is not set leaves the terminal as it is and counts as success.
    if (!aLine.iSet) return true;
    termios settings {};
    speed_t code = 0;
    // An unknown speed and a failed read both end here with the same message.
    if (!FindSpeed(aLine.iSpeed, code) || tcgetattr(aFd, &settings) != 0) {
        aError = std::string("cannot read the terminal settings: ") + std::strerror(errno);
        return false;
    }
    cfsetispeed(&settings, code);
    cfsetospeed(&settings, code);
    // The old size, parity, stop and hardware-flow bits are cleared first, so a terminal at 7E2
    // set to 8N1 keeps neither PARENB nor CSTOPB.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (aLine.iDataBits) {
        case 5: settings.c_cflag |= CS5; break;
        case 6: settings.c_cflag |= CS6; break;
        case 7: settings.c_cflag |= CS7; break;
        // Any count but 5, 6 or 7 gives eight data bits.
        default: settings.c_cflag |= CS8; break;
    }
    // 'E' sets even parity, 'O' odd parity, and any other letter leaves parity off.
    if (aLine.iParity == 'E') settings.c_cflag |= PARENB;
    if (aLine.iParity == 'O') settings.c_cflag |= PARENB | PARODD;
    if (aLine.iStopBits == 2) settings.c_cflag |= CSTOPB;
    if (aLine.iRtsCts) settings.c_cflag |= CRTSCTS;
    // Software flow control is set both ways or not at all.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (aLine.iXonXoff) settings.c_iflag |= IXON | IXOFF;
    // TCSANOW applies the change at once without waiting for pending output.
    if (tcsetattr(aFd, TCSANOW, &settings) != 0) {
        aError = std::string("cannot set the terminal settings: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string DescribeLine(int aFd) {
    termios settings {};
    // On failure the text holds only the error, no other fields.
    if (tcgetattr(aFd, &settings) != 0) return std::string("error=") + std::strerror(errno);
    unsigned long input = 0;
    unsigned long output = 0;
    std::string text;
    // When the speeds cannot be read they print as "?".
    if (ReadLineSpeeds(aFd, input, output)) {
        text += "ispeed=" + std::to_string(input) + " ospeed=" + std::to_string(output);
    } else {
        text += "ispeed=? ospeed=?";
    }
    int bits = 8;
    switch (settings.c_cflag & CSIZE) {
        case CS5: bits = 5; break;
        case CS6: bits = 6; break;
        case CS7: bits = 7; break;
        default: break;
    }
    text += " bits=" + std::to_string(bits);
    const char* parity = "none";
    if ((settings.c_cflag & PARENB) != 0) {
        bool odd = (settings.c_cflag & PARODD) != 0;
        // CMSPAR with parity on means stick parity: PARODD then reads as mark, otherwise space.
        if ((settings.c_cflag & CMSPAR) != 0) {
            parity = odd ? "mark" : "space";
        } else {
            parity = odd ? "odd" : "even";
        }
    }
    text += std::string(" parity=") + parity;
    text += (settings.c_cflag & CSTOPB) != 0 ? " stop=2" : " stop=1";
    // Each flag adds " name=1" or " name=0", giving text like "stop=1 icanon=0 echo=0".
    AddFlag(text, "icanon", (settings.c_lflag & ICANON) != 0);
    AddFlag(text, "echo", (settings.c_lflag & ECHO) != 0);
    AddFlag(text, "echonl", (settings.c_lflag & ECHONL) != 0);
    AddFlag(text, "isig", (settings.c_lflag & ISIG) != 0);
    AddFlag(text, "iexten", (settings.c_lflag & IEXTEN) != 0);
    AddFlag(text, "opost", (settings.c_oflag & OPOST) != 0);
    AddFlag(text, "onlcr", (settings.c_oflag & ONLCR) != 0);
    AddFlag(text, "icrnl", (settings.c_iflag & ICRNL) != 0);
    AddFlag(text, "inlcr", (settings.c_iflag & INLCR) != 0);
    AddFlag(text, "igncr", (settings.c_iflag & IGNCR) != 0);
    AddFlag(text, "istrip", (settings.c_iflag & ISTRIP) != 0);
    AddFlag(text, "inpck", (settings.c_iflag & INPCK) != 0);
    AddFlag(text, "ixon", (settings.c_iflag & IXON) != 0);
    AddFlag(text, "ixoff", (settings.c_iflag & IXOFF) != 0);
    AddFlag(text, "crtscts", (settings.c_cflag & CRTSCTS) != 0);
    AddFlag(text, "cread", (settings.c_cflag & CREAD) != 0);
    AddFlag(text, "clocal", (settings.c_cflag & CLOCAL) != 0);
    AddFlag(text, "hupcl", (settings.c_cflag & HUPCL) != 0);
    // The control characters are cast so they print as numbers, not as raw bytes.
    text += " vmin=" + std::to_string(static_cast<unsigned>(settings.c_cc[VMIN]));
    text += " vtime=" + std::to_string(static_cast<unsigned>(settings.c_cc[VTIME]));
    return text;
}

std::chrono::nanoseconds FrameTime(int aFd) {
    termios settings {};
    unsigned long input = 0;
    unsigned long output = 0;
    // Zero when the settings or the speed cannot be read, or the output speed is 0, which also
    // keeps the division below from dividing by zero.
    if (tcgetattr(aFd, &settings) != 0 || !ReadLineSpeeds(aFd, input, output) || output == 0) {
        return std::chrono::nanoseconds(0);
    }
    // One start bit, the data bits, an optional parity bit and one or two stop bits: 8N1 makes 10
    // bits.
    long long bits = 1;
    switch (settings.c_cflag & CSIZE) {
        case CS5: bits += 5; break;
        case CS6: bits += 6; break;
        case CS7: bits += 7; break;
        default: bits += 8; break;
    }
    if ((settings.c_cflag & PARENB) != 0) bits += 1;
    bits += (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
    // 10 bits at 9600 give 10 × 10^9 / 9600 = 1041666 ns after integer division, about 1.04 ms.
    return std::chrono::nanoseconds(bits * 1000000000LL / static_cast<long long>(output));
}
