/*
 * Checks that Meta::refsBytes and writeRefRecords give the same bytes as a writer that goes record
 * by record. That writer emits every reflexive, then every loneid, then every reference, and ends
 * with "eof!". Meta::loadRefsFrom parses the markers, and the same lists feed both sides. Cases
 * are built by hand, drawn at random, written into a buffer that is reused, and scanned from a
 * loaded map.
 */
#include <gtest/gtest.h>

#include <random>

#include "ExchangeSupport.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"
#include "zindar/Meta.h"
#include "zindar/RefsWriter.h"

using namespace zindar;
using ztest::RefsFile;

namespace {

// The file written record by record, word by word through datForTag and
// each name through writeString: what the one-buffer writer must give.
std::vector<uint8_t> recordByRecord(const Meta& meta) {
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
        // Each word takes the bytes Meta::datForTag gives, so both writers share its byte order.
        auto b = Meta::datForTag(v);
        out.insert(out.end(), b.begin(), b.end());
    };
    // The tag arrays hold five chars with the terminator, but only the first four are written.
    auto tag = [&](const char (&t)[5]) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(t[i]));
    };
    for (const auto& m : meta.reflexives()) {
        // A chunky reflexive writes "rwcc" with offset and count, a non-chunky one "refl" with
        // offset only. Both then end in the translation.
        if (m.chunky()) {
            tag("rwcc");
            word(m.offset());
            word(m.chunkcount());
        } else {
            tag("refl");
            word(m.offset());
        }
        word(m.translation());
    }
    for (const auto& m : meta.loneids()) {
        tag("lnid");
        word(m.offset());
        word(m.tag());
        Meta::writeString(m.name(), out);
    }
    for (const auto& m : meta.references()) {
        tag("refr");
        word(m.offset());
        word(m.tag());
        Meta::writeString(m.name(), out);
    }
    // "eof!" is written even when there are no markers, so that case yields just these four bytes.
    tag("eof!");
    return out;
}

// A meta of `size` bytes with the markers of `file`.
std::unique_ptr<Meta> metaWith(const RefsFile& file, uint32_t size = 1 << 16) {
    // The meta is zero-filled and 65536 bytes by default. That covers every offset used here, up
    // to 0xFFF0.
    std::vector<uint8_t> bytes(size, 0);
    auto meta = Meta::fromBuffer(bytes.data(), size);
    meta->loadRefsFrom(file.bytes);
    return meta;
}

RefsFile randomRecords(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    RefsFile f;
    // The names are an empty one, one of a single char, a path with backslashes, one with bytes
    // outside ASCII, and one of 300 chars.
    const std::vector<std::string> names = {"", "a", "weapons\\pistol\\pistol", "gr\xC3\xBCn \xE6\xBC\xA2",
                                            std::string(300, 'x')};
    const std::vector<std::string> classes = {"bitm", "mod2", "weap", "snd!"};
    for (int i = 0; i < count; ++i) {
        // Offsets fall below 60000, and each of the four record kinds is drawn with equal chance.
        const uint32_t at = rng() % 60000;
        switch (rng() % 4) {
        case 0: f.rwcc(at, rng(), rng()); break;
        case 1: f.refl(at, rng()); break;
        case 2: f.lnid(at, classes[rng() % classes.size()], names[rng() % names.size()]); break;
        default: f.refr(at, classes[rng() % classes.size()], names[rng() % names.size()]); break;
        }
    }
    return f.eof();
}

TEST(RefsWriter, GivesTheRecordByRecordBytes) {
    struct Case {
        const char* what;
        RefsFile file;
    };
    // The mixed case writes a reference, a loneid and a reflexive in that order, and the output
    // must still come back grouped by kind.
    const std::vector<Case> cases = {
        {"no markers", RefsFile().eof()},
        {"a chunky reflexive with count 0, a non-chunky one", RefsFile().rwcc(8, 0, 0x40).refl(16, 0x44).eof()},
        {"counts and translations with every byte set", RefsFile().rwcc(0xFFF0, 0xFFFFFFFFu, 0x80FF7F01u).eof()},
        {"an empty name and one outside ASCII",
         RefsFile().lnid(4, "bitm", "").refr(16, "mod2", "gr\xC3\xBCn \xE6\xBC\xA2").eof()},
        {"kinds mixed in the file come out grouped", RefsFile().refr(0, "bitm", "r").lnid(4, "weap", "l").rwcc(8, 1, 2).eof()},
        {"many random records", randomRecords(7, 5000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto meta = metaWith(c.file);
        const std::vector<uint8_t> want = recordByRecord(*meta);
        EXPECT_EQ(meta->refsBytes(), want);
        std::vector<uint8_t> out;
        writeRefRecords(meta->reflexives(), meta->loneids(), meta->references(), out);
        EXPECT_EQ(out, want);
    }
}

// A buffer handed in again holds exactly the new file, longer or shorter.
TEST(RefsWriter, ReusedBufferHoldsOnlyTheNewFile) {
    auto big = metaWith(randomRecords(3, 2000));
    auto small = metaWith(RefsFile().lnid(0, "bitm", "a").eof());
    // The buffer starts as 100000 bytes of 0xEE, longer than any file here. Equality then shows it
    // is cut to the new file with no leftovers. Big, small, big checks both shrinking and growing.
    std::vector<uint8_t> out(100000, 0xEE);
    for (const Meta* m : {big.get(), small.get(), big.get()}) {
        writeRefRecords(m->reflexives(), m->loneids(), m->references(), out);
        EXPECT_EQ(out, recordByRecord(*m));
    }
}

// The markers a scan finds in a loaded map write the same bytes both ways.
TEST(RefsWriter, ScannedMetasGiveTheRecordByRecordBytes) {
    ztest::ExchangeDoc env(fixtures::build(fixtures::denseMap(40, 1500, 4096, 5)).bytes);
    size_t metas = 0;
    // Entries that have no meta are skipped.
    for (const auto& e : env.doc.getIndex())
        if (const Meta* m = e->value().meta.get()) {
            EXPECT_EQ(m->refsBytes(), recordByRecord(*m)) << e->value().name;
            ++metas;
        }
    EXPECT_EQ(env.doc.getPrefixMeta()->refsBytes(), recordByRecord(*env.doc.getPrefixMeta()));
    // At least one meta must have been compared, so the loop cannot pass without checking
    // anything.
    EXPECT_GT(metas, 0u);
}

} // namespace
