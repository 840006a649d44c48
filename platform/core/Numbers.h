// Numbers as the files, fields and messages give them, whatever the user's
// locale: Qt sets the C library's locale from the environment at start-up,
// and a German one reads and writes "1,5" where the suite means "1.5".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct LeadingDecimal {
    double value = 0;  // beyond a double's range: plus or minus infinity; below it: 0
    size_t length = 0; // of the text read; 0 when none forms a number
};

// The longest leading part of `text` that forms a decimal number: an optional
// sign, digits with an optional "." fraction (one digit at least), and an
// exponent where digits follow its "e" or "E". No blanks, "inf", "nan" or
// hexadecimal forms.
LeadingDecimal leadingDecimal(std::string_view text);

// `value` with `fractionDigits` digits after the point, as "%.*f" writes it
// in the C locale ("0.2" for 0.2 and 1).
std::string fixedText(double value, int fractionDigits);
// `value` with at most `significantDigits` digits, as "%.*g" writes it in the
// C locale ("0.5", "1e+07").
std::string generalText(double value, int significantDigits = 6);

} // namespace platform
