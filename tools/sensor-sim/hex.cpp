/*
 * Converts bytes to hexadecimal text, two lower-case digits per byte, and back again. Unhex reads
 * digit pairs of either case through DigitValue.
 */
#include "hex.h"

namespace {

int DigitValue(char aChar) {
    if (aChar >= '0' && aChar <= '9') return aChar - '0';
    if (aChar >= 'a' && aChar <= 'f') return aChar - 'a' + 10;
    if (aChar >= 'A' && aChar <= 'F') return aChar - 'A' + 10;
    // -1 marks a non-digit for Unhex to reject.
    return -1;
}

}  // namespace

std::string Hex(const std::string& aBytes) {
    static const char KDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(aBytes.size() * 2);
    for (const char c : aBytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // High nibble first, so byte 0xA5 gives "a5"; the unsigned byte keeps the index within 0
        // to 15 for bytes above 0x7F.
        hex += KDigits[byte >> 4];
        hex += KDigits[byte & 0x0F];
    }
    return hex;
}

bool Unhex(const std::string& aHex, std::string* aBytes) {
    // Empty text is valid and gives no bytes.
    if (aHex.size() % 2 != 0) return false;
    // Bytes are collected locally and stored only after every pair has passed, so on failure
    // *aBytes keeps its old value.
    std::string bytes;
    for (std::string::size_type i = 0; i < aHex.size(); i += 2) {
        const int high = DigitValue(aHex[i]);
        const int low = DigitValue(aHex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    *aBytes = bytes;
    return true;
}
