// Letter case as file formats and command keys know it: ASCII alone. The C
// library's tolower and toupper follow the user's locale, where a Turkish
// one leaves "I" as it is, or makes it a dotless "ı".
#pragma once

#include <string>

namespace platform {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `s` with its ASCII letters in lower case; every other byte as it stands.
inline std::string asciiLowered(std::string s) {
    for (char& c : s)
        c = asciiLower(c);
    return s;
}

} // namespace platform
