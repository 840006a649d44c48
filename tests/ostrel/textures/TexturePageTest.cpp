/*
 * Drives the bitmap page end to end on synthetic maps written to disk. readBitmapTag fills the
 * shared BitmGlobals arrays and returns rows or a message. extractTexture writes a DDS header
 * followed by a record's buffered bytes. injectTexture writes a DDS file's pixels into bitmaps.map
 * and its sides into the record's bytes in the map, and decodeForPreview decodes the top level.
 * Most tests read a tag first, because extract and inject take their record and buffer from
 * BitmGlobals. Refused steps are followed by byte comparisons of both files, and hooks stand in
 * for failed writes and for a read interrupted by another.
 */
#include "ostrel/textures/DdsHeader.h"
#include "ostrel/textures/TexturePage.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/Runtime.h"
#include "tests/ostrel/textures/TextureFiles.h"
#include "tests/ostrel/textures/TextureMap.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ostrel;
using fixtures::BitmapSpec;
using texture_test::image;
using texture_test::le16;
using texture_test::le32;
using texture_test::textureMap;

namespace {

// The whole message readBitmapTag returns when bitmaps.map is not beside the map; it carries no
// damage prefix.
const std::string kNoBitmaps = "Please make sure your bitmaps.map file is in the same folder as the map.";

class TexturePageTest : public ::testing::Test {
protected:
    // BitmGlobals is shared by every test, so it is reset before each one; otherwise a test would
    // start from the previous test's records.
    void SetUp() override { BitmGlobals::createArrays(); }
    // Tag 0 is the scenario that textureMap puts first, so the default, tag 1, is the first bitmap
    // tag.
    TexturePage::TagRead read(const texture_test::TextureMap& m, size_t tag = 1) {
        return TexturePage::readBitmapTag(m.map(), m.tag(tag), m.built.magic);
    }
    fixtures::TempDir dir{"ostrel-texture-page"};
};

TEST_F(TexturePageTest, ReadsEveryRecordAndItsPixelBytes) {
    // Three images are laid one after another in bitmaps.map, after its 64 filler bytes: 256 x 256
    // DXT1, 128 x 128 DXT4/5 with 3 mipmaps, and 64 x 64 A8R8G8B8.
    auto m = textureMap(dir.path(), {{image(14, 256, 256), image(16, 128, 128, 3), image(11, 64, 64)}});
    const auto r = read(m);
    EXPECT_TRUE(r.replaced);
    EXPECT_EQ(r.message, "");
    // Rows are numbered from 1 and show width x height.
    EXPECT_EQ(r.rows, (std::vector<std::string>{"1: 256x256", "2: 128x128", "3: 64x64"}));
    // Four entries: the empty element 0 and one for each image.
    ASSERT_EQ(BitmGlobals::second.size(), 4u);
    EXPECT_EQ(BitmGlobals::second[0], nullptr);
    EXPECT_EQ(BitmGlobals::binBuffer[0], nullptr);
    ASSERT_TRUE(BitmGlobals::header);
    EXPECT_EQ(BitmGlobals::header->imageCount, 3);
    for (size_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(BitmGlobals::second[k]->myOffset, fixtures::recordOffset(m.built, 1, k - 1));
    }
    // The records follow each other, 48 bytes apart.
    EXPECT_EQ(BitmGlobals::second[2]->myOffset - BitmGlobals::second[1]->myOffset, 48);
    EXPECT_EQ(BitmGlobals::second[2]->format, 16);
    EXPECT_EQ(BitmGlobals::second[2]->num_mipmaps, 3);
    // Image 1 starts after the 64 filler bytes and fills 256 x 256 / 2 = 32768 bytes.
    EXPECT_EQ(BitmGlobals::binBuffer[1]->bin, m.bitmaps.substr(64, 32768));
    // image() seeds its bytes with format * 1000 + width, so a second call makes the same bytes
    // the map holds.
    EXPECT_EQ(BitmGlobals::binBuffer[3]->bin, image(11, 64, 64).pixels);
}

TEST_F(TexturePageTest, RecordsAreFoundByTheirAddressNotAfterTheFirstBlock) {
    // Move the records 16 bytes on and point the header there: the 64 bytes
    // after the header never decide where they are read.
    auto m = textureMap(dir.path(), {{image(6, 8, 8)}});
    const uint32_t meta = m.built.tags[1].metaOffset;
    auto bytes = m.built.bytes;
    // In the built map the record follows the 108-byte header and the 64-byte first block, at meta
    // + 172 to 220. It is cleared there and copied 16 bytes on, to 188.
    const std::string rec(bytes.begin() + meta + 172, bytes.begin() + meta + 220);
    std::fill(bytes.begin() + meta + 172, bytes.begin() + meta + 220, 0);
    std::copy(rec.begin(), rec.end(), bytes.begin() + meta + 188);
    // The record address is the word at meta + 0x64; it is raised by 16 and stored back byte by
    // byte, little-endian.
    const uint32_t addr = m.built.word(meta + 0x64) + 16;
    for (int i = 0; i < 4; ++i)
        bytes[meta + 0x64 + i] = uint8_t(addr >> (8 * i));
    fixtures::writeFile(m.mapPath, std::string(bytes.begin(), bytes.end()));
    const auto r = read(m);
    ASSERT_EQ(r.rows, std::vector<std::string>{"1: 8x8"});
    EXPECT_EQ(BitmGlobals::second[1]->myOffset, meta + 188);
}

TEST_F(TexturePageTest, NoImagesAndAnEmptyImage) {
    // Tag 1 has no images; tag 2 has one 0 x 0 A8R8G8B8 image.
    auto m = textureMap(dir.path(), {{}, {image(11, 0, 0)}});
    auto r = read(m, 1);
    EXPECT_TRUE(r.replaced);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(BitmGlobals::second.size(), 1u);
    EXPECT_EQ(BitmGlobals::header->imageCount, 0);
    r = read(m, 2);
    EXPECT_EQ(r.rows, std::vector<std::string>{"1: 0x0"});
    // A 0 x 0 image gets an empty buffer, not a null entry.
    EXPECT_EQ(BitmGlobals::binBuffer[1]->bin, "");

    // With no images, bitmaps.map is still required.
    std::filesystem::remove(m.bitmapsPath);
    r = read(m, 1);
    EXPECT_EQ(r.message, kNoBitmaps);
}

TEST_F(TexturePageTest, MissingBitmapsMapIsReportedAndNoImageListed) {
    auto m = textureMap(dir.path(), {{image(14, 8, 8), image(14, 4, 4)}});
    // With bitmaps.map gone, the header is still read and the arrays are sized for its 2 images,
    // but no record is kept, so element 1 stays null.
    std::filesystem::remove(m.bitmapsPath);
    const auto r = read(m);
    EXPECT_EQ(r.message, kNoBitmaps);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(BitmGlobals::header->imageCount, 2);
    ASSERT_EQ(BitmGlobals::second.size(), 3u);
    EXPECT_EQ(BitmGlobals::second[1], nullptr);
}

TEST_F(TexturePageTest, OtherClassesAndUnreadableMapsChangeNothing) {
    auto m = textureMap(dir.path(), {{image(14, 8, 8)}});
    read(m);
    // The earlier read's entries are copied so the pointers can be compared after the two refused
    // reads.
    const auto before = BitmGlobals::second;
    // A tag of another class, or a map that cannot be opened, returns not replaced and leaves
    // BitmGlobals as the earlier read set it.
    EXPECT_FALSE(read(m, 0).replaced); // the scenario
    EXPECT_FALSE(TexturePage::readBitmapTag(platform::FolderItem(dir / "none.map"), m.tag(1), m.built.magic).replaced);
    EXPECT_EQ(BitmGlobals::second, before);
}

// Counts, offsets and sizes that point outside either file: the tag is
// reported, nothing is listed, nothing is read or allocated past the files.
TEST_F(TexturePageTest, DamagedTagsAreReportedNotRead) {
    struct Case {
        const char* name;
        std::function<void(texture_test::TextureMap&, std::vector<uint8_t>&)> damage;
        std::string why;
    };
    // Stores a 32-bit value little-endian at a byte of the map image.
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // The header's image count sits at meta + 0x60 and the record address at meta + 0x64. In each
    // 48-byte record the pixel offset is at 0x18 and the pixel size at 0x1C. "Records past the
    // end" points to magic + file size - 40, which starts a record 8 bytes short of its 48.
    // 0xFFFFFFF0 reads as -16 and 0xFFFFFFFF as -1.
    const std::vector<Case> cases = {
        {"huge image count", [&](auto& m, auto& b) { put(b, m.built.tags[1].metaOffset + 0x60, 0x7FFFFFFF); },
         "its image records lie outside the map."},
        {"records past the end",
         [&](auto& m, auto& b) { put(b, m.built.tags[1].metaOffset + 0x64, m.built.magic + uint32_t(b.size()) - 40); },
         "its image records lie outside the map."},
        {"records before the start", [&](auto& m, auto& b) { put(b, m.built.tags[1].metaOffset + 0x64, 7); },
         "its image records lie outside the map."},
        {"pixel offset negative",
         [&](auto& m, auto& b) { put(b, fixtures::recordOffset(m.built, 1, 1) + 0x18, 0xFFFFFFF0); },
         "the pixel data of image 2 lies outside bitmaps.map."},
        {"pixel size past the end",
         [&](auto& m, auto& b) { put(b, fixtures::recordOffset(m.built, 1, 0) + 0x1C, 0x7FFFFFF0); },
         "the pixel data of image 1 lies outside bitmaps.map."},
        {"offset plus size wraps",
         [&](auto& m, auto& b) {
             // Each value alone is 0x7FFFFFF0, but their sum, 0xFFFFFFE0, does not fit a 32-bit
             // signed value.
             put(b, fixtures::recordOffset(m.built, 1, 0) + 0x18, 0x7FFFFFF0);
             put(b, fixtures::recordOffset(m.built, 1, 0) + 0x1C, 0x7FFFFFF0);
         },
         "the pixel data of image 1 lies outside bitmaps.map."},
        {"negative size", [&](auto& m, auto& b) { put(b, fixtures::recordOffset(m.built, 1, 1) + 0x1C, 0xFFFFFFFF); },
         "the pixel data of image 2 lies outside bitmaps.map."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh two-image map, so each sees only its own damage.
        auto m = textureMap(dir.path(), {{image(14, 8, 8), image(15, 8, 8)}});
        auto bytes = m.built.bytes;
        c.damage(m, bytes);
        fixtures::writeFile(m.mapPath, std::string(bytes.begin(), bytes.end()));
        const auto r = read(m);
        // Image numbers in the messages count from 1.
        EXPECT_EQ(r.message, "This bitmap tag is damaged: " + c.why);
        EXPECT_TRUE(r.rows.empty());
        // After any damaged tag both arrays hold only element 0 again; nothing from the partial
        // read is kept.
        EXPECT_EQ(BitmGlobals::second.size(), 1u);
        EXPECT_EQ(BitmGlobals::binBuffer.size(), 1u);
    }
    // A meta offset at the map's end leaves no room for the header.
    auto m = textureMap(dir.path(), {{image(14, 8, 8)}});
    Tag t = m.tag(1);
    // Twenty bytes before the end leave less room than the 108-byte header needs.
    t.offset = double(m.built.bytes.size() - 20);
    const auto r = TexturePage::readBitmapTag(m.map(), t, m.built.magic);
    EXPECT_EQ(r.message, "This bitmap tag is damaged: its header lies outside the map.");
}

TEST_F(TexturePageTest, AReadOvertakenWhileItYieldsLeavesTheLaterOnesState) {
    auto m = textureMap(dir.path(), {{image(14, 8, 8), image(14, 4, 4), image(14, 16, 16)}, {image(11, 2, 2)}});
    bool nested = false;
    TexturePage::TagRead inner;
    // An interval of 0 lets the pump run at the outer read's yields.
    platform::setPumpInterval(0);
    // The first pump call reads tag 2 in the middle of the read of tag 1; the nested flag keeps
    // the inner read's own yields from starting another read.
    platform::setEventPump([&] {
        if (nested)
            return;
        nested = true;
        inner = read(m, 2);
    });
    const auto outer = read(m, 1);
    platform::setEventPump(nullptr);
    // The pump is cleared and the interval put back to 10'000 so that later tests are not
    // interrupted.
    platform::setPumpInterval(10'000);
    ASSERT_TRUE(nested);
    // The outer read reports that it was overtaken and replaces nothing, so the globals keep the
    // inner read's single A8R8G8B8 image.
    EXPECT_TRUE(outer.superseded);
    EXPECT_FALSE(outer.replaced);
    EXPECT_TRUE(inner.replaced);
    ASSERT_EQ(BitmGlobals::second.size(), 2u);
    EXPECT_EQ(BitmGlobals::second[1]->format, 11);
}

TEST(FormatNames, EveryCode) {
    // Codes 4, 5, 7, 12, 13, 18 and anything outside 0 to 18 are Unknown; 15 and 16 each name two
    // formats.
    const std::vector<std::pair<int32_t, std::string>> names = {
        {0, "A8"},        {1, "Y8"},        {2, "AY8"},       {3, "A8Y8"},      {4, "Unknown"},
        {5, "Unknown"},   {6, "R5G6B5"},    {7, "Unknown"},   {8, "A1R5G5B5"},  {9, "A4R4G4B4"},
        {10, "X8R8G8B8"}, {11, "A8R8G8B8"}, {12, "Unknown"},  {13, "Unknown"},  {14, "DXT1"},
        {15, "DXT2/DXT3"}, {16, "DXT4/DXT5"}, {17, "P8"},     {18, "Unknown"},  {-1, "Unknown"},
        {65535, "Unknown"}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(TexturePage::formatIntToString(code), name) << code;
}

TEST_F(TexturePageTest, ExtractWritesTheHeaderThenTheBufferedBytes) {
    auto m = textureMap(dir.path(), {{image(14, 128, 64)}});
    read(m);
    Tag t = m.tag(1);
    // The name's last part after the backslashes comes first, then the 1-based image number:
    // bitmap0 with index 1 gives bitmap0.2.dds.
    EXPECT_EQ(TexturePage::proposedName(t, 1), "bitmap0.2.dds");
    t.name = "plain";
    EXPECT_EQ(TexturePage::proposedName(t, 0), "plain.1.dds");

    const platform::FolderItem to(dir / "out.dds");
    fixtures::writeFile(to.path(), std::string(9000, 'x')); // an earlier, longer file
    ASSERT_EQ(TexturePage::extractTexture(*BitmGlobals::second[1], *BitmGlobals::binBuffer[1], to), "");
    const std::string f = fixtures::readFile(to.path());
    // 128 header bytes plus 128 x 64 / 2 = 4096 DXT1 bytes. The longer earlier file leaves no
    // trailing bytes behind.
    ASSERT_EQ(f.size(), 4224u);
    EXPECT_EQ(f.substr(0, 4), "DDS ");
    // Byte 20 is the linear size, which is the record's 4096.
    EXPECT_EQ(le32(f, 20), 4096u);
    EXPECT_EQ(f.substr(128), BitmGlobals::binBuffer[1]->bin);
    // After success, no temporary file is left beside the target.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.dds.tmp~"));
}

TEST_F(TexturePageTest, ExtractThatCannotWriteSaysSoAndKeepsTheEarlierFile) {
    auto m = textureMap(dir.path(), {{image(14, 8, 8)}});
    read(m);
    const platform::FolderItem to(dir / "keep.dds");
    fixtures::writeFile(to.path(), "earlier");
    // The temporary file cannot be made; then a write fails part way.
    platform::setFileStepFaultHook([](platform::FileStep s, const std::filesystem::path&) {
        // Returning true marks a step to fail; here only creating the file fails.
        return s == platform::FileStep::Create;
    });
    EXPECT_EQ(TexturePage::extractTexture(*BitmGlobals::second[1], *BitmGlobals::binBuffer[1], to),
              "The DDS file could not be written.");
    platform::setFileStepFaultHook(nullptr);
    // Every write stores only half of its bytes, so the first write comes up short.
    platform::BinaryStream::setWriteFaultHook([](const std::filesystem::path&, int64_t, size_t n) { return n / 2; });
    EXPECT_EQ(TexturePage::extractTexture(*BitmGlobals::second[1], *BitmGlobals::binBuffer[1], to),
              "The DDS file could not be written.");
    platform::BinaryStream::setWriteFaultHook(nullptr);
    // Both failures leave keep.dds as it was, and no file named after it is left in the folder.
    EXPECT_EQ(fixtures::readFile(to.path()), "earlier");
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("keep.dds."), std::string::npos) << "left behind: " << e.path();

    // A link planted where a temporary file might go is never written through.
    fixtures::writeFile(dir / "victim", "victim");
    std::filesystem::create_symlink(dir / "victim", dir / "keep.dds.tmp~");
    // The extract still succeeds and the victim file is untouched, so the link is not written
    // through.
    EXPECT_EQ(TexturePage::extractTexture(*BitmGlobals::second[1], *BitmGlobals::binBuffer[1], to), "");
    EXPECT_EQ(fixtures::readFile(dir / "victim"), "victim");
    EXPECT_EQ(fixtures::readFile(to.path()).substr(0, 4), "DDS ");
    // A target in a folder that does not exist yields a message instead of success.
    EXPECT_NE(TexturePage::extractTexture(*BitmGlobals::second[1], *BitmGlobals::binBuffer[1],
                                          platform::FolderItem(dir / "no" / "such" / "x.dds")),
              "");
}

// Every format exported and imported back leaves both files as they were.
TEST_F(TexturePageTest, ExportThenImportIsTheIdentityForEveryFormat) {
    // The list includes 0 and 17, which the preview does not decode.
    for (int format : {6, 8, 9, 10, 11, 14, 15, 16, 0, 17}) {
        SCOPED_TRACE(format);
        // A 16 x 8 image with 2 mipmaps, which gets 24 more bytes from image(), and a 4 x 4 one.
        auto m = textureMap(dir.path(), {{image(format, 16, 8, 2), image(format, 4, 4)}});
        const std::string mapBefore = m.mapBytes(), bitmapsBefore = m.bitmapsBytes();
        read(m);
        for (size_t k = 1; k <= 2; ++k) {
            const platform::FolderItem dds(dir / ("t" + std::to_string(k) + ".dds"));
            ASSERT_EQ(TexturePage::extractTexture(*BitmGlobals::second[k], *BitmGlobals::binBuffer[k], dds), "");
            // The DDS file is the 128-byte header plus exactly the record's size.
            EXPECT_EQ(dds.length(), 128 + BitmGlobals::second[k]->size);
            // Injecting the same file writes the same sides and pixel bytes back, so both files
            // end byte for byte as they began.
            const auto imported = TexturePage::injectTexture(m.map(), *BitmGlobals::second[k], dds);
            EXPECT_TRUE(imported.written) << imported.message;
        }
        EXPECT_EQ(m.mapBytes(), mapBefore);
        EXPECT_EQ(m.bitmapsBytes(), bitmapsBefore);
    }
}

// One import case: the file's first four bytes, its fourcc, the record's format and how many pixel
// bytes to cut; -1 cuts the file to 100 bytes instead.
struct ImportCase {
    const char* name;
    std::string magic;
    std::string fourcc;
    int format;
    int missingBytes; // pixel bytes fewer than the image's size
    std::string message; // empty: accepted
};

TEST_F(TexturePageTest, ImportAcceptsOrRefusesByMagicFamilyAndLength) {
    const std::string bad = "That is not a valid DDS file!";
    const std::string dxt1 = "Image being Injected must be DXT1.", dxt3 = "Image being Injected must be DXT2 or DXT3.",
                      dxt5 = "Image being Injected must be DXT4 or DXT5.";
    const std::string shortFile = "The DDS file holds fewer pixel bytes than this image needs.";
    const std::string none(4, '\0');
    // DXT1 must meet format 14, DXT2 or DXT3 format 15, and DXT4 or DXT5 format 16. Any other code
    // (blank, ATI2, lower-case dxt1) passes for every format. The magic must be exactly "DDS ". A
    // wrong family is reported before a short file, and 100 bytes, fewer than the 128-byte header,
    // do not count as a DDS file.
    const std::vector<ImportCase> cases = {
        {"DXT1 into DXT1", "DDS ", "DXT1", 14, 0, ""},
        {"DXT1 into DXT2/3", "DDS ", "DXT1", 15, 0, dxt1},
        {"DXT1 into A8R8G8B8", "DDS ", "DXT1", 11, 0, dxt1},
        {"DXT2 into DXT2/3", "DDS ", "DXT2", 15, 0, ""},
        {"DXT3 into DXT2/3", "DDS ", "DXT3", 15, 0, ""},
        {"DXT3 into DXT1", "DDS ", "DXT3", 14, 0, dxt3},
        {"DXT4 into DXT4/5", "DDS ", "DXT4", 16, 0, ""},
        {"DXT5 into DXT4/5", "DDS ", "DXT5", 16, 0, ""},
        {"DXT5 into DXT2/3", "DDS ", "DXT5", 15, 0, dxt5},
        {"DXT4 into R5G6B5", "DDS ", "DXT4", 6, 0, dxt5},
        {"no code into DXT1", "DDS ", none, 14, 0, ""},
        {"no code into A8R8G8B8", "DDS ", none, 11, 0, ""},
        {"other code into DXT4/5", "DDS ", "ATI2", 16, 0, ""},
        {"lower-case code is another code", "DDS ", "dxt1", 15, 0, ""},
        {"magic without its blank", "DDSX", "DXT1", 14, 0, bad},
        {"magic in lower case", "dds ", "DXT1", 14, 0, bad},
        {"one pixel byte short", "DDS ", "DXT1", 14, 1, shortFile},
        {"no pixel bytes", "DDS ", none, 11, 1 << 30, shortFile},
        {"short and of the wrong family", "DDS ", "DXT5", 14, 5, dxt5},
        {"shorter than its header", "DDS ", "DXT1", 14, -1, bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One 8 x 8 image with one mipmap; its record height of 8 is what a refused import must
        // leave.
        auto m = textureMap(dir.path(), {{image(c.format, 8, 8, 1)}});
        read(m);
        bitmsecondstruct& rec = *BitmGlobals::second[1];
        const int32_t size = rec.size;
        std::string pixels = fixtures::randomBytes(size_t(size), 99);
        // The file says 8 x 12, so an accepted import changes the record's height from 8 to 12.
        std::string file = fixtures::ddsFile(c.fourcc, 8, 12, pixels);
        file.replace(0, 4, c.magic);
        if (c.missingBytes < 0)
            file.resize(100);
        else
            file.resize(file.size() - std::min<size_t>(size_t(c.missingBytes), size_t(size)));
        fixtures::writeFile(dir / "in.dds", file);
        const std::string mapBefore = m.mapBytes(), bitmapsBefore = m.bitmapsBytes();

        const auto r = TexturePage::injectTexture(m.map(), rec, platform::FolderItem(dir / "in.dds"));
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.written, c.message.empty());
        // A refused import leaves both files and the in-memory record as they were.
        if (!c.message.empty()) {
            EXPECT_EQ(m.mapBytes(), mapBefore);
            EXPECT_EQ(m.bitmapsBytes(), bitmapsBefore);
            EXPECT_EQ(rec.height, 8);
            continue;
        }
        // The record now carries the file's sides; nothing else of it changed.
        const std::string mapAfter = m.mapBytes();
        // Record bytes 4 to 7 hold width and height as 16-bit little-endian values; every byte
        // before and after them must be unchanged.
        const size_t at = size_t(rec.myOffset);
        EXPECT_EQ(le16(mapAfter, at + 4), 8);
        EXPECT_EQ(le16(mapAfter, at + 6), 12);
        EXPECT_EQ(mapAfter.substr(0, at + 4), mapBefore.substr(0, at + 4));
        EXPECT_EQ(mapAfter.substr(at + 8), mapBefore.substr(at + 8));
        EXPECT_EQ(rec.height, 12);
        // Only [offset, offset + size) of bitmaps.map is new.
        const std::string bitmapsAfter = m.bitmapsBytes();
        ASSERT_EQ(bitmapsAfter.size(), bitmapsBefore.size());
        // The pixels land at the record's offset, and bitmaps.map keeps its length.
        EXPECT_EQ(bitmapsAfter.substr(size_t(rec.offset), size_t(size)), pixels);
        EXPECT_EQ(bitmapsAfter.substr(0, size_t(rec.offset)), bitmapsBefore.substr(0, size_t(rec.offset)));
        EXPECT_EQ(bitmapsAfter.substr(size_t(rec.offset) + size), bitmapsBefore.substr(size_t(rec.offset) + size));
    }
}

TEST_F(TexturePageTest, ImportChecksBitmapsMapBeforeTheRecordIsWritten) {
    auto m = textureMap(dir.path(), {{image(14, 8, 8)}});
    read(m);
    const std::string file = fixtures::ddsFile("DXT1", 16, 16, std::string(size_t(BitmGlobals::second[1]->size), 'p'));
    fixtures::writeFile(dir / "in.dds", file);
    const std::string mapBefore = m.mapBytes();
    // bitmaps.map is checked before the record is written: the map and the in-memory width stay at
    // 8, though the file says 16 x 16.
    std::filesystem::remove(m.bitmapsPath);
    auto r = TexturePage::injectTexture(m.map(), *BitmGlobals::second[1], platform::FolderItem(dir / "in.dds"));
    EXPECT_EQ(r.message, "The bitmaps.map file could not be found");
    EXPECT_EQ(m.mapBytes(), mapBefore);
    EXPECT_EQ(BitmGlobals::second[1]->width, 8);

    // A bitmaps.map that has since shrunk below the image's range is not grown.
    fixtures::writeFile(m.bitmapsPath, m.bitmaps.substr(0, 70));
    r = TexturePage::injectTexture(m.map(), *BitmGlobals::second[1], platform::FolderItem(dir / "in.dds"));
    EXPECT_EQ(r.message, "This image's pixel data lies outside bitmaps.map.");
    EXPECT_EQ(m.bitmapsBytes(), m.bitmaps.substr(0, 70));
    EXPECT_EQ(m.mapBytes(), mapBefore);

    // So is a map that no longer holds the record.
    fixtures::writeFile(m.bitmapsPath, m.bitmaps);
    // A map cut 20 bytes past the record's start cannot hold its 48 bytes, so nothing is written
    // and bitmaps.map stays as it was.
    fixtures::writeFile(m.mapPath, mapBefore.substr(0, size_t(BitmGlobals::second[1]->myOffset) + 20));
    r = TexturePage::injectTexture(m.map(), *BitmGlobals::second[1], platform::FolderItem(dir / "in.dds"));
    EXPECT_EQ(r.message, "This image's record lies outside the map.");
    EXPECT_EQ(m.bitmapsBytes(), m.bitmaps);
}

TEST_F(TexturePageTest, PreviewDecodesTheTopLevelByFormat) {
    struct Case {
        int format;
        bool decoded;
        bool alpha;
    };
    // Formats 14, 10 and 6 decode without alpha; 15, 16, 11, 9 and 8 decode with it; 0, 3, 17 and
    // 7 are not decoded.
    for (const Case& c : std::vector<Case>{{14, true, false}, {15, true, true}, {16, true, true}, {11, true, true},
                                           {10, true, false}, {9, true, true}, {8, true, true}, {6, true, false},
                                           {0, false, false}, {3, false, false}, {17, false, false}, {7, false, false}}) {
        SCOPED_TRACE(c.format);
        bitmsecondstruct rec;
        rec.format = c.format;
        rec.width = 8;
        rec.height = 4;
        // 1000 bytes of 0x41 are enough for an 8 x 4 top level in every format.
        const auto p = TexturePage::decodeForPreview(rec, std::string(1000, '\x41'));
        ASSERT_EQ(p.has_value(), c.decoded);
        if (!p)
            continue;
        EXPECT_EQ(p->alpha, c.alpha);
        // The output has four bytes per pixel: 8 x 4 x 4 = 128.
        EXPECT_EQ(p->pixels.size(), 8u * 4 * 4);
        // exportsOnePicture holds exactly for the decoded formats without alpha; 17 is not among
        // them.
        EXPECT_EQ(TexturePage::exportsOnePicture(c.format), !c.alpha);
    }
    EXPECT_FALSE(TexturePage::exportsOnePicture(17));

    // A 2 x 2 DXT1 image passes 2 bytes: the block's indices are not seen.
    bitmsecondstruct rec;
    rec.format = 14;
    rec.width = rec.height = 2;
    // colour0 is 0xFFFF, colour1 is 0, and the index bytes 0x55 would give index 1 to every pixel.
    const std::string block("\xFF\xFF\x00\x00\x55\x55\x55\x55", 8);
    // Only 2 x 2 / 2 = 2 bytes reach the decoder, so colour0 is white and every index comes out 0.
    auto p = TexturePage::decodeForPreview(rec, block);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pixels[3 * 4], 255);     // pixel 3 is white (index 0), not black (index 1)
    EXPECT_EQ(p->pixels[3 * 4 + 1], 255);

    // Zero, negative and oversized sides.
    rec.width = 0;
    // Zero or negative sides give an empty picture rather than no picture.
    EXPECT_TRUE(TexturePage::decodeForPreview(rec, block)->pixels.empty());
    rec.width = -3;
    EXPECT_TRUE(TexturePage::decodeForPreview(rec, block)->pixels.empty());
    rec.width = 32767;
    rec.height = 32767;
    // 32767 x 32767 gives no picture at all.
    EXPECT_FALSE(TexturePage::decodeForPreview(rec, block));
}

} // namespace
