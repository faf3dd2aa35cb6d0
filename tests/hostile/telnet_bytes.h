// Bytes as the plans and the server write them: a list of byte values, and
// data with each IAC doubled as Telnet sends it.
#ifndef TARNEL_TESTS_TELNET_BYTES_H
#define TARNEL_TESTS_TELNET_BYTES_H

#include <initializer_list>
#include <string>

inline std::string Bytes(std::initializer_list<int> aBytes) {
    std::string out;
    for (int b : aBytes) out.push_back(static_cast<char>(b));
    return out;
}

inline std::string Escaped(const std::string& aData) {
    std::string out;
    for (char c : aData) {
        out.push_back(c);
        if (c == '\xff') out.push_back(c);
    }
    return out;
}

#endif
