// Encoded pictures decoded by libsquish and by the editor's own decoders:
// the two decodings agree (colours within 1, DXT3 alpha as value / 17 * 16,
// DXT5 alpha within 1, as the decoder cross-check has it), and the error
// against the source stays within a bound. The encoder takes the extreme
// pixels as endpoints with no fitting, so it is measured next to
// libsquish's own range fit on the same pictures and both PSNRs printed.
#include "ostrel/textures/Encoders.h"
#include "tests/ostrel/textures/Pictures.h"

#include <squish.h>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace ostrel;
using namespace texture_test;

namespace {

enum class Kind { Dxt1, Dxt3, Dxt5 };

int flagsOf(Kind k) { return k == Kind::Dxt1 ? squish::kDxt1 : k == Kind::Dxt3 ? squish::kDxt3 : squish::kDxt5; }
int blockBytes(Kind k) { return k == Kind::Dxt1 ? 8 : 16; }

struct Source {
    std::string name;
    Picture pic, mask;
};

std::vector<Source> sources() {
    std::vector<Source> out;
    for (uint32_t s = 1; s <= 3; ++s)
        out.push_back({"natural 64x64 #" + std::to_string(s), natural(64, 64, s),
                       greys(64, 64, [s](int x, int y) { return (x * 4 + y * int(s)) % 256; })});
    out.push_back({"natural 30x18", natural(30, 18, 7), greys(30, 18, [](int x, int y) { return x * 8 + y; })});
    return out;
}

// R, G, B, A bytes of the picture, alpha 255 - the mask's red.
std::string rgba(const Picture& pic, const Picture& mask) {
    std::string out;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) {
            const uint32_t v = pic.pixel(x, y);
            out += char(v >> 16), out += char(v >> 8), out += char(v);
            out += char(255 - (mask.pixel(x, y) >> 16 & 0xFF));
        }
    return out;
}

double psnr(double sumSquares, double count) {
    return sumSquares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sumSquares / count));
}

struct Errors {
    double colour = 0, alpha = 0;
};

// PSNR of a decoding (R, G, B, A bytes) against the source, colour and alpha.
Errors errorsOf(const std::string& decoded, const std::string& source) {
    double c = 0, a = 0;
    const size_t n = source.size() / 4;
    for (size_t p = 0; p < n; ++p) {
        for (size_t ch = 0; ch < 3; ++ch) {
            const double d = double(uint8_t(decoded[4 * p + ch])) - uint8_t(source[4 * p + ch]);
            c += d * d;
        }
        const double d = double(uint8_t(decoded[4 * p + 3])) - uint8_t(source[4 * p + 3]);
        a += d * d;
    }
    return {psnr(c, 3.0 * double(n)), psnr(a, double(n))};
}

std::string ourDecoding(Kind k, int w, int h, const std::string& blocks) {
    const PixelArray px = k == Kind::Dxt1   ? BitmGlobals::DecodeDXT1(h, w, blocks)
                          : k == Kind::Dxt3 ? BitmGlobals::DecodeDXT23(h, w, blocks)
                                            : BitmGlobals::DecodeDXT45(h, w, blocks);
    std::string out(size_t(w) * h * 4, '\0');
    for (size_t p = 0; p < size_t(w) * h; ++p) {
        out[4 * p] = char(px[4 * p + 2]), out[4 * p + 1] = char(px[4 * p + 1]), out[4 * p + 2] = char(px[4 * p]);
        out[4 * p + 3] = char(px[4 * p + 3]);
    }
    return out;
}

int disagreements(Kind k, const std::string& ours, const std::string& theirs) {
    int bad = 0;
    for (size_t p = 0; p < ours.size() / 4; ++p) {
        for (size_t ch = 0; ch < 3; ++ch)
            bad += std::abs(int(uint8_t(ours[4 * p + ch])) - uint8_t(theirs[4 * p + ch])) > 1;
        int a = uint8_t(theirs[4 * p + 3]);
        if (k == Kind::Dxt3)
            a = a / 17 * 16;
        bad += std::abs(int(uint8_t(ours[4 * p + 3])) - a) > (k == Kind::Dxt5 ? 1 : 0);
    }
    return bad;
}

TEST(EncoderRoundTrip, DecodersAgreeAndTheErrorStaysBounded) {
    for (Kind k : {Kind::Dxt1, Kind::Dxt3, Kind::Dxt5}) {
        for (bool eight : k == Kind::Dxt5 ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
            for (const Source& s : sources()) {
                SCOPED_TRACE(s.name + " as " + std::to_string(flagsOf(k)) + (eight ? " eight" : ""));
                const int w = s.pic.width(), h = s.pic.height();
                const int64_t bytes = BitmGlobals::blockLevelsBytes(w, h, 2, blockBytes(k));
                BitmapsFolder f{size_t(bytes)};
                const auto map = f.mapItem();
                Picture pic = s.pic;
                // DXT1 blocks stay opaque here: transparency is its own test.
                Picture mask = k == Kind::Dxt1 ? solid(w, h, {0, 0, 0}) : s.mask;
                const std::string source = rgba(s.pic, mask);
                PixelWrite written;
                if (k == Kind::Dxt1)
                    written = BitmGlobals::rgbPicToDXT1Pic(pic, 0, 2, mask, &map, bytes);
                else if (k == Kind::Dxt3)
                    written = BitmGlobals::rgbPicToDXT23Pic(pic, 0, 2, mask, &map, bytes);
                else
                    written = BitmGlobals::rgbPicToDXT45Pic(pic, 0, 2, mask, eight, &map, bytes);
                ASSERT_TRUE(written.written) << written.message;
                const std::string blocks = f.contents();

                std::string theirs(source.size(), '\0');
                squish::DecompressImage(reinterpret_cast<squish::u8*>(theirs.data()), w, h, blocks.data(), flagsOf(k));
                const std::string ours = ourDecoding(k, w, h, blocks);
                EXPECT_EQ(disagreements(k, ours, theirs), 0);

                std::string fit(size_t(bytes), '\0');
                squish::CompressImage(reinterpret_cast<const squish::u8*>(source.data()), w, h, fit.data(),
                                      flagsOf(k) | squish::kColourRangeFit);
                std::string fitDecoded(source.size(), '\0');
                squish::DecompressImage(reinterpret_cast<squish::u8*>(fitDecoded.data()), w, h, fit.data(), flagsOf(k));
                const Errors e = errorsOf(theirs, source), ref = errorsOf(fitDecoded, source);
                std::printf("  %-22s %s%s colour PSNR %.2f dB (range fit %.2f)", s.name.c_str(),
                            k == Kind::Dxt1 ? "DXT1" : k == Kind::Dxt3 ? "DXT3" : "DXT5", eight ? " eight" : "", e.colour,
                            ref.colour);
                if (k != Kind::Dxt1)
                    std::printf(", alpha PSNR %.2f dB (range fit %.2f)", e.alpha, ref.alpha);
                std::printf("\n");
                // The bound: colour at least 28 dB and within 2 dB of the range
                // fit; alpha within 3.5 dB of it (DXT3's alpha is truncated to
                // 4 bits where libsquish rounds) and at least 30 dB (DXT3) or
                // 38 dB (DXT5).
                EXPECT_GE(e.colour, 28.0);
                EXPECT_GE(e.colour, ref.colour - 2.0);
                if (k != Kind::Dxt1) {
                    EXPECT_GE(e.alpha, k == Kind::Dxt3 ? 30.0 : 38.0);
                    EXPECT_GE(e.alpha, ref.alpha - 3.5);
                }
            }
        }
    }
}

// A DXT1 block with white mask pixels decodes transparent there and opaque elsewhere.
TEST(EncoderRoundTrip, DXT1TransparencyDecodesAlike) {
    BitmapsFolder f(64 * 64 / 2);
    const auto map = f.mapItem();
    Picture pic = natural(64, 64, 4);
    const Picture mask0 = greys(64, 64, [](int x, int y) { return (x - 20) * (x - 20) + (y - 30) * (y - 30) < 150 ? 255 : 0; });
    Picture mask = mask0;
    ASSERT_TRUE(BitmGlobals::rgbPicToDXT1Pic(pic, 0, 2, mask, &map, 64 * 64 / 2).written);
    const std::string blocks = f.contents();
    std::string theirs(64 * 64 * 4, '\0');
    squish::DecompressImage(reinterpret_cast<squish::u8*>(theirs.data()), 64, 64, blocks.data(), squish::kDxt1);
    const std::string ours = ourDecoding(Kind::Dxt1, 64, 64, blocks);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const size_t p = size_t(y * 64 + x);
            const int expected = (mask0.pixel(x, y) & 0xFF) == 255 ? 0 : 255;
            EXPECT_EQ(uint8_t(theirs[4 * p + 3]), expected) << x << "," << y;
            EXPECT_EQ(uint8_t(ours[4 * p + 3]), expected) << x << "," << y;
        }
}

// Near-white pixels (253 to 255 all give 0xFFFF) make blocks whose two
// words are equal, which decoders read in three-colour mode: no pixel may
// then have taken the transparent entry.
TEST(EncoderRoundTrip, NearWhiteDXT1BlocksDecodeOpaque) {
    const int w = 16, h = 16;
    struct Case {
        std::string what;
        Picture pic;
    };
    const std::vector<Case> cases = {
        {"253 first, then 254", greys(w, h, [](int x, int y) { return x + y == 0 ? 253 : 254; })},
        {"253 to 255 mixed", greys(w, h, [](int x, int y) { return 253 + (x * 7 + y * 3) % 3; })},
        {"near-white colours", picture(w, h, [](int x, int y) {
             return RGB{253 + x % 3, 253 + y % 3, 253 + (x + y) % 3};
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapsFolder f(size_t(w * h / 2));
        const auto map = f.mapItem();
        Picture pic = c.pic, mask = solid(w, h, {0, 0, 0});
        ASSERT_TRUE(BitmGlobals::rgbPicToDXT1Pic(pic, 0, 2, mask, &map, w * h / 2).written);
        const std::string blocks = f.contents();
        std::string theirs(size_t(w * h * 4), '\0');
        squish::DecompressImage(reinterpret_cast<squish::u8*>(theirs.data()), w, h, blocks.data(), squish::kDxt1);
        const std::string ours = ourDecoding(Kind::Dxt1, w, h, blocks);
        int dark = 0;
        for (const std::string* d : std::vector<const std::string*>{&ours, &theirs})
            for (size_t p = 0; p < size_t(w * h); ++p)
                dark += uint8_t((*d)[4 * p + 3]) != 255 || uint8_t((*d)[4 * p]) < 250 ||
                        uint8_t((*d)[4 * p + 1]) < 250 || uint8_t((*d)[4 * p + 2]) < 250;
        EXPECT_EQ(dark, 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
