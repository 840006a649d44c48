// Numbers read and written in one form, whatever locale the user runs.
#include "platform/core/Numbers.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::fixedText;
using platform::generalText;
using platform::leadingDecimal;

namespace {

// Each case gives a text, the value read from its start, and how many characters that takes; a
// length of 0 means nothing was read and the value is 0. "1,5" stops at the comma, "3e" before the
// bare exponent mark, and " 4" fails on the space.
void expectTheCForms() {
    const struct {
        const char* text;
        double value;
        size_t length;
    } cases[] = {
        {"1.5e3", 1500, 5}, {"12.9", 12.9, 4},  {"-2.5x", -2.5, 4}, {"+8", 8, 2},      {".5", 0.5, 2},
        {"5.", 5, 2},       {"3e", 3, 1},       {"2E+2!", 200, 4},  {"1e-2", 0.01, 4}, {"1,5", 1, 1},
        {"", 0, 0},         {"-", 0, 0},        {".", 0, 0},        {"abc", 0, 0},     {"inf", 0, 0},
        {"nan", 0, 0},      {"0x10", 0, 1},     {" 4", 0, 0},       {"1e-400", 0, 6},  {"0.00e999999999999", 0, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = leadingDecimal(c.text);
        EXPECT_DOUBLE_EQ(read.value, c.value);
        EXPECT_EQ(read.length, c.length);
    }
    // Exponents too large give signed infinity and too small give 0, even where the digits would
    // pull them back: "0.000001e315" is 1e309, so it is still infinite.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(leadingDecimal("1.5e400").value, inf);
    EXPECT_EQ(leadingDecimal("-1e99999999999").value, -inf);
    EXPECT_EQ(leadingDecimal("0.000001e315").value, inf);
    EXPECT_EQ(leadingDecimal("123456e-330").value, 0);

    // fixedText writes the given number of digits after the point and never switches to an
    // exponent. generalText keeps six significant digits unless given a count, drops trailing
    // zeros, and uses an exponent from 1e7.
    EXPECT_EQ(fixedText(1.5, 1), "1.5");
    EXPECT_EQ(fixedText(0.2, 1), "0.2");
    EXPECT_EQ(fixedText(10, 1), "10.0");
    EXPECT_EQ(fixedText(1e20, 1), "100000000000000000000.0");
    EXPECT_EQ(generalText(0.5), "0.5");
    EXPECT_EQ(generalText(2), "2");
    EXPECT_EQ(generalText(1.0 / 3), "0.333333");
    EXPECT_EQ(generalText(1e7), "1e+07");
    EXPECT_EQ(generalText(12.3456789, 7), "12.34568");
}

} // namespace

TEST(Numbers, ReadAndWrittenInTheCForms) { expectTheCForms(); }

// The same expectations under a locale whose decimal mark is a comma, so any use of the process
// locale would break a case above.
TEST(Numbers, ReadAndWrittenInTheCFormsUnderACommaDecimalLocale) {
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    expectTheCForms();
}
