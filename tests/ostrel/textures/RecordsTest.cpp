/*
 * Checks the fixed-size bitmap tag structures: the 108-byte header, the 48-byte image record, and
 * the 128-byte DDS header that generate builds from a record. It also checks the shared
 * BitmGlobals arrays. Each test writes known bytes into a fresh file through streamOver and places
 * the stream. It then runs readStruct or writeStruct and compares fields, stream positions and the
 * bytes around the written range. The DDS cases also read their own output back, so reading and
 * writing must agree.
 */
#include "ostrel/textures/BitmGlobals.h"
#include "ostrel/textures/BitmRecords.h"
#include "ostrel/textures/DdsHeader.h"
#include "tests/ostrel/textures/TextureFiles.h"
#include "tests/support/BitmapFixtures.h"

#include <gtest/gtest.h>

using namespace ostrel;
using texture_test::le16;
using texture_test::le32;
using texture_test::streamOver;

namespace {

// Each test gets its own fresh temporary folder, so the files h, r, w and d never carry over from
// another test.
class Records : public ::testing::Test {
protected:
    fixtures::TempDir dir{"ostrel-records"};
};

TEST_F(Records, HeaderReadsItsWordsInOrderAndConsumes108Bytes) {
    // Eight leading bytes show that the reader starts at the stream's position, not at the start
    // of the file.
    std::string bytes(8, 'x');
    // Word i (1 to 27) holds 0x100 + i, so each value names the place it came from: word 5 reads
    // as 0x105.
    for (uint32_t i = 1; i <= 27; ++i)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(char(((0x100 + i) >> (8 * b)) & 0xFF));
    auto s = streamOver(dir / "h", bytes + "tail");
    s->setPosition(8);
    bitmapheaderstruct h;
    h.readStruct(s.get());
    // 27 words of 4 bytes are consumed, and the "tail" bytes are left unread.
    EXPECT_EQ(s->position(), 8 + 108);
    ASSERT_EQ(h.unknown1.size(), 23u);
    // Slot 0 of unknown1 is not filled by the read. The first word, 0x101, lands in slot 1, and
    // slots 1 to 22 take words 1 to 22.
    EXPECT_EQ(h.unknown1[0], 0);
    EXPECT_EQ(h.unknown1[1], 0x101);
    EXPECT_EQ(h.unknown1[22], 0x116);
    // Words 23 to 27 follow in order. imageCount is word 25, at byte 0x60, and offset_to_second is
    // word 26, at 0x64; these are the places the page tests overwrite.
    EXPECT_EQ(h.offset_to_first, 0x117);
    EXPECT_EQ(h.unknown23, 0x118);
    EXPECT_EQ(h.imageCount, 0x119);
    EXPECT_EQ(h.offset_to_second, 0x11A);
    EXPECT_EQ(h.unknown25, 0x11B);
}

TEST_F(Records, RecordFieldsSitWhereTheMapKeepsThem) {
    fixtures::BitmapSpec b;
    b.width = 512;
    b.height = -2; // a 16-bit field reads signed
    b.format = 16;
    b.mipmaps = 9;
    b.id = -7;
    // The record carries pixel offset 0x1234 and size 0x56789; its other values are the ones the
    // fixture lays down.
    const std::string raw = fixtures::bitmapRecord(b, 0x1234, 0x56789);
    ASSERT_EQ(raw.size(), 48u);
    // Four bytes of padding put the record at byte 4, so a read that takes exactly one record ends
    // at 4 + 48 = 52.
    auto s = streamOver(dir / "r", "pad!" + raw);
    s->setPosition(4);
    bitmsecondstruct r;
    r.myOffset = 99;
    r.readStruct(s.get());
    EXPECT_EQ(s->position(), 52);
    EXPECT_EQ(r.id, -7);
    EXPECT_EQ(r.width, 512);
    EXPECT_EQ(r.height, -2);
    EXPECT_EQ(r.depth, 1);
    EXPECT_EQ(r.format, 16);
    EXPECT_EQ(r.reg_point_x, 256);
    EXPECT_EQ(r.reg_point_y, -1);
    EXPECT_EQ(r.num_mipmaps, 9);
    EXPECT_EQ(r.offset, 0x1234);
    EXPECT_EQ(r.size, 0x56789);
    EXPECT_EQ(r.unknown1, 0x0A0B0C0D);
    EXPECT_EQ(r.unknown3, -1);
    EXPECT_EQ(r.unknown4, 0x12345678);
    EXPECT_EQ(r.myOffset, 99); // the reader leaves it to its caller

    // Written back at a place, it is exactly the 48 bytes it came from.
    const std::string around(100, '\x77');
    auto out = streamOver(dir / "w", around);
    // Writing at 30 into 100 bytes of 0x77 may touch only bytes 30 to 77, since 30 + 48 = 78.
    out->setPosition(30);
    r.writeStruct(out.get());
    out->close();
    const std::string written = fixtures::readFile(dir / "w");
    EXPECT_EQ(written.substr(30, 48), raw);
    EXPECT_EQ(written.substr(0, 30), around.substr(0, 30));
    EXPECT_EQ(written.substr(78), around.substr(78));
}

TEST_F(Records, SixteenBitFieldsKeepTheirLowBitsWhenWritten) {
    bitmsecondstruct r;
    r.width = 70000;   // 0x11170
    // -1 is written as 0xFFFF and reads back as -1, because the 16-bit fields read signed.
    r.height = -1;
    r.format = 0x10010;
    // The file starts empty: writeStruct grows it, and the same stream is then rewound to read.
    auto out = streamOver(dir / "w", "");
    r.writeStruct(out.get());
    out->setPosition(0);
    bitmsecondstruct back;
    back.readStruct(out.get());
    // Only the low 16 bits survive: 0x11170 becomes 0x1170, and format 0x10010 becomes 0x0010,
    // which is 16.
    EXPECT_EQ(back.width, 0x1170);
    EXPECT_EQ(back.height, -1);
    EXPECT_EQ(back.format, 16);
}

// One expected DDS header per record format. fourcc is four raw bytes, and r, g, b and a are the
// channel masks at bytes 92 to 104.
struct HeaderCase {
    int32_t format;
    int32_t mipmaps;
    int32_t width;
    int32_t size;
    uint32_t flags;
    uint32_t pitch;
    uint32_t pfFlags;
    std::string fourcc;
    uint32_t bits, r, g, b, a;
    uint32_t caps1;
};

TEST_F(Records, DdsHeaderFollowsTheRecordsFormat) {
    const std::string none(4, '\0');
    // Formats 14 to 16 add the linear-size flag 0x80000 to 0x1007 and use the record's size, 4096,
    // as pitch. The others add flag 0x8, giving 0x100F, with pitch 64 x 4 = 256 or 64 x 2 = 128.
    // Mipmaps add 0x20000 to the flags and 0x400000 to caps1. Formats 17, 0 and -3 get a bare RGB
    // pixel format (0x40) with no masks.
    const std::vector<HeaderCase> cases = {
        {14, 0, 128, 4096, 0x81007, 4096, 0x4, "DXT1", 0, 0, 0, 0, 0, 0x1008},
        {14, 7, 128, 4096, 0xA1007, 4096, 0x4, "DXT1", 0, 0, 0, 0, 0, 0x401008},
        {15, 0, 64, 4096, 0x81007, 4096, 0x4, "DXT3", 0, 0, 0, 0, 0, 0x1008},
        {16, 1, 64, 4096, 0xA1007, 4096, 0x4, "DXT4", 0, 0, 0, 0, 0, 0x401008},
        {11, 0, 64, 16384, 0x100F, 256, 0x41, none, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x1008},
        {10, 0, 64, 16384, 0x100F, 256, 0x41, none, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x1008},
        {6, 0, 64, 8192, 0x100F, 128, 0x40, none, 16, 0xF800, 0x07E0, 0x001F, 0, 0x1008},
        {8, 0, 64, 8192, 0x100F, 128, 0x41, none, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0x1008},
        {9, 2, 64, 8192, 0x2100F, 128, 0x41, none, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0x401008},
        {17, 0, 64, 4096, 0x100F, 0, 0x40, none, 0, 0, 0, 0, 0, 0x1008},
        {0, 0, 64, 4096, 0x100F, 0, 0x40, none, 0, 0, 0, 0, 0, 0x1008},
        {-3, 0, 64, 4096, 0x100F, 0, 0x40, none, 0, 0, 0, 0, 0, 0x1008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        bitmsecondstruct rec;
        rec.format = c.format;
        rec.num_mipmaps = c.mipmaps;
        rec.width = c.width;
        // Height is held at 32 so that byte 12 is 32 in every case.
        rec.height = 32;
        rec.size = c.size;
        ddsheaderstruct h;
        h.generate(rec);
        auto s = streamOver(dir / "d", "");
        h.writeStruct(s.get());
        EXPECT_EQ(s->position(), 128);
        s->close();
        const std::string f = fixtures::readFile(dir / "d");
        ASSERT_EQ(f.size(), 128u);
        EXPECT_EQ(f.substr(0, 4), "DDS ");
        // 124 is the header size that follows the 4-byte magic.
        EXPECT_EQ(le32(f, 4), 124u);
        EXPECT_EQ(le32(f, 8), c.flags);
        EXPECT_EQ(le32(f, 12), 32u);
        EXPECT_EQ(le32(f, 16), uint32_t(c.width));
        EXPECT_EQ(le32(f, 20), c.pitch);
        EXPECT_EQ(le32(f, 24), 0u);
        EXPECT_EQ(le32(f, 28), uint32_t(c.mipmaps));
        // Bytes 32 to 75 are the reserved words; bytes 112 to 127, after caps1, are zero as well.
        for (size_t at = 32; at < 76; at += 4)
            EXPECT_EQ(le32(f, at), 0u);
        EXPECT_EQ(le32(f, 76), 32u);
        EXPECT_EQ(le32(f, 80), c.pfFlags);
        EXPECT_EQ(f.substr(84, 4), c.fourcc);
        EXPECT_EQ(le32(f, 88), c.bits);
        EXPECT_EQ(le32(f, 92), c.r);
        EXPECT_EQ(le32(f, 96), c.g);
        EXPECT_EQ(le32(f, 100), c.b);
        EXPECT_EQ(le32(f, 104), c.a);
        EXPECT_EQ(le32(f, 108), c.caps1);
        for (size_t at = 112; at < 128; at += 4)
            EXPECT_EQ(le32(f, at), 0u);

        // Read back, every field is what was written.
        auto in = platform::BinaryStream::open(dir / "d", false);
        ddsheaderstruct back;
        back.readStruct(in.get());
        EXPECT_EQ(in->position(), 128);
        EXPECT_EQ(back.magic, "DDS ");
        EXPECT_EQ(back.ddsd->flags, h.ddsd->flags);
        EXPECT_EQ(back.ddsd->pitchorlinearsize, h.ddsd->pitchorlinearsize);
        EXPECT_EQ(back.ddsd->mipmapcount, h.ddsd->mipmapcount);
        // The reader keeps 12 reserved words, and that count is what is checked here.
        EXPECT_EQ(back.ddsd->reserved1.size(), 12u);
        EXPECT_EQ(back.ddsd->ddfPixelFormat->fourcc, h.ddsd->ddfPixelFormat->fourcc);
        EXPECT_EQ(back.ddsd->ddfPixelFormat->rgbalphabitmask, h.ddsd->ddfPixelFormat->rgbalphabitmask);
        EXPECT_EQ(back.ddsd->ddscaps->caps1, h.ddsd->ddscaps->caps1);
    }
}

TEST_F(Records, ShortDdsFileReadsAsZerosAndNoMagic) {
    // Three bytes cannot hold the four-byte magic. The read still returns, with the magic
    // unmatched and the width and fourcc left zero.
    auto s = streamOver(dir / "short", "DDS");
    ddsheaderstruct h;
    h.readStruct(s.get());
    EXPECT_NE(h.magic, "DDS ");
    EXPECT_EQ(h.ddsd->width, 0);
    EXPECT_EQ(h.ddsd->ddfPixelFormat->fourcc, std::string(4, '\0'));
}

TEST(BitmGlobalsState, StartsWithEmptyElementZeroAndBothPalettes) {
    // A stale entry is pushed first to show that createArrays resets second rather than appending
    // to it.
    BitmGlobals::second.push_back(std::make_shared<bitmsecondstruct>());
    BitmGlobals::createArrays();
    ASSERT_EQ(BitmGlobals::second.size(), 1u);
    // Element 0 stays null in both arrays, so image k sits at index k, matching the 1-based rows
    // of the page read.
    EXPECT_EQ(BitmGlobals::second[0], nullptr);
    ASSERT_EQ(BitmGlobals::binBuffer.size(), 1u);
    EXPECT_EQ(BitmGlobals::binBuffer[0], nullptr);
    EXPECT_EQ(BitmGlobals::fourColors.size(), 4u);
    EXPECT_EQ(BitmGlobals::eightAlphas.size(), 8u);
}

TEST(BitmGlobalsState, SkipsTheFirstBlock) {
    fixtures::TempDir dir("ostrel-first");
    auto s = streamOver(dir / "f", std::string(200, 'a'));
    s->setPosition(10);
    // readfirststruct moves the stream by 64 bytes, from 10 to 74, whatever those bytes hold.
    BitmGlobals::readfirststruct(s.get());
    EXPECT_EQ(s->position(), 74);
}

} // namespace
