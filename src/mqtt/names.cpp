/*
 * Turns device texts into paths, and paths into series names that can go into MQTT topics and
 * identifiers. SeriesName keeps letters and digits, turns every other byte into an underscore, and
 * appends codes that tell which byte each underscore stood for, so that different paths give
 * different names. DevicePath builds a path from the user's text and refuses one whose series
 * would be too long. JsonText escapes a string for JSON without its quotes.
 */
#include "mqtt/names.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cli/json.h"

namespace {

bool IsAlnum(unsigned char aChar) {
    return (aChar >= '0' && aChar <= '9') || (aChar >= 'A' && aChar <= 'Z') || (aChar >= 'a' && aChar <= 'z');
}

bool StartsNoCase(const std::string& aText, const char* aPrefix) {
    const std::size_t size = std::strlen(aPrefix);
    if (aText.size() < size) return false;
    for (std::size_t i = 0; i < size; ++i) {
        char c = aText[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != aPrefix[i]) return false;
    }
    return true;
}

bool HasComNoCase(const std::string& aText) {
    for (std::size_t i = 0; i + 3 <= aText.size(); ++i) {
        if (StartsNoCase(aText.substr(i, 3), "com")) return true;
    }
    return false;
}

}  // namespace

std::string SeriesName(const std::string& aPath) {
    std::string text = aPath;
    // A leading /dev/ is dropped unless another slash follows it.
    if (text.size() > 5 && text.compare(0, 5, "/dev/") == 0 && text[5] != '/') text = text.substr(5);
    std::string out;
    std::string codes;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (IsAlnum(byte)) {
            out += c;
            continue;
        }
        // E.g. /dev/serial/by-id becomes serial/by-id, then serial_by_id with codes "sd", giving
        // serial_by_id__sd.
        out += '_';
        const char* const marks = "_-/.:";
        const char* const letters = "udspc";
        // strchr would match the terminator for a zero byte, so a zero byte goes to the hex code
        // instead.
        const char* at = byte != 0 ? std::strchr(marks, c) : nullptr;
        if (at != nullptr) {
            codes += letters[at - marks];
        } else {
            char hex[4];
            // Any other byte is coded as x and two hex digits, e.g. a space gives x20.
            std::snprintf(hex, sizeof hex, "x%02X", byte);
            codes += hex;
        }
    }
    return codes.empty() ? out : out + "__" + codes;
}

bool DevicePath(const std::string& aText, std::string& aPath, std::string& aError) {
    if (aText.empty()) {
        aError = "an empty device name";
        return false;
    }
    if (aText[0] == '/' || StartsNoCase(aText, "rfc2217://") || StartsNoCase(aText, "socket://")) {
        aPath = aText;
    } else {
        // The tool reads a text with COM in it as a COM port, which has no
        // path to show; a node of that name under /dev is read as such.
        const std::string node = "/dev/" + aText;
        struct stat info {};
        // Only a name with no node under /dev and with COM in it, in any case, is refused.
        if (lstat(node.c_str(), &info) != 0 && HasComNoCase(aText)) {
            aError = aText + ": a COM port name; name the device by its path, such as /dev/ttyS0";
            return false;
        }
        aPath = node;
    }
    if (SeriesName(aPath).size() > KSeriesLimit) {
        aError = aPath + ": the path is too long to name its series (" + std::to_string(KSeriesLimit) +
                 " characters at most): link the device under a shorter name";
        return false;
    }
    return true;
}

std::string JsonText(const std::string& aText) {
    std::string quoted;
    AppendJsonString(quoted, aText.c_str());
    // Drops the quotes that AppendJsonString puts around the text.
    return quoted.substr(1, quoted.size() - 2);
}
