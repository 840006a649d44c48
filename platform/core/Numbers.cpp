/*
 * Reads and writes decimal numbers through std::from_chars and std::to_chars, which never consult
 * the C library's locale. leadingDecimal scans the longest number-shaped prefix itself and passes
 * just that prefix to from_chars. When the result is out of range, beyondTheLargest tells infinity
 * from zero. fixedText and generalText share one to_chars call.
 */
#include "platform/core/Numbers.h"

#include <charconv>
#include <limits>

namespace platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// from_chars says only "out of range": the place of the first digit that is
// not 0, with the exponent, tells an overflow from an underflow.
bool beyondTheLargest(std::string_view digits, std::string_view exponent) {
    // In "123.4" the first non-zero digit is in place 2, and in "0.001" it is in place -3. Adding
    // the exponent gives roughly the number's power of ten: "1e309" yields 309 and overflows,
    // while "1e-400" yields -400 and underflows.
    long long place = 0; // the power of ten of the first digit that is not 0
    bool seen = false, fraction = false;
    for (char c : digits) {
        if (c == '.') {
            fraction = true;
        } else if (!seen && c != '0') {
            seen = true;
            if (fraction)
                --place;
        } else if (!seen && fraction) {
            --place;
        } else if (seen && !fraction) {
            ++place;
        }
    }
    long long e = 0;
    const bool negative = !exponent.empty() && exponent[0] == '-';
    // Past a million the exponent stops growing, so a long run of digits cannot overflow `e`; only
    // its sign matters then.
    for (char c : exponent)
        if (isDigit(c) && e < 1000000)
            e = e * 10 + (c - '0');
    return place + (negative ? -e : e) > 0;
}

std::string written(double value, std::chars_format form, int precision) {
    // A result too long for the buffer, such as a huge value with many fixed digits, makes
    // to_chars fail and gives "?".
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, form, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

} // namespace

LeadingDecimal leadingDecimal(std::string_view text) {
    size_t i = 0;
    // Both signs are stepped over and the value is negated at the end, because from_chars takes no
    // leading '+'.
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t digitsAt = i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return {};
    const size_t mantissaEnd = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        // An "e" with no digit after it is left out of the number, so "1e+" reads as length 1.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    LeadingDecimal out;
    out.length = i;
    const auto r = std::from_chars(text.data() + digitsAt, text.data() + i, out.value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // The exponent's text starts just past the "e" and keeps its sign, so "1e-400" passes
        // "-400".
        const std::string_view exponent = i > mantissaEnd ? text.substr(mantissaEnd + 1, i - mantissaEnd - 1) : "";
        out.value = beyondTheLargest(text.substr(digitsAt, mantissaEnd - digitsAt), exponent)
                        ? std::numeric_limits<double>::infinity()
                        : 0.0;
    } else if (r.ec != std::errc()) {
        out.value = 0;
    }
    if (negative)
        out.value = -out.value;
    return out;
}

std::string fixedText(double value, int fractionDigits) {
    return written(value, std::chars_format::fixed, fractionDigits);
}

std::string generalText(double value, int significantDigits) {
    return written(value, std::chars_format::general, significantDigits);
}

} // namespace platform
