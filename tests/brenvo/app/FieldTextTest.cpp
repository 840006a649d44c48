// Typed numbers as the window reads them, and names and classes as its
// fields show them.
#include "brenvo/app/FieldText.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <climits>

using namespace brenvo;

// Hexadecimal is taken when "0x" or "0X" appears anywhere in the text, and each such pair is
// dropped: "a0x1" reads as A1, which is 161, and "0x0x10" reads as 10, which is 16. Otherwise the
// text is decimal and stops at the first character that cannot continue it, so "1A2B" is 1 and
// "2.5e1x" is 25. Hex that fits in 32 bits keeps its bits, so 0xFFFFFFFF is -1. Wider hex, and
// decimal overflow, clamp to the int32 ends.
TEST(FieldText, OffsetTextsReadAsHexadecimalWithAnyZeroXOtherwiseAsDecimal) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0x1000", 4096},     {"a0x1", 161},          {"4096", 4096},        {"-5", -5},
        {"x", 0},             {"0x1A2B", 6699},       {"1A2B", 1},           {"12.9", 12},
        {"", 0},              {"0xff", 255},          {"0X10", 16},          {"0x", 0},
        {"0xZ1", 0},          {"0x0x10", 16},         {"0x7FFFFFFF", INT32_MAX},
        {"0xFFFFFFFF", -1},   {"0x80000000", INT32_MIN}, {"0x123456789", INT32_MAX},
        {"-12.9", -12},       {"1e3", 1000},          {"2.5e1x", 25},        {"3e", 3},
        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"inf", 0}, {"nan", 0},
        {" 42", 42},          {"+8", 8},              {".5", 0},             {"-", 0},
        {"1e999", INT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offsetValue(c.text), c.value) << '"' << c.text << '"';
}

// Decimal only: "0x10" stops at the x and is 0. Fractions are cut toward zero, so "-0.9" is 0. An
// exponent counts, so "1.5e2" is 150, and 4294967296 clamps to INT32_MAX.
TEST(FieldText, NumberFieldsReadTheLeadingDecimalNumber) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"120", 120}, {"100.5", 100}, {"abc", 0}, {"", 0},          {"0x10", 0},
                 {"7 apples", 7}, {"-0.9", 0}, {"1.5e2", 150}, {"4294967296", INT32_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(decimalValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(FieldText, NumbersReadTheSameUnderACommaDecimalLocale) {
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"1.5e3", 1500}, {"12.9", 12}, {"-2.5e1", -25}, {"100.5", 100}, {"1,5", 1}, {"1.5e999", INT32_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(decimalValue(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(offsetValue(c.text), c.value) << '"' << c.text << '"';
    }
    // The quotient is still written with a dot under this locale.
    EXPECT_EQ(quotientText(6834, 68), "100.5");
}

TEST(FieldText, QuotientsKeepTheirFractionalDigits) {
    EXPECT_EQ(quotientText(6800, 68), "100");
    EXPECT_EQ(quotientText(6834, 68), "100.5");
    // The third argument is added to the quotient: 300 / 2 + 2 = 152, and 301 / 2 + 2 = 152.5.
    EXPECT_EQ(quotientText(300, 2, 2), "152");
    EXPECT_EQ(quotientText(301, 2, 2), "152.5");
    EXPECT_EQ(quotientText(0, 68), "0");
    // 6835 / 68 is 100.51…, shown with its fraction, and reading that text back keeps only 100.
    EXPECT_EQ(decimalValue(quotientText(6835, 68)), 100);
}

TEST(FieldText, EveryByteOfANameComesBackFromItsField) {
    std::string all;
    // Every byte from 1 to 255 must come back unchanged after going to the field's text and back
    // to stored bytes.
    for (int b = 1; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(storedBytes(shownText(all)), all);
    EXPECT_EQ(shownText("vnes"), "vnes");
    EXPECT_EQ(storedBytes("\xE2\x82\xAC"), "?"); // beyond Latin-1
}
