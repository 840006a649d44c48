/*
 * Converts between the bytes and numbers the model stores and the text the converter window's
 * fields hold. Numbers are read with truncation and clamped to 32 bits, and names are mapped byte
 * for byte to Latin-1 in UTF-8 and back.
 */
#include "brenvo/app/FieldText.h"

#include "platform/core/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace brenvo {

namespace {

// NaN gives 0. Other values are truncated toward zero and then clamped, so -2.7 gives -2 and 3e9
// gives 2147483647.
int32_t clampTruncated(double v) {
    if (std::isnan(v))
        return 0;
    v = std::trunc(v);
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int32_t decimalValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return clampTruncated(platform::leadingDecimal(std::string_view(text).substr(i)).value);
}

int32_t offsetValue(const std::string& text) {
    std::string rest;
    bool hex = false;
    // Each "0x" is dropped wherever it appears. So "12 0x3" leaves "12 3", which reads as hex 12
    // (that is, 18) and stops at the space.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            hex = true;
            ++i;
            continue;
        }
        rest += text[i];
    }
    if (!hex)
        return decimalValue(text);
    // Up to eight digits read as the 32-bit word they spell, so the offset
    // shown for any tag reads back the same; longer values are clamped.
    int64_t v = 0;
    for (char c : rest) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        v = v * 16 + d;
        if (v > 0xFFFFFFFFll)
            return std::numeric_limits<int32_t>::max();
    }
    // "0xFFFFFFFF" gives 4294967295, which the casts turn into -1. A run with no hex digits gives
    // 0.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::string numberText(int64_t n) { return std::to_string(n); }

std::string quotientText(int64_t n, int64_t d, int64_t plus) {
    const double v = double(n) / double(d) + double(plus);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string shownText(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // A byte of 0x80 or more becomes two UTF-8 bytes; for example, 0xE9 becomes 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string storedBytes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        // Only two-byte sequences led by 0xC3 or less fit in one byte: 0xC3 0xA9 gives (0x03 << 6)
        // | 0x29, which is 0xE9. Longer sequences give "?".
        size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (len == 2 && i + 1 < text.size() && c <= 0xC3)
            out += char(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
        else
            out += '?';
        // The whole sequence is skipped, but never past the end of the text.
        i += std::min(len, text.size() - i);
    }
    return out;
}

} // namespace brenvo
