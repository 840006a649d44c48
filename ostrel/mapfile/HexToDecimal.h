// Conversions and string helpers used all over the editor, and the
// program-wide tables that describe the map read last.
//
// Strings hold one byte per character, as the map stores its names. Class
// codes, tag names and dictionary keys compare byte for byte (case matters).
#pragma once

#include "platform/core/Dictionary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class Tag;

using TagsByName = platform::Dictionary<std::shared_ptr<Tag>>;
using TagDict = platform::Dictionary<std::shared_ptr<TagsByName>>;

// A number written as a 32-bit word: fraction dropped, out-of-range values
// clamped to the nearest limit (2^31 and above give 0x7FFFFFFF).
int32_t toInt32(double d);

namespace HexToDecimal {

// Every Tag of the map read last, entry i at index i; index 0 stays empty.
inline std::vector<std::shared_ptr<Tag>> orderedTagArray(1);
// Class code (natural order) to tag name to Tag; unset (null) until the main window opens.
inline std::shared_ptr<TagDict> tagDict;
inline double globalticks = 0;
inline double globalmagic = 0;
inline int32_t endOfSBSP = 0;

// The value of one hexadecimal digit of either case; -1 for any other character.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
double hexToDecimal(const std::string& s);
double hexToDecimal(std::string_view s);
std::string multiConcat(const std::string& s, int32_t n);
std::string properHexZeroes(const std::string& s);
std::string unsignedHex(double d);
// `unsigned` in the editor's vocabulary; the C++ keyword takes the plain name.
double unsigned_(double d);
std::string lastField(const std::string& s, const std::string& sep);
// Creates every missing folder of an absolute folder path; true when the
// whole path then exists as folders.
bool createDirectory(const std::string& path);
std::string reverse(const std::string& s);
std::string leftMinus(const std::string& s, int32_t n);
std::string rightMinus(const std::string& s, int32_t n);
std::string quote();
int32_t boolToInt(bool b);
std::string intToString(const std::string& h);
std::shared_ptr<Tag> locateByTagAndName(const std::string& cls, const std::string& name);
int32_t StringtoInt(const std::string& s);

// The hexadecimal form of an integer: two's complement, upper case, no leading zeros.
std::string hexForm(int64_t v);

// The class folder row of a tag row in a hierarchical list whose folder rows
// carry a count in column 1. List needs ListCount() and Cell(row, column).
template <class List>
int32_t listboxParent(const List& list, int32_t row) {
    if (row < 0 || row >= static_cast<int32_t>(list.ListCount()) || !list.Cell(row, 1).empty())
        return 0;
    for (int32_t i = row; i >= 0; --i)
        if (!list.Cell(i, 1).empty())
            return i;
    return 0;
}

} // namespace HexToDecimal

namespace Binary {
double binaryToInteger(const std::string& s);
std::string padLeft(const std::string& s, int32_t n);
} // namespace Binary

} // namespace ostrel
