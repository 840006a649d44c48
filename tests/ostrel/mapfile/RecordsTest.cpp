/*
 * Checks how tag index entries and map headers are read from and written back to a BinaryStream.
 * StreamOver puts given bytes in a temporary file and opens a stream on it, and entry() lays out
 * one 32-byte tag entry of little-endian words. The tag tests cover class words and their reversed
 * full-class text, identifiers, names read from the offset an entry gives (with
 * HexToDecimal::globalmagic set per test), and the write-back form; the header tests cover the
 * 2048-byte map header and the 40- or 36-byte index header.
 */
#include "Recorder.h"
#include "ostrel/mapfile/Tag.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

using namespace ostrel;
using platform::BinaryStream;

namespace {

struct StreamOver {
    fixtures::TempDir dir;
    std::shared_ptr<BinaryStream> s;
    explicit StreamOver(const std::string& bytes) {
        fixtures::writeFile(dir / "f", bytes);
        s = BinaryStream::open(dir / "f", true);
    }
    std::string bytes() {
        // Flushing first makes writes through the stream show in the file read back.
        s->flush();
        return fixtures::readFile(dir / "f");
    }
};

// Least significant byte first, the order the entries and headers are read in.
std::string le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(v >> (8 * i));
    return out;
}

// One entry at offset 0 whose name lies at `nameAt` (magic 0), followed by the name bytes.
std::string entry(uint32_t a, uint32_t b, uint32_t c, uint32_t ident, uint32_t nameAt, uint32_t metaAt) {
    // Eight words, 32 bytes: three class words, ident, name offset, meta offset and two filler
    // words that the write-back test expects to come out as zero.
    return le32(a) + le32(b) + le32(c) + le32(ident) + le32(nameAt) + le32(metaAt) + le32(0x11111111) + le32(0x22222222);
}

} // namespace

TEST(TagRecord, ReadsClassesIdentNameAndOffsets) {
    HexToDecimal::globalmagic = 0;
    // The name lies at 40, the 32-byte entry plus eight 'z' bytes, and the NUL ends it before
    // "tail".
    StreamOver f(entry(fixtures::classWord("bitm"), 0xFFFFFFFF, 0xFFFFFFFF, 0xE1750001, 40, 0x1234) +
                 std::string(8, 'z') + "ui\\logo" + std::string(1, '\0') + "tail");
    Tag t;
    t.readStruct(f.s.get());
    EXPECT_EQ(t.classA, "bitm");
    EXPECT_EQ(t.classB, kAbsentClass);
    EXPECT_EQ(t.classC, kAbsentClass);
    // totalclass keeps each word's bytes reversed, with an absent class as four 0xFF bytes, which
    // fullclass shows as FFFFFFFF.
    EXPECT_EQ(t.totalclass, "mtib" + std::string(8, '\xFF'));
    EXPECT_EQ(t.fullclass(), "mtibFFFFFFFF");
    EXPECT_EQ(t.ident, double(int32_t(0xE1750001))); // top bit set: kept negative
    EXPECT_EQ(t.name, "ui\\logo");
    EXPECT_EQ(t.stringOffset, 40);
    EXPECT_EQ(t.offset, 0x1234);
    EXPECT_EQ(f.s->position(), 32); // wherever the name lay
}

TEST(TagRecord, FullClassForms) {
    struct Case {
        const char* a;
        const char* b;
        const char* c;
        const char* full;
    } cases[] = {
        {"weap", "item", "obje", "paewmetiejbo"},
        {"weap", "item", "", "paewmetiFFFF"},
        {"weap", "", "", "paewFFFFFFFF"},
        {"weap", "", "obje", "paewFFFFFFFF"}, // an absent parent hides the grandparent
        {"mod2", "", "", "2domFFFFFFFF"},
    };
    for (const auto& c : cases) {
        Tag t;
        t.classA = c.a;
        t.classB = *c.b ? c.b : kAbsentClass;
        t.classC = *c.c ? c.c : kAbsentClass;
        EXPECT_EQ(t.fullclass(), c.full);
    }
}

TEST(TagRecord, NamesAtTheEdgesOfTheFile) {
    HexToDecimal::globalmagic = 0;
    // No NUL within 128 bytes: all 128 kept.
    StreamOver whole(entry(0x6269746D, ~0u, ~0u, 1, 32, 0) + std::string(200, 'n'));
    Tag t;
    t.readStruct(whole.s.get());
    EXPECT_EQ(t.name, std::string(128, 'n'));
    // Name runs into the end of the file: what is there.
    StreamOver tail(entry(0x6269746D, ~0u, ~0u, 1, 32, 0) + "abc");
    t.readStruct(tail.s.get());
    EXPECT_EQ(t.name, "abc");
    // Names outside the file, or at a negative offset, are empty.
    for (uint32_t at : {1000u, 0xFFFFFFF0u}) {
        // 0xFFFFFFF0 is negative when taken as a signed offset.
        StreamOver out(entry(0x6269746D, ~0u, ~0u, 1, at, 0));
        t.readStruct(out.s.get());
        EXPECT_EQ(t.name, "") << at;
        // Even with no name read, the stream stops right after the 32-byte entry.
        EXPECT_EQ(out.s->position(), 32);
    }
}

TEST(TagRecord, EntriesWriteBackAsRead) {
    // Set nonzero for this test only and reset at its end, so later tests see 0.
    HexToDecimal::globalmagic = 0x40000000;
    struct Case {
        uint32_t a, b, c;
        bool sbsp;
    } cases[] = {
        {fixtures::classWord("weap"), fixtures::classWord("item"), fixtures::classWord("obje"), false},
        {fixtures::classWord("bitm"), 0xFFFFFFFF, 0xFFFFFFFF, false},
        {fixtures::classWord("senv"), fixtures::classWord("shdr"), 0xFFFFFFFF, false},
        {0x107F2040, 0x7E7E7E7E, 0x10101010, false},
        {fixtures::classWord("sbsp"), 0xFFFFFFFF, 0xFFFFFFFF, true},
    };
    for (const auto& c : cases) {
        std::string in = entry(c.a, c.b, c.c, 0xE1760002, 0x40000100, 0x40001000);
        StreamOver f(in + std::string(0x100, '\0') + "name" + std::string(4, '\0'));
        Tag t;
        t.readStruct(f.s.get());
        f.s->setPosition(0);
        t.writeStruct(f.s.get());
        // The first 24 bytes come back as written and the two filler words come out zero; for sbsp
        // the meta offset word, bytes 20 to 23, is zero as well.
        std::string expect = in.substr(0, 24) + std::string(8, '\0');
        if (c.sbsp)
            expect.replace(20, 4, std::string(4, '\0'));
        EXPECT_EQ(f.bytes().substr(0, 32), expect) << t.fullclass();
    }
    HexToDecimal::globalmagic = 0;
}

TEST(Headers, MapHeaderRoundTripsAllBytes) {
    std::string header(2048, '\0');
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = char((i * 37 + 11) & 0xFF);
    StreamOver f(header);
    file_header_struct h;
    h.readStruct(f.s.get());
    EXPECT_EQ(h.id, int32_t(0x7A55300B)); // bytes 0B 30 55 7A, little-endian
    EXPECT_EQ(f.s->position(), 2048);
    f.s->setPosition(0);
    // Writing back a header that was read restores all 2048 bytes.
    h.writestruct(f.s.get());
    EXPECT_EQ(f.s->position(), 2048);
    EXPECT_EQ(f.bytes(), header);

    // A record that was never read still writes exactly 2048 bytes.
    StreamOver blank("");
    file_header_struct fresh;
    fresh.name = "short";
    fresh.writestruct(blank.s.get());
    std::string out = blank.bytes();
    ASSERT_EQ(out.size(), 2048u);
    // The name goes at offset 32, padded with NUL.
    EXPECT_EQ(out.substr(32, 6), std::string("short\0", 6));
}

TEST(Headers, IndexHeaderFormsOf40And36Bytes) {
    std::string words;
    for (uint32_t i = 1; i <= 10; ++i)
        words += le32(i * 0x01010101u);
    for (bool pc : {true, false}) {
        StreamOver f(words);
        index_header_struct ih;
        ih.readStruct(f.s.get(), pc);
        // The PC form reads ten words, the other form nine.
        EXPECT_EQ(f.s->position(), pc ? 40 : 36);
        EXPECT_EQ(ih.tagcount, 0x04040404);
        // tagcount is the fourth word in both forms; tagstart is the tenth on PC and the ninth
        // otherwise, where unknown3 stays 0.
        EXPECT_EQ(ih.tagstart, pc ? 0x0A0A0A0A : 0x09090909);
        EXPECT_EQ(ih.unknown3, pc ? 0x09090909 : 0);
        f.s->setPosition(0);
        ih.writeStruct(f.s.get(), pc);
        EXPECT_EQ(f.s->position(), pc ? 40 : 36);
        EXPECT_EQ(f.bytes().substr(0, pc ? 40 : 36), words.substr(0, pc ? 40 : 36));
    }
}
