/*
 * Checks the helpers the map code uses for numbers and text. It covers hex text to double and
 * back, clamping to 32-bit ranges, small string cuts and four-character class codes. It also
 * covers display names of maps, tag lookup through the shared tagDict, the folder above a list row
 * and making folder chains. The lookup test fills the global tagDict and resets it at both ends,
 * so other tests never see its entries.
 */
#include "Recorder.h"
#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/MapNames.h"
#include "ostrel/mapfile/Tag.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace ostrel;
using namespace ostrel::HexToDecimal;

// Every character shifts the value one hex place, and a character that is no hex digit adds 0: "1
// 2" is 1*256 + 0*16 + 2 = 258, and "0x1F" is 0 + 0 + 16 + 15 = 31. Thirteen F's, 16^13 - 1, still
// fit a double exactly.
TEST(HexToDecimal, ReadsEveryCharacterAsADigitPlace) {
    struct Case {
        std::string text;
        double value;
    } cases[] = {
        {"", 0}, {"ff", 255}, {"0x1F", 31}, {"FFFFFFFF", 4294967295.0}, {"G", 0}, {"1 2", 258},
        {"1A4", 420}, {"FFFFFFFFFFFFF", 4503599627370495.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexToDecimal(c.text), c.value) << c.text;
    // Too many digits for a double: infinite, never NaN.
    EXPECT_EQ(hexToDecimal("1" + std::string(300, '0')), HUGE_VAL);
    EXPECT_EQ(hexToDecimal(std::string(300, 'F')), HUGE_VAL);
}

// unsignedHex pads to eight digits: 3758096384 is 0xE0000000, so adding 0x1234 gives E0001234.
// unsigned_ wraps -1, truncates 2.9 and caps 3000000000 at 2147483647. toInt32 clamps at both ends
// and truncates toward zero.
TEST(HexToDecimal, NumberToTextConversions) {
    EXPECT_EQ(unsignedHex(0), "00000000");
    EXPECT_EQ(unsignedHex(26), "0000001A");
    EXPECT_EQ(unsignedHex(4294967295.0), "FFFFFFFF");
    EXPECT_EQ(unsignedHex(3758096384.0 + 0x1234), "E0001234");

    EXPECT_EQ(unsigned_(-1), 4294967295.0);
    EXPECT_EQ(unsigned_(5), 5);
    EXPECT_EQ(unsigned_(2.9), 2);
    EXPECT_EQ(unsigned_(3000000000.0), 2147483647);

    EXPECT_EQ(toInt32(2147483648.0), 0x7FFFFFFF);
    EXPECT_EQ(toInt32(-1e12), INT32_MIN);
    EXPECT_EQ(toInt32(-2.7), -2);

    EXPECT_EQ(hexForm(26), "1A");
    EXPECT_EQ(hexForm(0), "0");
    EXPECT_EQ(hexForm(-1), "FFFFFFFF");
}

TEST(HexToDecimal, StringHelpers) {
    EXPECT_EQ(multiConcat("ab", 3), "ababab");
    EXPECT_EQ(multiConcat("ab", 0), "");
    EXPECT_EQ(multiConcat("ab", -2), "");
    EXPECT_EQ(Binary::padLeft("1A", 8), "0000001A");
    EXPECT_EQ(Binary::padLeft("123456789", 8), "123456789");
    EXPECT_EQ(properHexZeroes(""), "00000000");

    EXPECT_EQ(lastField("a\\b\\c", "\\"), "c");
    EXPECT_EQ(lastField("abc", "\\"), "abc");
    EXPECT_EQ(lastField("a\\b\\", "\\"), "");
    EXPECT_EQ(lastField("", "\\"), "");

    EXPECT_EQ(reverse("bitm"), "mtib");
    EXPECT_EQ(reverse(""), "");
    // leftMinus drops n characters from the end and rightMinus from the start. Asking for the
    // whole length or more gives an empty string, and a negative count leaves the text whole.
    EXPECT_EQ(leftMinus("x.bitm.meta", 5), "x.bitm");
    EXPECT_EQ(leftMinus("ab", 5), "");
    EXPECT_EQ(leftMinus("ab", -1), "ab");
    EXPECT_EQ(rightMinus("abcdef", 2), "cdef");
    EXPECT_EQ(rightMinus("ab", 0), "ab");
    EXPECT_EQ(rightMinus("ab", 2), "");
    EXPECT_EQ(quote(), "\"");
    EXPECT_EQ(boolToInt(true), 1);
    EXPECT_EQ(boolToInt(false), 0);

    EXPECT_EQ(Binary::binaryToInteger("101"), 5);
    // Any character other than '1' counts as a 0 digit: "1x1" is 4 + 0 + 1 = 5.
    EXPECT_EQ(Binary::binaryToInteger("1x1"), 5);
    EXPECT_EQ(Binary::binaryToInteger(""), 0);
}

TEST(HexToDecimal, ClassCodesToAndFromWords) {
    // Each pair of hex digits becomes one character in order, so six digits leave the fourth
    // character a NUL.
    EXPECT_EQ(intToString("6269746D"), "bitm");
    EXPECT_EQ(intToString("69746D"), std::string("itm\0", 4));
    EXPECT_EQ(intToString("FFFFFFFF"), kAbsentClass);
    EXPECT_EQ(StringtoInt("bitm"), 0x6269746D);
    EXPECT_EQ(StringtoInt(kAbsentClass), 0x7FFFFFFF);
    EXPECT_EQ(StringtoInt("\x80" "abc"), 0x7FFFFFFF);
    // Every code of characters 16..127 survives the round trip.
    for (const char* code : {"bitm", "mod2", "snd!", "jpt!", "scnr", "sbsp", "\x10\x7F\x20~"})
        EXPECT_EQ(intToString(hexForm(StringtoInt(code))), code);
}

TEST(MapNames, DisplayNames) {
    // Trailing NULs from the header's name field are ignored, and a name not in the table gives an
    // empty string, even with one extra character.
    EXPECT_EQ(nameToRealName("bloodgulch" + std::string(22, '\0')), "Blood Gulch");
    EXPECT_EQ(nameToRealName("carousel"), "Derelict");
    EXPECT_EQ(nameToRealName("putput"), "Chiron TL34");
    EXPECT_EQ(nameToRealName("ui"), "User Interface");
    EXPECT_EQ(nameToRealName("hangemhigh"), "Hang 'em High");
    EXPECT_EQ(nameToRealName("bloodgulch2"), "");
    EXPECT_EQ(nameToRealName(""), "");
}

TEST(HexToDecimal, LocateByTagAndName) {
    tagDict.reset();
    EXPECT_EQ(locateByTagAndName("mtibFFFFFFFF", "a"), nullptr);
    tagDict = std::make_shared<TagDict>();
    auto t = std::make_shared<Tag>();
    t->classA = "bitm";
    t->name = "ui\\shell\\logo";
    (*tagDict)["bitm"] = std::make_shared<TagsByName>();
    (*(*tagDict)["bitm"])[t->name] = t;
    (*tagDict)["mod2"] = nullptr;
    // The class part is the reversed class code, read with or without the eight hex digits after
    // it. Names must match exactly, so forward slashes miss, and a class with a null entry or no
    // entry gives null.
    EXPECT_EQ(locateByTagAndName("mtibFFFFFFFF", "ui\\shell\\logo"), t);
    EXPECT_EQ(locateByTagAndName("mtib", "ui\\shell\\logo"), t);
    EXPECT_EQ(locateByTagAndName("mtibFFFFFFFF", "ui/shell/logo"), nullptr);
    EXPECT_EQ(locateByTagAndName("2domFFFFFFFF", "ui\\shell\\logo"), nullptr);
    EXPECT_EQ(locateByTagAndName("rncsFFFFFFFF", "ui\\shell\\logo"), nullptr);
    tagDict.reset();
}

namespace {
struct FakeList {
    std::vector<std::string> counts; // column 1 of each row
    size_t ListCount() const { return counts.size(); }
    std::string Cell(int32_t row, int32_t column) const { return column == 1 ? counts[row] : "x"; }
};
} // namespace

// A row with a count in column 1 is a folder, and a tag row gives the nearest folder row above it.
// A folder row, a row out of range or a tag row with no folder above gives 0.
TEST(HexToDecimal, ListboxParentFindsTheFolderAboveATagRow) {
    FakeList list{{"2", "", "", "1", ""}};
    EXPECT_EQ(listboxParent(list, 0), 0);
    EXPECT_EQ(listboxParent(list, 3), 0); // a folder row
    EXPECT_EQ(listboxParent(list, -1), 0);
    EXPECT_EQ(listboxParent(list, 5), 0);
    EXPECT_EQ(listboxParent(list, 2), 0);
    EXPECT_EQ(listboxParent(list, 4), 3);
    FakeList orphan{{"", "", "7", ""}};
    EXPECT_EQ(listboxParent(orphan, 1), 0);
    EXPECT_EQ(listboxParent(orphan, 3), 2);
}

// Paths end in a slash, and an existing chain is accepted again. A file in the path fails without
// a beep, while a relative or empty path beeps once each and creates nothing.
TEST(HexToDecimal, CreateDirectoryMakesMissingLevelsOuterFirst) {
    Recorder rec;
    fixtures::TempDir dir;
    std::string base = dir.path().string() + "/";
    EXPECT_TRUE(createDirectory(base));
    EXPECT_TRUE(createDirectory(base + "one/two/"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "one/two"));
    EXPECT_TRUE(createDirectory(base + "one/two/"));
    // A file in the way stops it.
    fixtures::writeFile(dir / "file", "x");
    EXPECT_FALSE(createDirectory(base + "file/sub/"));
    EXPECT_EQ(rec.beeps, 0);
    // No volume to start from: a beep, nothing created.
    EXPECT_FALSE(createDirectory("relative/path/"));
    EXPECT_FALSE(createDirectory(""));
    EXPECT_EQ(rec.beeps, 2);
    EXPECT_FALSE(std::filesystem::exists("relative"));
}
