/*
 * Two byte-wise trims of a string's ends: a count of zero or less returns the string unchanged.
 * For "abcde" with 2, leftMinus gives "abc" and rightMinus "cde".
 */
#include "HexToDecimal.h"

namespace brenvo::HexToDecimal {

std::string leftMinus(const std::string& s, int32_t n) {
    if (n <= 0)
        return s;
    if (static_cast<size_t>(n) >= s.size())
        return "";
    return s.substr(0, s.size() - static_cast<size_t>(n));
}

std::string rightMinus(const std::string& s, int32_t n) {
    if (n <= 0)
        return s;
    if (static_cast<size_t>(n) >= s.size())
        return "";
    return s.substr(static_cast<size_t>(n));
}

} // namespace brenvo::HexToDecimal
