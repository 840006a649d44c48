// The uncompressed injectors, and every writer of new pixel data against
// a bitmaps.map that holds other bitmaps' data too.
#include "ostrel/textures/Encoders.h"
#include "ostrel/textures/TexturePage.h"
#include "tests/ostrel/textures/Pictures.h"
#include "tests/ostrel/textures/TextureMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel;
using namespace texture_test;

namespace {

// Builds a record with only the mipmap count, byte offset and range size set, since the injectors
// are driven by these three fields.
bitmsecondstruct record(int32_t mipmaps, int32_t offset, int32_t size) {
    bitmsecondstruct r;
    r.num_mipmaps = mipmaps;
    r.offset = offset;
    r.size = size;
    return r;
}

// Reads the little-endian 16-bit word at `at`, low byte first, so bytes 0x1F 0x00 give 0x001F; `at
// + 1` must lie inside `s`.
uint16_t word(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

// Each channel is scaled to its 5 or 6 bits and truncated, not rounded: 128 grey gives 15 red and
// 31 green, 254 gives 30 and 62, and 8 grey keeps only one green step.
TEST(Injectors, R5G6B5WordsTruncate) {
    const std::vector<std::pair<RGB, uint16_t>> cases = {
        {{255, 255, 255}, 0xFFFF}, {{255, 0, 0}, 0xF800},         {{0, 255, 0}, 0x07E0},
        {{0, 0, 255}, 0x001F},     {{128, 128, 128}, 15 << 11 | 31 << 5 | 15},
        {{254, 254, 254}, 30 << 11 | 62 << 5 | 30},                {{8, 8, 8}, 1 << 5}};
    // One row with one pixel per case, so case i lands in the word at byte 10 + 2 * i.
    const Picture pic = picture(int(cases.size()), 1, [&cases](int x, int) { return cases[size_t(x)].first; });
    BitmapsFolder f;
    const auto map = f.mapItem();
    const PixelWrite w = BitmGlobals::injectR5G6B5(record(1, 10, 100), pic, &map);
    ASSERT_TRUE(w.written) << w.message;
    const std::string after = f.contents();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(word(after, 10 + 2 * i), cases[i].second) << i;
    // Everything past the last written word must still be the folder's 0xEE fill.
    EXPECT_EQ(after.substr(10 + 2 * cases.size()), std::string(4096 - 10 - 2 * cases.size(), '\xEE'));
}

TEST(Injectors, LevelCountsAndBytes) {
    struct Case {
        std::string what;
        int32_t mipmaps;
        int64_t bytes;
        bool written;
    };
    // The expected byte counts show how many levels each injector writes for a 256 x 256 picture.
    // X8R8G8B8 with 8 levels writes 4 * (65536 + ... + 4) = 349520 bytes, and R5G6B5 writes half
    // that. A8R8G8B8 writes one level fewer, so it stops at 4 x 4 with 349504 bytes and writes
    // nothing at all for a count of 1.
    const Picture pic = natural(256, 256, 3), mask = greys(256, 256, [](int x, int) { return x; });
    for (int format : {10, 11, 6}) {
        const std::vector<Case> cases =
            format == 11 ? std::vector<Case>{{"8", 8, 349504, true}, {"1", 1, 0, false}, {"0", 0, 0, false}}
            : format == 10 ? std::vector<Case>{{"8", 8, 349520, true}, {"1", 1, 262144, true}, {"0", 0, 0, false}}
                           : std::vector<Case>{{"8", 8, 174760, true}, {"1", 1, 131072, true}, {"0", 0, 0, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(format) + " with num_mipmaps " + c.what);
            // Large enough for the deepest chain, so a refusal shows up as an unchanged fill
            // rather than a size error.
            BitmapsFolder f(400000);
            const auto map = f.mapItem();
            const auto rec = record(c.mipmaps, 0, 400000);
            const PixelWrite w = format == 10   ? BitmGlobals::injectX8R8G8B8(rec, pic, &map)
                                 : format == 11 ? BitmGlobals::injectA8R8G8B8(rec, pic, mask, &map)
                                                : BitmGlobals::injectR5G6B5(rec, pic, &map);
            EXPECT_EQ(w.written, c.written) << w.message;
            EXPECT_EQ(w.bytes, c.bytes);
            if (!c.written) {
                EXPECT_EQ(w.message, "This bitmap records " + std::to_string(c.mipmaps) +
                                         " mipmap levels, too few for any level to be written. Nothing was written.");
            }
            const std::string after = f.contents();
            // Nothing beyond the counted bytes may change, which also checks that a refusal wrote
            // nothing.
            EXPECT_EQ(after.substr(size_t(c.bytes)), std::string(400000 - size_t(c.bytes), '\xEE'));
        }
    }
    // A 5 x 3 picture halves to 2 x 1, then 1 x 0: that level and the ones after it write nothing.
    EXPECT_EQ(BitmGlobals::pixelLevelsBytes(5, 3, 5, 4), (15 + 2) * 4);
}

TEST(Injectors, PixelBytes) {
    BitmapsFolder f;
    const auto map = f.mapItem();
    Picture pic = picture(2, 2, [](int x, int y) { return RGB{10 + x, 20 + y, 30}; });
    pic.mask().setPixel(1, 0, 77, 77, 77);
    // X8R8G8B8: blue, green, red, then the picture's own mask.
    ASSERT_TRUE(BitmGlobals::injectX8R8G8B8(record(2, 0, 64), pic, &map).written);
    std::string after = f.contents();
    // The first 2 x 2 level takes 16 bytes, and pixel (1, 0) carries its mask value 77 as the
    // fourth byte. Bytes 16 to 19 form the 1 x 1 level, whose colour is compared against itself.
    EXPECT_EQ(after.substr(0, 20), std::string("\x1E\x14\x0A\x00\x1E\x14\x0B\x4D\x1E\x15\x0A\x00\x1E\x15\x0B\x00", 16) +
                                       after.substr(16, 4));
    EXPECT_EQ(uint8_t(after[19]), 0); // a new level's mask holds nothing
    // Byte 20 still holds the fill, so a count of 2 wrote exactly two levels here.
    EXPECT_EQ(after[20], '\xEE');

    // A8R8G8B8: 255 - the mask's red; a mask smaller than the picture repeats its edge.
    Picture big = solid(4, 2, {1, 2, 3});
    const Picture mask = greys(2, 1, [](int x, int) { return x ? 255 : 0; });
    // With a count of 2 only the 4 x 2 first level is written, 32 bytes from offset 100, which is
    // why byte 132 is checked for the fill.
    ASSERT_TRUE(BitmGlobals::injectA8R8G8B8(record(2, 100, 64), big, mask, &map).written);
    after = f.contents();
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(after.substr(size_t(100 + 4 * p), 3), "\x03\x02\x01");
        // Column 0 reads a mask of 0, giving alpha 255. Columns 1 to 3 reuse the mask's last
        // column, 255, giving alpha 0.
        EXPECT_EQ(uint8_t(after[size_t(103 + 4 * p)]), p % 4 == 0 ? 255 : 0) << p;
    }
    EXPECT_EQ(after[132], '\xEE');
}

TEST(Injectors, MissingBitmapsMapIsReportedAndNotCreated) {
    BitmapsFolder f;
    // The file is removed before the map item is made, so the injector has to detect its absence
    // itself.
    std::filesystem::remove(f.bitmaps);
    const auto map = f.mapItem();
    EXPECT_EQ(BitmGlobals::injectX8R8G8B8(record(1, 0, 64), solid(2, 2, {}), &map).message,
              "The bitmaps.map file wasn't in the same folder as the map.");
    EXPECT_FALSE(std::filesystem::exists(f.bitmaps));
}

// Three bitmaps share bitmaps.map: writing one changes its bytes alone, and
// a picture whose levels need more than its size changes nothing.
TEST(Injectors, OnlyTheTargetsBytesChange) {
    fixtures::TempDir dir("ostrel-inject-three");
    auto spec = [](int format, int w, int h, int mipmaps, size_t bytes, uint32_t seed) {
        fixtures::BitmapSpec b = image(format, w, h, mipmaps);
        b.pixels = fixtures::randomBytes(bytes, seed);
        return b;
    };
    // Each range holds its full chain of levels (num_mipmaps + 1 of them).
    const TextureMap m = textureMap(dir.path(), {{spec(10, 8, 8, 3, 4 * (64 + 16 + 4 + 1), 1),
                                                  spec(14, 8, 8, 3, 8 * (4 + 1 + 1 + 1), 2),
                                                  spec(16, 8, 8, 3, 16 * (4 + 1 + 1 + 1), 3)}});
    // Reading the tag fills BitmGlobals::second, whose entries for the three bitmaps are used from
    // index 1.
    const auto read = TexturePage::readBitmapTag(m.map(), m.tag(1), m.built.magic);
    ASSERT_EQ(read.rows.size(), 3u);
    const auto recs = BitmGlobals::second;
    const std::string before = m.bitmapsBytes();
    const auto map = m.map();

    // The file with the record's range cut out, used to compare everything outside the target.
    auto outside = [&](const bitmsecondstruct& r, const std::string& now) {
        return now.substr(0, size_t(r.offset)) + now.substr(size_t(r.offset + r.size));
    };
    // Passes when the file keeps its size, bytes outside the range are untouched, the first
    // `bytes` of the range differ, and the rest of the range is unchanged.
    const auto expectOnly = [&](const bitmsecondstruct& r, int64_t bytes) {
        const std::string now = m.bitmapsBytes();
        ASSERT_EQ(now.size(), before.size());
        EXPECT_EQ(outside(r, now), outside(r, before));
        EXPECT_NE(now.substr(size_t(r.offset), size_t(bytes)), before.substr(size_t(r.offset), size_t(bytes)));
        EXPECT_EQ(now.substr(size_t(r.offset + bytes), size_t(r.size - bytes)),
                  before.substr(size_t(r.offset + bytes), size_t(r.size - bytes)));
    };

    // Refused: levels of a 16 x 16 picture need more than the 8 x 8 ranges.
    Picture big = natural(16, 16, 1), bigMask = solid(16, 16, {});
    // With 3 recorded levels the DXT1 writer needs two of them: 16 x 16 takes 16 blocks of 8 bytes
    // (128), and 8 x 8 takes 4 blocks (32). That makes 160 bytes, more than the 56-byte range of 7
    // blocks.
    const PixelWrite r1 = BitmGlobals::rgbPicToDXT1Pic(big, recs[2]->offset, recs[2]->num_mipmaps, bigMask, &map, recs[2]->size);
    EXPECT_FALSE(r1.written);
    EXPECT_EQ(r1.message, "The picture needs 160 bytes with its mipmap levels, but this image has room for 56 bytes in "
                          "bitmaps.map. Nothing was written; use a smaller picture.");
    // A 16 x 16 X8R8G8B8 chain needs far more than the 340-byte range, so the injector refuses.
    EXPECT_EQ(BitmGlobals::injectX8R8G8B8(*recs[1], natural(16, 16, 2), &map).written, false);
    EXPECT_EQ(m.bitmapsBytes(), before);

    Picture pic = natural(8, 8, 4), mask = greys(8, 8, [](int x, int y) { return x * y * 4; });
    // The two levels of 8 x 8 and 4 x 4 take 4 + 1 blocks of 16 bytes, so 80 of the range's 112
    // bytes change.
    const PixelWrite w = BitmGlobals::rgbPicToDXT45Pic(pic, recs[3]->offset, recs[3]->num_mipmaps, mask, true, &map, recs[3]->size);
    ASSERT_TRUE(w.written) << w.message;
    EXPECT_EQ(w.bytes, 16 * (4 + 1));
    expectOnly(*recs[3], w.bytes);
}

} // namespace
