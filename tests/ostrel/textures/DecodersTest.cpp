/*
 * Checks the texture decoders on blocks and pixels built byte by byte in the tests, so each
 * expected value can be traced by hand. The block decoders and the per-pixel decoders take height
 * before width. They return four int32 values per pixel in blue, green, red, alpha order, row by
 * row, and at reads them back. colourBlock lays out a DXT colour block: two little-endian 565
 * endpoints, then a 32-bit word of 2-bit indices. bytes turns a list of byte values into the
 * string the decoders read. The colour helpers the decoders build their palettes with are checked
 * first.
 */
#include "ostrel/textures/BitmGlobals.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace ostrel;
using namespace ostrel::BitmGlobals;

namespace {

using Px = std::array<int32_t, 4>; // blue, green, red, alpha

// Pixel (x, y) starts at 4 * (y * w + x); for w = 4, pixel (1, 2) starts at 36.
Px at(const PixelArray& p, int w, int x, int y) {
    const size_t i = 4 * (size_t(y) * w + x);
    return {p.at(i), p.at(i + 1), p.at(i + 2), p.at(i + 3)};
}

// Each value is narrowed to a char, so 0 to 255 give that byte.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v)
        s.push_back(char(b));
    return s;
}

// A colour block: endpoints c0, c1 and slot s taking index idx[s].
std::string colourBlock(uint16_t c0, uint16_t c1, const std::array<int, 16>& idx) {
    // Slot s keeps its index in bits 2s and 2s + 1, and only the low two bits of each index are
    // kept. The word follows the endpoints low byte first, so slot 0 lands in the low bits of byte
    // 4.
    uint32_t word = 0;
    for (int s = 0; s < 16; ++s)
        word |= uint32_t(idx[s] & 3) << (2 * s);
    return bytes({c0 & 0xFF, c0 >> 8, c1 & 0xFF, c1 >> 8, int(word & 0xFF), int((word >> 8) & 0xFF),
                  int((word >> 16) & 0xFF), int(word >> 24)});
}

// Row 0 picks entries 0 to 3 in order, so pixels (0..3, 0) show the whole palette.
const std::array<int, 16> kFirstFour = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Each 565 field is widened as v * 255 / 31 (or / 63 for green), rounded, and alpha is always 255.
// For example, 0x18C3 has red 3, green 6 and blue 3, giving 24.7 to 25, 24.3 to 24, and 25.
TEST(ColourFunctions, EndpointsWidenWithRounding) {
    struct Case {
        int32_t v;
        rgba_color_struct want;
    };
    for (const Case& c : std::vector<Case>{{0xF800, {255, 0, 0, 255}},
                                           {0x07E0, {0, 255, 0, 255}},
                                           {0x001F, {0, 0, 255, 255}},
                                           {0x18C3, {25, 24, 25, 255}},
                                           {0x0000, {0, 0, 0, 255}},
                                           {0xFFFF, {255, 255, 255, 255}}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(short_to_rgba(c.v), c.want);
    }
    // Packed as 0xAARRGGBB: the fourth field lands in the top byte and the first field next.
    EXPECT_EQ(uint32_t(rgba_to_int({0x11, 0x22, 0x33, 0xFF})), 0xFF112233u);
    // The two-thirds entry is (2 * c0 + c1) / 3 per channel: red 510 / 3 = 170, green 255 / 3 =
    // 85, blue 31 / 3 = 10. The inputs' zero alpha is not carried, and the result is opaque.
    EXPECT_EQ(GradientColors({255, 0, 10, 0}, {0, 255, 11, 0}), (rgba_color_struct{170, 85, 10, 255}));
    // The half mix truncates: 255 / 2 gives 127 and 1 / 2 gives 0.
    EXPECT_EQ(GradientColorsHalf({255, 1, 0, 0}, {0, 0, 255, 0}), (rgba_color_struct{127, 0, 127, 255}));
}

// When c0 > c1 the block has four opaque entries, including the two thirds mixes. Otherwise, equal
// words included, entry 2 is the truncated half mix and entry 3 is transparent black. The
// red-over-blue case shows the blue-first output order: red c0 comes out as {0, 0, 255, 255}.
TEST(BlockDecoders, Dxt1ColourTables) {
    struct Case {
        uint16_t c0, c1;
        std::array<Px, 4> colours;
    };
    const std::vector<Case> cases = {
        {0xFFFF, 0x0000, {{{255, 255, 255, 255}, {0, 0, 0, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}}}},
        {0x0000, 0xFFFF, {{{0, 0, 0, 255}, {255, 255, 255, 255}, {127, 127, 127, 255}, {0, 0, 0, 0}}}},
        {0x18C3, 0x18C3, {{{25, 24, 25, 255}, {25, 24, 25, 255}, {25, 24, 25, 255}, {0, 0, 0, 0}}}},
        {0xF800, 0x001F, {{{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.c0) + "/" + std::to_string(c.c1));
        // Height 4 and width 4 make one block of 16 pixels of four ints each, hence 64.
        const PixelArray p = DecodeDXT1(4, 4, colourBlock(c.c0, c.c1, kFirstFour));
        ASSERT_EQ(p.size(), 64u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(at(p, 4, i, 0), c.colours[i]) << "colour " << i;
    }
}

// Eight alpha bytes come first, two per row. Each byte gives two pixels, low nibble first, and the
// nibble is multiplied by 16, so 0xF gives 240.
TEST(BlockDecoders, Dxt3HasFourOpaqueColoursAndNibbleAlphaTimes16) {
    // c0 <= c1 would be three-colour mode in DXT1; here it is not.
    std::string alpha = bytes({0x0F, 0x00, 0xF0, 0x00, 0x21, 0x43, 0x00, 0xF0});
    const PixelArray p = DecodeDXT23(4, 4, alpha + colourBlock(0x0000, 0xFFFF, kFirstFour));
    // Here 0x0000 < 0xFFFF, yet the entries are the thirds mixes 85 and 170 and none is
    // transparent; alpha comes only from the nibbles.
    EXPECT_EQ(at(p, 4, 2, 0), (Px{85, 85, 85, 0}));
    EXPECT_EQ(at(p, 4, 3, 0), (Px{170, 170, 170, 0}));
    EXPECT_EQ(at(p, 4, 0, 0)[3], 240); // row 0's first pixel: low nibble of its first byte
    EXPECT_EQ(at(p, 4, 1, 0)[3], 0);
    EXPECT_EQ(at(p, 4, 0, 1)[3], 0);
    EXPECT_EQ(at(p, 4, 1, 1)[3], 240);
    EXPECT_EQ(at(p, 4, 0, 2)[3], 16);
    // Row 2 reads 0x21, 0x43 as nibbles 1, 2, 3, 4, giving 16 to 64.
    EXPECT_EQ(at(p, 4, 1, 2)[3], 32);
    EXPECT_EQ(at(p, 4, 2, 2)[3], 48);
    EXPECT_EQ(at(p, 4, 3, 2)[3], 64);
    EXPECT_EQ(at(p, 4, 3, 3)[3], 240);
}

TEST(BlockDecoders, Dxt5AlphaPalettes) {
    struct Case {
        int a0, a1;
        std::array<int, 8> table;
    };
    const std::vector<Case> cases = {
        {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
        {10, 3, {10, 3, 9, 8, 7, 6, 5, 4}},
    };
    // Slots 0..7 take entries 0..7, slots 8..15 entries 7..0.
    uint64_t field = 0;
    // Slot s takes bits 3s to 3s + 2 of a 48-bit field, so each palette entry is read by two
    // slots.
    for (int s = 0; s < 16; ++s)
        field |= uint64_t(s < 8 ? s : 15 - s) << (3 * s);
    std::string indices;
    // The field is stored low byte first as block bytes 2 to 7.
    for (int i = 0; i < 6; ++i)
        indices.push_back(char((field >> (8 * i)) & 0xFF));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a0) + "/" + std::to_string(c.a1));
        // The block is the alpha endpoints, then the index bytes, then a colour block whose zero
        // indices give opaque white, so only alpha varies.
        const PixelArray p = DecodeDXT45(4, 4, bytes({c.a0, c.a1}) + indices + colourBlock(0xFFFF, 0, {}));
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ(at(p, 4, s % 4, s / 4)[3], c.table[s < 8 ? s : 15 - s]) << "slot " << s;
    }
}

// Block byte 6 is field byte 4, holding bits 32 to 39, so an index is read across a byte edge in
// little-endian order.
TEST(BlockDecoders, Dxt5IndexBitsCrossTheBytesAsStored) {
    // Only bit 0 of byte 6 set: the top bit of slot 10's index (bits 30-32).
    std::string block = bytes({255, 0, 0, 0, 0, 0, 0x01, 0x00}) + colourBlock(0xFFFF, 0, {});
    PixelArray p = DecodeDXT45(4, 4, block);
    // Entry 4 of the 255/0 palette is 4 * 255 / 7 = 145.7, rounded to 146.
    EXPECT_EQ(at(p, 4, 2, 2)[3], 146); // slot 10 takes entry 4
    // Slot 9 has no bit set and keeps index 0, which is entry 0.
    EXPECT_EQ(at(p, 4, 1, 2)[3], 255);
    // The top three bits of byte 7 are slot 15's.
    block = bytes({255, 0, 0, 0, 0, 0, 0x00, 0xE0}) + colourBlock(0xFFFF, 0, {});
    p = DecodeDXT45(4, 4, block);
    // 0xE0 sets field bits 45 to 47, giving index 7, the last seventh: 255 / 7 rounded to 36.
    EXPECT_EQ(at(p, 4, 3, 3)[3], 36);
    EXPECT_EQ(at(p, 4, 2, 3)[3], 255);
}

// Blocks run left to right, then down, each filling a 4 x 4 tile. A side not divisible by four
// still takes a whole block, and the pixels past the side are dropped.
TEST(BlockDecoders, BlockGridAndSidesThatAreNoMultipleOfFour) {
    // 8 x 4: two blocks side by side, the second covers columns 4 to 7.
    const std::string white = colourBlock(0xFFFF, 0, {}), black = colourBlock(0, 0xFFFF, {});
    // white is four-colour mode at index 0 and black is three-colour mode at index 0, so both are
    // opaque. The call is height 4, width 8.
    PixelArray p = DecodeDXT1(4, 8, white + black);
    ASSERT_EQ(p.size(), 8u * 4 * 4);
    EXPECT_EQ(at(p, 8, 3, 3), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(p, 8, 4, 0), (Px{0, 0, 0, 255}));

    // 2 x 2 takes slots 0, 1, 4 and 5 of one block.
    std::array<int, 16> idx{};
    // Slots 0 and 1 are row 0 and slots 4 and 5 are row 1, so these indices show all four entries.
    idx[1] = 1, idx[4] = 2, idx[5] = 3;
    p = DecodeDXT1(2, 2, colourBlock(0xFFFF, 0, idx));
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(at(p, 2, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(p, 2, 1, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(p, 2, 0, 1), (Px{170, 170, 170, 255}));
    EXPECT_EQ(at(p, 2, 1, 1), (Px{85, 85, 85, 255}));

    // 6 x 5: two blocks across, two down; the fourth block fills (4..5, 4).
    p = DecodeDXT1(5, 6, white + white + white + black);
    ASSERT_EQ(p.size(), 6u * 5 * 4);
    EXPECT_EQ(at(p, 6, 5, 4), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(p, 6, 3, 4), (Px{255, 255, 255, 255}));
}

// Bytes past the end of the data read as zero, and the output keeps its full size. A height or
// width of zero or below returns an empty array.
TEST(BlockDecoders, ShortDataReadsAsZerosAndBadSidesGiveNothing) {
    using Decoder = PixelArray (*)(int32_t, int32_t, std::string_view);
    for (Decoder d : {Decoder(DecodeDXT1), Decoder(DecodeDXT23), Decoder(DecodeDXT45)}) {
        // A 2 x 2 DXT1 image is passed 2 of its block's 8 bytes.
        PixelArray p = d(2, 2, bytes({0xFF, 0xFF}));
        // Two bytes cover only part of a block of any of the three sizes, yet a full 2 x 2 result
        // comes back.
        ASSERT_EQ(p.size(), 16u);
        // Nothing at all for 12 x 12: every block reads zeros, no fault.
        p = d(12, 12, "");
        ASSERT_EQ(p.size(), 12u * 12 * 4);
        // The last pixel comes from a block of zeros.
        EXPECT_EQ(at(p, 12, 11, 11)[0], 0);
        for (auto [h, w] : std::vector<std::pair<int, int>>{{0, 4}, {4, 0}, {-4, 4}, {4, -32768}, {-1, -1}})
            EXPECT_TRUE(d(h, w, std::string(64, '\xFF')).empty()) << h << "x" << w;
    }
    // Three-colour black with zero bytes past the data: c0 = c1 = 0.
    const PixelArray p = DecodeDXT1(4, 4, bytes({0x00}));
    EXPECT_EQ(at(p, 4, 0, 0), (Px{0, 0, 0, 255}));
}

// Each layout decodes one pixel, checked in blue, green, red, alpha order. Four-bit fields are
// multiplied by 17, so 0x4321 gives alpha 68, red 51, green 34, blue 17. Five- and six-bit fields
// widen as v * 255 / 31 or / 63 truncated, so green 32 gives 129.5 cut to 129. R5G6B5 leaves alpha
// at 0, and A1R5G5B5 maps its top bit to 0 or 255.
TEST(PixelDecoders, FieldsOfEachLayout) {
    using Decoder = PixelArray (*)(int32_t, int32_t, std::string_view);
    struct Case {
        const char* name;
        Decoder decode;
        std::string in;
        Px want;
    };
    const std::vector<Case> cases = {
        {"A8R8G8B8", decodeA8R8G8B8, bytes({10, 20, 30, 40}), {10, 20, 30, 40}},
        {"A4R4G4B4", decodeA4R4G4B4, bytes({0x0F, 0xF0}), {255, 0, 0, 255}},
        {"A4R4G4B4 mid", decodeA4R4G4B4, bytes({0x21, 0x43}), {17, 34, 51, 68}},
        {"A1R5G5B5 alpha", decodeA1R5G5B5, bytes({0x00, 0x80}), {0, 0, 0, 255}},
        {"A1R5G5B5 colour", decodeA1R5G5B5, bytes({0xFF, 0x7F}), {255, 255, 255, 0}},
        // blue 1, green 3, red 16: truncated widening gives 8, 24, 131
        {"A1R5G5B5 widen", decodeA1R5G5B5, bytes({0x61, 0x40}), {8, 24, 131, 0}},
        {"R5G6B5 red", decodeR5G6B5, bytes({0x00, 0xF8}), {0, 0, 255, 0}},
        {"R5G6B5 white", decodeR5G6B5, bytes({0xFF, 0xFF}), {255, 255, 255, 0}},
        // blue 3, green 1: 24 (the block decoders round it to 25) and 4
        {"R5G6B5 widen", decodeR5G6B5, bytes({0x23, 0x00}), {24, 4, 0, 0}},
        {"R5G6B5 green 32", decodeR5G6B5, bytes({0x00, 0x04}), {0, 129, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Height 1, width 1.
        const PixelArray p = c.decode(1, 1, c.in);
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(at(p, 1, 0, 0), c.want);
    }
}

// Pixel i reads only bytes 4i to 4i + 3, and bytes past the data are zero, so a short last pixel
// leaves the earlier pixels as they are.
TEST(PixelDecoders, EachPixelReadsOnlyItsOwnBytesAndMissingBytesAreZero) {
    // 2 x 2 A8R8G8B8 with its last pixel cut to one byte.
    std::string in = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    PixelArray p = decodeA8R8G8B8(2, 2, in);
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(at(p, 2, 0, 0), (Px{1, 2, 3, 4}));
    EXPECT_EQ(at(p, 2, 0, 1), (Px{9, 10, 11, 12}));
    EXPECT_EQ(at(p, 2, 1, 1), (Px{13, 0, 0, 0}));

    // One row of three pixels: 0xFFFF, then 0x0000, then a lone 0x1F read as 0x001F, which is blue
    // 31.
    p = decodeR5G6B5(1, 3, bytes({0xFF, 0xFF, 0x00, 0x00, 0x1F}));
    EXPECT_EQ(at(p, 3, 0, 0), (Px{255, 255, 255, 0}));
    EXPECT_EQ(at(p, 3, 2, 0), (Px{255, 0, 0, 0}));

    using Decoder = PixelArray (*)(int32_t, int32_t, std::string_view);
    for (Decoder d : {Decoder(decodeA8R8G8B8), Decoder(decodeA4R4G4B4), Decoder(decodeA1R5G5B5), Decoder(decodeR5G6B5)}) {
        // A zero or negative height returns nothing even with data; empty data for 3 x 3 still
        // gives 36 ints.
        EXPECT_TRUE(d(0, 5, "abcd").empty());
        EXPECT_TRUE(d(-2, 5, "abcd").empty());
        EXPECT_EQ(d(3, 3, "").size(), 36u);
    }
}

} // namespace
