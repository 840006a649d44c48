// The block decoders against libsquish and against ImageMagick's reading of
// DDS files that ImageMagick and nvcompress write. Where the editor's own
// arithmetic differs from theirs the comparison says how:
// - endpoints: the editor rounds v * 255 / 31, they replicate bits; colours
//   may differ by 1 (interpolated ones too);
// - DXT3 alpha: the editor multiplies the 4-bit value by 16, they by 17, so
//   theirs is compared as value / 17 * 16, exactly;
// - DXT5 alpha palette: the editor rounds the in-between entries, they may
//   truncate; entries may differ by 1.
#include "ostrel/textures/BitmGlobals.h"
#include "ostrel/textures/TexturePage.h"
#include "tests/ostrel/textures/TextureFiles.h"
#include "tests/support/BitmapFixtures.h"

#include <squish.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace ostrel;

namespace {

enum class Kind { Dxt1, Dxt3, Dxt5 };

struct Tolerance {
    int colour = 1;
    int alpha = 0;
    bool alphaTimes16 = false;
};

Tolerance toleranceFor(Kind k) {
    switch (k) {
    case Kind::Dxt1: return {1, 0, false};
    case Kind::Dxt3: return {1, 0, true};
    case Kind::Dxt5: return {1, 1, false};
    }
    return {};
}

PixelArray decodeOurs(Kind k, int w, int h, const std::string& data) {
    switch (k) {
    case Kind::Dxt1: return BitmGlobals::DecodeDXT1(h, w, data);
    case Kind::Dxt3: return BitmGlobals::DecodeDXT23(h, w, data);
    case Kind::Dxt5: return BitmGlobals::DecodeDXT45(h, w, data);
    }
    return {};
}

// Compares our B, G, R, A against their R, G, B, A bytes; returns the number of differing channels.
int compare(Kind k, const PixelArray& ours, const std::string& theirs, int w, int h) {
    const Tolerance t = toleranceFor(k);
    int bad = 0;
    for (int p = 0; p < w * h; ++p) {
        const int r = uint8_t(theirs[4 * p]), g = uint8_t(theirs[4 * p + 1]), b = uint8_t(theirs[4 * p + 2]);
        int a = uint8_t(theirs[4 * p + 3]);
        if (t.alphaTimes16)
            a = a / 17 * 16;
        const bool ok = std::abs(ours[4 * p] - b) <= t.colour && std::abs(ours[4 * p + 1] - g) <= t.colour &&
                        std::abs(ours[4 * p + 2] - r) <= t.colour && std::abs(ours[4 * p + 3] - a) <= t.alpha;
        if (!ok && ++bad <= 3)
            ADD_FAILURE() << "pixel " << p << ": ours " << ours[4 * p + 2] << "," << ours[4 * p + 1] << ","
                          << ours[4 * p] << "," << ours[4 * p + 3] << " theirs " << r << "," << g << "," << b << ","
                          << int(uint8_t(theirs[4 * p + 3]));
    }
    return bad;
}

TEST(CrossCheck, RandomBlocksAgreeWithLibsquish) {
    struct Case {
        Kind kind;
        int flags;
        int blockBytes;
    };
    for (const Case& c : {Case{Kind::Dxt1, squish::kDxt1, 8}, Case{Kind::Dxt3, squish::kDxt3, 16},
                          Case{Kind::Dxt5, squish::kDxt5, 16}}) {
        for (auto [w, h] : std::vector<std::pair<int, int>>{{64, 64}, {32, 8}, {4, 4}}) {
            SCOPED_TRACE(std::to_string(c.blockBytes) + "-byte blocks " + std::to_string(w) + "x" + std::to_string(h));
            // Random blocks cover both colour modes and both alpha modes.
            std::string data = fixtures::randomBytes(size_t(w / 4) * (h / 4) * c.blockBytes, uint32_t(w * 31 + c.flags));
            // Equal endpoints and zero blocks as well.
            data.replace(0, 4, std::string("\x34\x12\x34\x12", 4));
            std::string theirs(size_t(w) * h * 4, '\0');
            squish::DecompressImage(reinterpret_cast<squish::u8*>(theirs.data()), w, h, data.data(), c.flags);
            EXPECT_EQ(compare(c.kind, decodeOurs(c.kind, w, h, data), theirs, w, h), 0);
        }
    }
}

TEST(CrossCheck, GradientBlocksAgreeWithLibsquish) {
    for (auto [kind, format, flags] : std::vector<std::tuple<Kind, int, int>>{
             {Kind::Dxt1, 14, squish::kDxt1}, {Kind::Dxt3, 15, squish::kDxt3}, {Kind::Dxt5, 16, squish::kDxt5}}) {
        const std::string data = fixtures::gradientPixels(format, 128, 64);
        std::string theirs(128 * 64 * 4, '\0');
        squish::DecompressImage(reinterpret_cast<squish::u8*>(theirs.data()), 128, 64, data.data(), flags);
        EXPECT_EQ(compare(kind, decodeOurs(kind, 128, 64, data), theirs, 128, 64), 0) << format;
    }
}

bool haveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Random blocks in a DDS file, read by ImageMagick.
TEST(CrossCheck, RandomBlocksAgreeWithImageMagick) {
    if (!haveTool("convert"))
        GTEST_SKIP() << "convert missing";
    fixtures::TempDir dir("ostrel-crosscheck-im");
    const int w = 32, h = 16;
    for (auto [kind, fourcc, blockBytes] : std::vector<std::tuple<Kind, std::string, int>>{
             {Kind::Dxt1, "DXT1", 8}, {Kind::Dxt3, "DXT3", 16}, {Kind::Dxt5, "DXT5", 16}}) {
        SCOPED_TRACE(fourcc);
        const std::string data = fixtures::randomBytes(size_t(w / 4) * (h / 4) * blockBytes, uint32_t(blockBytes * 7 + int(kind)));
        const auto dds = dir / (fourcc + ".dds"), raw = dir / (fourcc + ".rgba");
        fixtures::writeFile(dds, fixtures::ddsFile(fourcc, w, h, data));
        ASSERT_EQ(run("convert " + dds.string() + "[0] -depth 8 rgba:" + raw.string()), 0);
        const std::string theirs = fixtures::readFile(raw);
        ASSERT_EQ(theirs.size(), size_t(w) * h * 4);
        EXPECT_EQ(compare(kind, decodeOurs(kind, w, h, data), theirs, w, h), 0);
    }
}

// DDS files written by other tools: our decoding of their top level matches
// ImageMagick's reading of the same file, and the import into a bitmap of
// the matching format accepts the file.
TEST(CrossCheck, DdsFilesOfOtherToolsDecodeAlike) {
    if (!haveTool("convert") || !haveTool("nvcompress"))
        GTEST_SKIP() << "convert or nvcompress missing";
    fixtures::TempDir dir("ostrel-crosscheck");
    const int w = 64, h = 32;
    // A gradient with alpha as a PNG: red across, green and alpha down.
    std::string raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw += std::string{char(x * 4), char(y * 8), char(200 - x), char(y * 8 + 7)};
    fixtures::writeFile(dir / "in.rgba", raw);
    const std::string png = (dir / "in.png").string();
    ASSERT_EQ(run("convert -size 64x32 -depth 8 rgba:" + (dir / "in.rgba").string() + " " + png), 0);

    struct Made {
        std::string file, command;
        Kind kind;
        std::string fourcc;
        int format;
    };
    const std::vector<Made> made = {
        {"im1.dds", "convert " + png + " -define dds:compression=dxt1 ", Kind::Dxt1, "DXT1", 14},
        {"im5.dds", "convert " + png + " -define dds:compression=dxt5 ", Kind::Dxt5, "DXT5", 16},
        {"nv1.dds", "nvcompress -bc1 " + png + " ", Kind::Dxt1, "DXT1", 14},
        {"nv2.dds", "nvcompress -bc2 " + png + " ", Kind::Dxt3, "DXT3", 15},
        {"nv3.dds", "nvcompress -bc3 " + png + " ", Kind::Dxt5, "DXT5", 16},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.file);
        const auto path = dir / m.file;
        ASSERT_EQ(run(m.command + path.string()), 0);
        const std::string dds = fixtures::readFile(path);
        ASSERT_GT(dds.size(), 128u);
        EXPECT_EQ(dds.substr(84, 4), m.fourcc);
        EXPECT_GT(texture_test::le32(dds, 28), 0u) << "written with mipmaps";
        const std::string top = dds.substr(128, size_t(fixtures::levelBytes(m.format, w, h)));
        const auto decoded = dir / (m.file + ".rgba");
        ASSERT_EQ(run("convert " + path.string() + "[0] -depth 8 rgba:" + decoded.string()), 0);
        const std::string theirs = fixtures::readFile(decoded);
        ASSERT_EQ(theirs.size(), size_t(w) * h * 4);
        EXPECT_EQ(compare(m.kind, decodeOurs(m.kind, w, h, top), theirs, w, h), 0);

        // The import takes the file into a bitmap of its format: the bitmap's
        // size bytes from byte 128 on, all levels.
        fixtures::BitmapSpec b;
        b.width = int16_t(w);
        b.height = int16_t(h);
        b.format = int16_t(m.format);
        b.pixels = std::string(dds.size() - 128, '\x33');
        std::string bitmaps = std::string(100, '\x01');
        fixtures::MapSpec spec;
        spec.tags = {fixtures::bitmapTag("ui\\tool", {b}, bitmaps)};
        bitmaps += std::string(50, '\x02');
        auto built = fixtures::build(spec);
        built.writeTo(dir / "tool.map");
        fixtures::writeFile(dir / "bitmaps.map", bitmaps);
        Tag t;
        t.classA = "bitm";
        t.name = "ui\\tool";
        t.offset = built.tags[0].metaOffset;
        const auto read = TexturePage::readBitmapTag(platform::FolderItem(dir / "tool.map"), t, built.magic);
        ASSERT_EQ(read.rows.size(), 1u);
        const auto imported =
            TexturePage::injectTexture(platform::FolderItem(dir / "tool.map"), *BitmGlobals::second[1], platform::FolderItem(path));
        EXPECT_TRUE(imported.written) << imported.message;
        EXPECT_EQ(fixtures::readFile(dir / "bitmaps.map").substr(100, dds.size() - 128), dds.substr(128));
    }
}

} // namespace
