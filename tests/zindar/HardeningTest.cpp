#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ZindarFixtures.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

using namespace zindar;
using fixtures::BuiltMap;
using fixtures::MapSpec;
using fixtures::TagSpec;
using ztest::wordAt;

namespace {

constexpr const char* kOverlap = "The names and metas of that map's tags overlap too much to be loaded.";

struct Doc {
    ztest::Recorder rec;
    MyDocument doc{rec.controller};
};

// Peak resident size in KiB, where the system reports it; 0 elsewhere, which
// makes the memory checks pass trivially.
long peakKiB() {
#if defined(__linux__)
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
#else
    return 0;
#endif
}

// --- Entries that multiply one meta or one name

constexpr size_t kCrowd = 2000;
constexpr size_t kBig = 1u << 20;

// Every entry's meta address names the first entry's 1 MiB meta.
BuiltMap sharedMetaMap() {
    MapSpec s;
    s.bsp.assign(64, 0);
    s.vertices.assign(4, 0);
    s.indices.assign(4, 0);
    s.scenarioPointsAtBsp = false;
    for (size_t i = 0; i < kCrowd; ++i) {
        TagSpec t = ztest::tagSpec("bitm", "a" + std::to_string(i), i == 0 ? kBig : 0, 0x11);
        t.hasMeta = i == 0;
        s.tags.push_back(t);
    }
    BuiltMap m = fixtures::build(s);
    for (size_t i = 1; i < kCrowd; ++i)
        m.setWord(m.tags[i].entryOffset + 20, m.tags[0].metaOffset + m.magic);
    return m;
}

// Every entry's name address names one 1 MiB run of non-NUL bytes that ends
// in a NUL.
BuiltMap sharedNameMap() {
    MapSpec s;
    s.bsp.assign(kBig + 4, 0x41);
    std::fill(s.bsp.end() - 4, s.bsp.end(), 0);
    s.vertices.assign(4, 0);
    s.indices.assign(4, 0);
    s.scenarioPointsAtBsp = false;
    for (size_t i = 0; i < kCrowd; ++i) {
        TagSpec t = ztest::tagSpec("bitm", "a", 0, 0);
        t.hasMeta = false;
        s.tags.push_back(t);
    }
    BuiltMap m = fixtures::build(s);
    for (size_t i = 0; i < kCrowd; ++i)
        m.setWord(m.tags[i].entryOffset + 16, 0x800 + m.magic);
    return m;
}

TEST(Hardening, RefusesEntriesThatMultiplyOneMetaOrName) {
    struct Case {
        const char* what;
        BuiltMap (*make)();
    };
    const Case cases[] = {{"shared meta", sharedMetaMap}, {"shared name", sharedNameMap}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltMap m = c.make();
        const long before = peakKiB();
        {
            Doc d;
            EXPECT_FALSE(d.doc.loadDataRepresentation(ztest::bytesOf(m), "map"));
            EXPECT_EQ(d.rec.errors(), std::vector<std::string>{kOverlap});
        }
        // Copying every share would take about 2 GiB; the refusal comes long before.
        EXPECT_LT(peakKiB() - before, 256L * 1024);
    }
}

TEST(Hardening, LoadsMapsWithAFewSharedMetasOrNames) {
    struct Case {
        const char* what;
        size_t field; // the entry word redirected: 16 name address, 20 meta address
    };
    const Case cases[] = {{"shared meta", 20}, {"shared name", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltMap m = fixtures::build(fixtures::sampleMap(12, 160));
        const uint32_t target = c.field == 20 ? m.tags[2].metaOffset : m.tags[2].nameOffset;
        for (size_t i = 3; i < 6; ++i)
            m.setWord(m.tags[i].entryOffset + c.field, target + m.magic);
        Doc d;
        ASSERT_TRUE(d.doc.loadDataRepresentation(ztest::bytesOf(m), "map"));
        EXPECT_TRUE(d.rec.errors().empty());
        EXPECT_EQ(d.doc.getIndex().size(), 12u);
        size_t sharing = 0;
        for (const auto& ix : d.doc.getIndex()) {
            const map_index& e = ix->value();
            if (c.field == 20 && e.fileoff == m.tags[2].metaOffset) {
                ++sharing;
                EXPECT_TRUE(e.meta);
            }
            if (c.field == 16 && e.nameoff == m.tags[2].nameOffset)
                ++sharing;
        }
        EXPECT_EQ(sharing, 4u);
    }
}

// --- Saving after the identifiers change

// The saved file's meta offsets by tag name.
std::map<std::string, uint32_t> savedMetaOffsets(const std::vector<uint8_t>& out) {
    std::map<std::string, uint32_t> offsets;
    const uint32_t io = wordAt(out, 16);
    const uint32_t magic = wordAt(out, io) - io - 40;
    const uint32_t count = wordAt(out, io + 12);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = io + 40 + 32 * size_t(i);
        const uint32_t name = wordAt(out, entry + 16) - magic;
        const uint32_t meta = wordAt(out, entry + 20);
        if (meta)
            offsets[std::string(reinterpret_cast<const char*>(out.data() + name))] = meta - magic;
    }
    return offsets;
}

TEST(Hardening, SaveWritesRenumberedIdentifiersIntoReferencesAndLoneIds) {
    constexpr uint32_t kShift = 0x100;
    constexpr uint32_t kBspRef = 16; // a bsp reference to the third tag
    struct Case {
        const char* what;
        MapSpec spec;
    };
    const Case cases[] = {{"small map", ztest::smallSpec()}, {"sample map", fixtures::sampleMap(30, 256, 3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltMap m = fixtures::build(c.spec);
        const uint32_t bsp = 0x800 + kBspRef;
        m.setWord(bsp, fixtures::classWord(c.spec.tags[2].cls));
        m.setWord(bsp + 4, m.tags[2].nameOffset + m.magic);
        m.setWord(bsp + 8, 0);
        m.setWord(bsp + 12, m.tags[2].ident);

        Doc d;
        ASSERT_TRUE(d.doc.loadDataRepresentation(ztest::bytesOf(m), "map"));
        // The same shift for all keeps the index in identifier order.
        for (auto& ix : d.doc.getIndex())
            ix->value().id += kShift;
        auto out = d.doc.dataRepresentationOfType("map");
        ASSERT_TRUE(out.has_value());
        const std::vector<uint8_t>& o = *out;
        const auto offsets = savedMetaOffsets(o);

        size_t checked = 0;
        for (size_t t = 0; t < c.spec.tags.size(); ++t) {
            const TagSpec& tag = c.spec.tags[t];
            for (const auto& id : tag.ids) {
                SCOPED_TRACE(tag.name + " word " + std::to_string(id.location));
                auto at = offsets.find(tag.name);
                ASSERT_NE(at, offsets.end());
                EXPECT_EQ(wordAt(o, at->second + id.location), m.tags[id.tag].ident + kShift);
                ++checked;
            }
        }
        EXPECT_GT(checked, 2u);
        EXPECT_EQ(wordAt(o, bsp + 12), m.tags[2].ident + kShift);
    }
}

// --- Rewriting into a block shorter than its markers

constexpr uint32_t kMagic = 0x40000000;
constexpr uint32_t kOffset = 0x1000;
constexpr uint32_t kBase = 0xE1740000;
constexpr uint32_t kBitm = 0xE1740000;
constexpr uint32_t kMod2 = 0xE1750001;
constexpr uint32_t kNewAddr = 0x40452000;

// 64 bytes: chunky reflexives at 0 and 24, a reference at 40, a lone
// identifier at 60.
std::vector<uint8_t> markedBlock() {
    const uint32_t a = kMagic + kOffset;
    std::vector<uint8_t> b(64, 0);
    auto put = [&](size_t at, uint32_t w) { writeLE32(b.data() + at, w); };
    put(0, 2);
    put(4, a + 32);
    put(24, 1);
    put(28, a + 8);
    put(40, fixtures::classWord("bitm"));
    put(44, 0x40450000); // a name address outside the block
    put(52, kBitm);
    put(60, kMod2);
    return b;
}

TEST(Hardening, RewriteIntoShortenedBlockStaysInsideIt) {
    ztest::World w({{"bitm", "a\\one", kBitm}, {"mod2", "b\\two", kMod2}});
    const std::vector<uint8_t> full = markedBlock();
    auto meta = Meta::fromBuffer(full.data(), uint32_t(full.size()));
    meta->resolve(w.index, uint32_t(w.index.size()), kMagic, nullptr, kOffset, w.tags, false, kBase, -1);
    ASSERT_EQ(meta->reflexives().size(), 2u);
    ASSERT_EQ(meta->references().size(), 1u);
    ASSERT_EQ(meta->loneids().size(), 1u);

    struct Case {
        const char* what;
        size_t length;
    };
    const Case cases[] = {
        {"reflexive's second word just past the end", 28},
        {"reference straddles by 12 bytes", 44},
        {"reference straddles by 4 bytes", 52},
        {"lone identifier just past the end", 60},
    };
    constexpr size_t kGuard = 32;
    constexpr uint8_t kGuardByte = 0xA5;
    for (const auto& c : cases) {
        // Shortened bytes under the kept markers, and a short span over the full ones.
        for (bool shortened : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (shortened ? ", bytes replaced" : ", short span"));
            auto m = meta->copy();
            if (shortened) {
                m->newData({full.data(), c.length});
                m->data().shrink_to_fit(); // so a sanitizer sees a write past the end
            }
            std::vector<uint8_t> buf(kGuard + c.length + kGuard, kGuardByte);
            std::copy_n(full.begin(), c.length, buf.begin() + kGuard);
            EXPECT_FALSE(m->repackInto({buf.data() + kGuard, c.length}, kNewAddr, w.tags).has_value());
            EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + kGuard, [](uint8_t v) { return v == kGuardByte; }));
            EXPECT_TRUE(std::all_of(buf.end() - kGuard, buf.end(), [](uint8_t v) { return v == kGuardByte; }));
            // A marker wholly inside is still rewritten.
            EXPECT_EQ(wordAt(buf, kGuard + 4), kNewAddr + 32);

            // The in-place rewrite of the shortened block keeps to its bytes too.
            if (shortened) {
                EXPECT_FALSE(m->repack(w.index, 0, kMagic, kNewAddr, w.tags).has_value());
                EXPECT_EQ(m->data().size(), c.length);
            }
        }
    }
}

} // namespace
