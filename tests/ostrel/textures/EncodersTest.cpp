// The block encoders and the injectors on pictures made in code, written
// into a bitmaps.map of filler bytes.
#include "ostrel/textures/Encoders.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"
#include "tests/ostrel/textures/Pictures.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ostrel;
using namespace texture_test;
using BitmGlobals::Colour;

namespace {

// Each byte becomes two uppercase hex digits and a space, and the trailing space is dropped. Empty
// input gives an empty string. buf holds the two digits, the space and the terminator.
std::string hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

// DXT45Eight is DXT45 with the encoder's eight-value alpha mode switched on.
enum class Enc { DXT1, DXT23, DXT45, DXT45Eight };

// pic and mask are taken by reference because the encoders shrink them level by level, as the
// levels test shows. A size of -1 means all of the 4096-byte file after offset, so offset 16 gives
// 4080.
PixelWrite encode(Enc e, Picture& pic, Picture& mask, int32_t levels, const BitmapsFolder& f, double offset = 0,
                  int64_t size = -1) {
    const auto map = f.mapItem();
    if (size < 0)
        size = 4096 - int64_t(offset); // the rest of the file
    switch (e) {
    case Enc::DXT1: return BitmGlobals::rgbPicToDXT1Pic(pic, offset, levels, mask, &map, size);
    case Enc::DXT23: return BitmGlobals::rgbPicToDXT23Pic(pic, offset, levels, mask, &map, size);
    case Enc::DXT45: return BitmGlobals::rgbPicToDXT45Pic(pic, offset, levels, mask, false, &map, size);
    default: return BitmGlobals::rgbPicToDXT45Pic(pic, offset, levels, mask, true, &map, size);
    }
}

// Grey 100 encodes as 0x632C: red and blue 100 * 31 / 255 = 12.2 round to 12, and green 100 * 63 /
// 255 = 24.7 rounds to 25.
const RGB kGrey100{100, 100, 100};

// White in rows 0 and 1, black below, and one grey pixel where asked.
Picture whiteOverBlack(int greySlot = -1, int g = 128) {
    // Slot 4y + x is the grey one of the 16, and the default -1 matches none.
    return greys(4, 4, [=](int x, int y) { return 4 * y + x == greySlot ? g : (y < 2 ? 255 : 0); });
}

// color_to_short rounds v * 31 / 255 and v * 63 / 255 to nearest, as 128 giving 16 and 32 shows.
// In gradientTwoColors, two thirds and one third of a unit both come out 1. halfGradientColors
// rounds halves up, 0.5 to 1 and 254.5 to 255, unlike the decoder's truncating half mix.
TEST(BlockEncoders, ColourFunctions) {
    EXPECT_EQ(BitmGlobals::color_to_short({255, 255, 255}), 65535);
    EXPECT_EQ(BitmGlobals::color_to_short({128, 128, 128}), 0x8410);
    EXPECT_EQ(BitmGlobals::color_to_short({255, 0, 0}), 0xF800);
    EXPECT_EQ(BitmGlobals::color_to_short({0, 255, 0}), 0x07E0);
    EXPECT_EQ(BitmGlobals::color_to_short({0, 0, 255}), 31);
    EXPECT_EQ(BitmGlobals::gradientTwoColors({255, 0, 0}, {0, 0, 0}), (Colour{170, 0, 0}));
    EXPECT_EQ(BitmGlobals::gradientTwoColors({0, 0, 0}, {255, 0, 0}), (Colour{85, 0, 0}));
    EXPECT_EQ(BitmGlobals::gradientTwoColors({1, 0, 0}, {0, 1, 0}), (Colour{1, 1, 0}));
    EXPECT_EQ(BitmGlobals::halfGradientColors({0, 254, 0}, {1, 255, 0}), (Colour{1, 255, 0}));
    // Equal distances go to the lower entry.
    BitmGlobals::fourColors = {{10, 0, 0}, {0, 0, 0}, {5, 0, 0}, {5, 0, 0}};
    EXPECT_EQ(BitmGlobals::closestColor({5, 0, 0}), 2);
    EXPECT_EQ(BitmGlobals::closestColor({9, 0, 0}), 0);
    // threebitclosestcolor leaves entry 3 out, though it would match exactly; the result is entry
    // 0, the lower of two entries at distance 5.
    BitmGlobals::fourColors[2] = {200, 0, 0};
    EXPECT_EQ(BitmGlobals::threebitclosestcolor({5, 0, 0}), 0);
}

// Only entries 0 and 1 are set, as the endpoints, and doEightAlphas fills entries 2 to 7 from
// them. The six-value table holds fifths, then 255 and 0; the eight-value table holds rounded
// sevenths. For 128 the nearest is 153 (entry 3, 25 away, against 102 at 26) or 146 (entry 4, 18
// away, against 109 at 19).
TEST(BlockEncoders, AlphaPalettes) {
    struct Case {
        bool eight;
        std::vector<int> greys;
        int index128;
    };
    for (const Case& c : {Case{false, {255, 0, 204, 153, 102, 51, 255, 0}, 3},
                          Case{true, {255, 0, 219, 182, 146, 109, 73, 36}, 4}}) {
        BitmGlobals::eightAlphas[0] = {255, 255, 255};
        BitmGlobals::eightAlphas[1] = {0, 0, 0};
        BitmGlobals::doEightAlphas(c.eight);
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ(BitmGlobals::eightAlphas[k].r, c.greys[k]) << c.eight << " entry " << k;
        EXPECT_EQ(BitmGlobals::closestAlpha({128, 128, 128}), c.index128) << c.eight;
        // A white pixel takes entry 0 even where entry 6 holds white too.
        EXPECT_EQ(BitmGlobals::closestAlpha({255, 255, 255}), 0);
    }
}

// The blocks the encoders write, byte for byte.
TEST(BlockEncoders, BlockBytes) {
    // Shared colour half: endpoints 0x6B6D (grey 110) and 0x632C (grey 100), with c0 above c1 for
    // four-colour order. Every index is 01, which picks c1, the exact grey.
    const std::string colour100 = "6D 6B 2C 63 55 55 55 55";
    struct Case {
        std::string what;
        Enc enc;
        std::function<Picture()> pic, mask;
        std::string bytes;
    };
    // In the white-mask case both words are equal and slot 0 takes index 3, the transparent entry.
    // DXT3 nibbles are (255 - mask) / 16, truncated: 128 gives 127 and then 7, 240 gives 0, and 8
    // gives 15. In the six-value rows the white rows take index 0 (alpha 0) and the black rows
    // index 1 (255). The grey at slot 15, alpha 127, is nearest 102, index 3, the top bits 011 of
    // 0x64. Grey 77 gives alpha 178, 0xB2, on both endpoints.
    const std::vector<Case> cases = {
        {"DXT1 single colour", Enc::DXT1, [] { return solid(4, 4, kGrey100); }, [] { return solid(4, 4, {0, 0, 0}); },
         colour100},
        {"DXT1 white mask pixel at slot 0", Enc::DXT1, [] { return solid(4, 4, kGrey100); },
         [] { return greys(4, 4, [](int x, int y) { return x + y == 0 ? 255 : 0; }); }, "2C 63 2C 63 03 00 00 00"},
        {"DXT1 almost white mask is opaque", Enc::DXT1, [] { return solid(4, 4, kGrey100); },
         [] { return picture(4, 4, [](int, int) { return RGB{255, 255, 254}; }); }, colour100},
        // Channels above 245 in a single-valued block: the brighter endpoint stops at 255.
        {"DXT1 + 10 clamps at 255", Enc::DXT1, [] { return solid(4, 4, {250, 100, 250}); },
         [] { return solid(4, 4, {0, 0, 0}); }, "7F FB 3E F3 55 55 55 55"},
        // Near white: both words 0xFFFF, three-colour order, so no pixel takes
        // index 3 (transparent there); the 253 at slot 0 is entry 1, the rest 0.
        {"DXT1 equal words keep entries 0 to 2", Enc::DXT1,
         [] { return greys(4, 4, [](int x, int y) { return x + y == 0 ? 253 : 254; }); },
         [] { return solid(4, 4, {0, 0, 0}); }, "FF FF FF FF 01 00 00 00"},
        {"DXT3 alpha rows", Enc::DXT23, [] { return solid(4, 4, kGrey100); },
         [] { return greys(4, 4, [](int x, int y) { return y ? (x == 0 ? 8 : 0) : std::vector{255, 0, 128, 240}[size_t(x)]; }); },
         "F0 07 FF FF FF FF FF FF " + colour100},
        {"DXT5 six-value", Enc::DXT45, [] { return solid(4, 4, kGrey100); }, [] { return whiteOverBlack(); },
         "00 FF 00 00 00 49 92 24 " + colour100},
        {"DXT5 six-value, grey 128", Enc::DXT45, [] { return solid(4, 4, kGrey100); }, [] { return whiteOverBlack(15); },
         "00 FF 00 00 00 49 92 64 " + colour100},
        // Eight values: endpoints swapped so that alpha0 is above alpha1,
        // indices renumbered to match (the grey's 4 becomes 5).
        {"DXT5 eight-value", Enc::DXT45Eight, [] { return solid(4, 4, kGrey100); }, [] { return whiteOverBlack(); },
         "FF 00 49 92 24 00 00 00 " + colour100},
        {"DXT5 eight-value, grey 128", Enc::DXT45Eight, [] { return solid(4, 4, kGrey100); },
         [] { return whiteOverBlack(15); }, "FF 00 49 92 24 00 00 A0 " + colour100},
        {"DXT5 one grey", Enc::DXT45Eight, [] { return solid(4, 4, kGrey100); }, [] { return solid(4, 4, {77, 77, 77}); },
         "B2 B2 00 00 00 00 00 00 " + colour100},
    };
    // Each block goes at offset 16 into 4096 bytes of 0xEE filler. With two levels only the 4 x 4
    // level is written, and every byte around it must stay filler.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapsFolder f;
        Picture pic = c.pic(), mask = c.mask();
        const PixelWrite w = encode(c.enc, pic, mask, 2, f, 16);
        EXPECT_TRUE(w.written) << w.message;
        const std::string after = f.contents();
        const size_t n = c.enc == Enc::DXT1 ? 8 : 16;
        EXPECT_EQ(hex(after.substr(16, n)), c.bytes);
        EXPECT_EQ(after.substr(0, 16), std::string(16, '\xEE'));
        EXPECT_EQ(after.substr(16 + n), std::string(4096 - 16 - n, '\xEE'));
    }
}

// Decoding the block back shows that swapped endpoints and renumbered indices still point at the
// chosen alphas.
TEST(BlockEncoders, EightValueBlocksDecodeToTheChosenAlphas) {
    BitmapsFolder f;
    Picture pic = solid(4, 4, kGrey100), mask = whiteOverBlack(15);
    ASSERT_TRUE(encode(Enc::DXT45Eight, pic, mask, 2, f).written);
    // Pixel i's alpha is at 4 * i + 3, and slot 8 is the first pixel of the black rows.
    const PixelArray px = BitmGlobals::DecodeDXT45(4, 4, f.contents().substr(0, 16));
    EXPECT_EQ(px[3], 0);                // white: transparent
    EXPECT_EQ(px[4 * 8 + 3], 255);      // black: opaque
    EXPECT_EQ(px[4 * 15 + 3], 255 - 146); // the grey: entry 4 of the eight
}

// A level count of N writes N - 1 levels and halves picture and mask after each one. So three
// levels at 8 x 8 write 8 x 8 and 4 x 4 and leave 2 x 2.
TEST(BlockEncoders, LevelsFollowOneAnotherAndPicturesEndHalved) {
    for (auto [enc, blockBytes] : std::vector<std::pair<Enc, int>>{{Enc::DXT1, 8}, {Enc::DXT23, 16}, {Enc::DXT45, 16}}) {
        BitmapsFolder f;
        Picture pic = natural(8, 8, 3), mask = greys(8, 8, [](int x, int) { return x * 30; });
        const PixelWrite w = encode(enc, pic, mask, 3, f, 100);
        ASSERT_TRUE(w.written) << w.message;
        // Four blocks plus one: 40 bytes for DXT1 and 80 for the others.
        EXPECT_EQ(w.bytes, 5 * blockBytes); // four blocks at 8 x 8, one at 4 x 4
        const std::string after = f.contents();
        EXPECT_NE(after.substr(100, size_t(5 * blockBytes)), std::string(size_t(5 * blockBytes), '\xEE'));
        EXPECT_EQ(after.substr(size_t(100 + 5 * blockBytes)), std::string(4096 - 100 - size_t(5 * blockBytes), '\xEE'));
        EXPECT_EQ(pic.width(), 2);
        EXPECT_EQ(pic.height(), 2);
        EXPECT_EQ(mask.width(), 2);
    }
    // 256 x 256 with 8 levels: 256 down to 4.
    BitmapsFolder f(50000);
    Picture pic = natural(256, 256, 1), mask = solid(256, 256, {0, 0, 0});
    const PixelWrite w = encode(Enc::DXT1, pic, mask, 8, f, 0, 50000);
    // Seven levels of DXT1 blocks: 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 = 43688 bytes, and
    // blockLevelsBytes counts the same way.
    EXPECT_EQ(w.bytes, 43688);
    EXPECT_EQ(BitmGlobals::blockLevelsBytes(256, 256, 8, 8), 43688);
    EXPECT_EQ(f.contents().substr(43688), std::string(50000 - 43688, '\xEE'));
}

// Past the right and bottom edges a block reads the edge pixels: a 6 x 6
// picture encodes as the 8 x 8 one that repeats its last column and row.
TEST(BlockEncoders, PixelsPastTheEdgeReadTheEdgePixel) {
    // m1's one white pixel at (2, 2), repeated past its edge, covers the same area that is white
    // in m2.
    const Picture six = natural(6, 6, 9);
    const Picture eight = picture(8, 8, [&six](int x, int y) {
        const uint32_t v = six.pixel(std::min(x, 5), std::min(y, 5));
        return RGB{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
    });
    for (Enc enc : {Enc::DXT1, Enc::DXT23, Enc::DXT45}) {
        BitmapsFolder a, b;
        // A mask smaller than the picture repeats its own edge the same way.
        Picture p1 = six, m1 = greys(3, 3, [](int x, int y) { return x == 2 && y == 2 ? 255 : 60; });
        Picture p2 = eight, m2 = greys(8, 8, [](int x, int y) { return x >= 2 && y >= 2 ? 255 : 60; });
        ASSERT_TRUE(encode(enc, p1, m1, 2, a).written);
        ASSERT_TRUE(encode(enc, p2, m2, 2, b).written);
        // Equal files show that both pairs encode to the same blocks in each mode.
        EXPECT_EQ(a.contents(), b.contents()) << int(enc);
    }
}

// Each refusal leaves the file's bytes and the picture's size as they were. 8 x 8 DXT5 with three
// levels needs five blocks, 80 bytes, so room for 79 is refused. An offset of 4000 with 100 bytes,
// or an offset of -16, falls outside the 4096-byte file.
TEST(BlockEncoders, RefusalsWriteNothingAndSayWhy) {
    struct Case {
        std::string what;
        int32_t levels;
        double offset;
        int64_t size;
        bool removeBitmaps;
        std::string message;
        bool fifo = false;
    };
    const std::vector<Case> cases = {
        {"no level to write", 1, 0, 4096, false, "This bitmap records 1 mipmap levels, too few for any level to be written. Nothing was written."},
        {"levels need more than the image's size", 3, 0, 79, false,
         "The picture needs 80 bytes with its mipmap levels, but this image has room for 79 bytes in bitmaps.map. "
         "Nothing was written; use a smaller picture."},
        {"range past the end of bitmaps.map", 3, 4000, 100, false,
         "This image's pixel data lies outside bitmaps.map. Nothing was written."},
        {"negative offset", 3, -16, 100, false, "This image's pixel data lies outside bitmaps.map. Nothing was written."},
        {"no bitmaps.map", 3, 0, 4096, true, "The bitmaps.map file wasn't in the same folder as the map."},
        {"bitmaps.map no file to write", 3, 0, 4096, false, "The bitmaps.map file could not be opened for writing.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapsFolder f;
        // The missing-file case and the fifo case both start by deleting the filler file.
        if (c.removeBitmaps || c.fifo)
            std::filesystem::remove(f.bitmaps);
        if (c.fifo) {
            // A named pipe stands where bitmaps.map should be; the encoder must report it cannot
            // open it, and leave it a pipe.
            ASSERT_EQ(mkfifo(f.bitmaps.c_str(), 0644), 0);
        }
        Picture pic = natural(8, 8, 2), mask = solid(8, 8, {0, 0, 0});
        const PixelWrite w = encode(Enc::DXT45, pic, mask, c.levels, f, c.offset, c.size);
        EXPECT_FALSE(w.written);
        EXPECT_EQ(w.message, c.message);
        EXPECT_EQ(pic.width(), 8); // not halved
        if (c.removeBitmaps) {
            EXPECT_FALSE(std::filesystem::exists(f.bitmaps));
        } else if (c.fifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(f.bitmaps));
        } else {
            EXPECT_EQ(f.contents(), std::string(4096, '\xEE'));
        }
    }
    // A null map item is refused with its own message.
    Picture pic = natural(8, 8, 2), mask = pic;
    EXPECT_EQ(BitmGlobals::rgbPicToDXT1Pic(pic, 0, 3, mask, nullptr, 4096).message, "No map is open.");
}

// The hook makes every write report zero bytes written. It is set through a static setter, so it
// is cleared before the checks to keep it out of later tests.
TEST(BlockEncoders, AFailedWriteIsReported) {
    BitmapsFolder f;
    platform::BinaryStream::setWriteFaultHook([](const std::filesystem::path&, int64_t, size_t) { return size_t(0); });
    Picture pic = natural(8, 8, 2), mask = pic;
    const PixelWrite w = encode(Enc::DXT1, pic, mask, 2, f);
    platform::BinaryStream::setWriteFaultHook(nullptr);
    EXPECT_FALSE(w.written);
    EXPECT_EQ(w.message, "The pixel data could not be written into bitmaps.map.");
}

// An encoder hands control away per block; anything asked of the encoders
// or injectors meanwhile is refused, and the first call ends as if alone.
TEST(BlockEncoders, OneAtATime) {
    // Interval 0 runs the pump at each chance, so the nested calls happen while the DXT1 encode is
    // still going, and the guard lets the pump make them only once. Both nested calls target the
    // second folder, which must stay filler. Both pump settings are restored before the checks.
    BitmapsFolder f, g;
    // Made first: making a picture hands control away too.
    Picture pic = natural(16, 16, 5), mask = solid(16, 16, {0, 0, 0});
    Picture p = solid(4, 4, kGrey100), m = p;
    std::vector<std::string> nested;
    const auto other = g.mapItem();
    platform::setPumpInterval(0);
    platform::setEventPump([&] {
        if (!nested.empty())
            return;
        nested.push_back(BitmGlobals::rgbPicToDXT45Pic(p, 0, 2, m, true, &other, 4096).message);
        // A one-level record of 64 bytes is enough here; the reply expected is the busy message.
        bitmsecondstruct rec;
        rec.num_mipmaps = 1;
        rec.size = 64;
        nested.push_back(BitmGlobals::injectR5G6B5(rec, p, &other).message);
    });
    const PixelWrite w = encode(Enc::DXT1, pic, mask, 2, f);
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10000);
    EXPECT_TRUE(w.written) << w.message;
    EXPECT_EQ(nested, (std::vector<std::string>(2, "Another picture is being injected. Wait until it is done.")));
    EXPECT_TRUE(g.contents() == std::string(4096, '\xEE'));
    // The busy state is cleared once the outer call ends.
    EXPECT_FALSE(BitmGlobals::injectionRunning());
}

} // namespace

// Google Test strips its own flags first. The offscreen platform is set only if the environment
// names none, and before the QGuiApplication that reads it is built.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
