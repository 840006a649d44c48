// The two string helpers Brenvo shares by name with the map tag editor.
// Strings hold one byte per character.
#pragma once

#include <cstdint>
#include <string>

namespace brenvo::HexToDecimal {

// s without its last n characters; "" when n is at least its length.
std::string leftMinus(const std::string& s, int32_t n);
// s without its first n characters; "" when n is at least its length.
std::string rightMinus(const std::string& s, int32_t n);

} // namespace brenvo::HexToDecimal
