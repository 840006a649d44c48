// How the converter window shows numbers and names in its fields and reads
// typed numbers back.
#pragma once

#include <cstdint>
#include <string>

namespace brenvo {

// A typed number: the longest leading part that forms a decimal number (sign,
// fraction, exponent; leading blanks skipped), truncated toward zero and
// clamped to a signed 32-bit integer; 0 when there is none.
int32_t decimalValue(const std::string& text);

// The "Offset:" field: with "0x" anywhere (either case), every "0x" is
// removed and the longest leading run of hexadecimal digits is read as a
// 32-bit word (80000000 and up are negative; beyond 32 bits the value is
// clamped to the largest); otherwise the text is read as decimalValue does.
int32_t offsetValue(const std::string& text);

// Decimal digits, a minus sign when negative; zero is "0".
std::string numberText(int64_t n);
// n / d as a decimal number, with its fractional digits when there are any
// (6834 / 68 is "100.5").
std::string quotientText(int64_t n, int64_t d, int64_t plus = 0);

// Names and classes are bytes; the fields show each byte as one character
// (Latin-1), so any byte comes back from the field as it went in.
std::string shownText(const std::string& bytes);
// The bytes of a field's text; a character beyond Latin-1 becomes "?".
std::string storedBytes(const std::string& text);

} // namespace brenvo
