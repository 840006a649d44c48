// A map extracted whole with Ostrel's extraction and rebuilt from that tree
// without edits keeps every meta byte but for relocation and identifiers.
#include "tests/ostrel/rebuild/Quiet.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "tests/ostrel/rebuild/RoundTrip.h"
#include "tests/support/DenseMap.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

namespace {

using rebuildtest::Quiet;

} // namespace

TEST(RoundTrip, ExtractAllAndRebuildKeepsEveryMetaByte) {
    for (uint32_t seed : {3u, 8u}) {
        fixtures::TempDir dir("extract-rebuild");
        const auto spec = fixtures::denseMap(300, 640, 4096, seed);
        const auto built = fixtures::build(spec);
        built.writeTo(dir / "dense.map");
        auto chosen = roundtrip::extractAll(dir / "dense.map");
        ASSERT_EQ(chosen.size(), spec.tags.size());
        // Chosen from the last: the closure takes each tag's dependencies in first.
        std::reverse(chosen.begin(), chosen.end());

        Quiet quiet;
        ostrel::MapBuilder b;
        b.defaultFolder = dir.path();
        const auto outcome = b.BuildMap(dir.path().string() + "/dense.map", chosen);
        ASSERT_TRUE(outcome.written) << outcome.failure;
        ASSERT_EQ(quiet.messages.size(), 1u) << quiet.messages[0];

        const auto a = roundtrip::readPlain(dir / "dense.map");
        const auto r = roundtrip::readPlain(outcome.output);
        ASSERT_EQ(r.count, a.count);
        EXPECT_EQ(r.index, a.index);
        EXPECT_EQ(r.magic, a.magic);
        size_t bspRenamed = 0;
        EXPECT_EQ(roundtrip::compareBelowIndex(a, r, bspRenamed), "");
        size_t moved = 0, renamed = 0;
        for (uint32_t k = 0; k < r.count; ++k) {
            const auto& e = r.entries[k];
            EXPECT_EQ(e.ident, (0xE174u + k) << 16 | k);
            auto was = a.byKey.find(e.cls + ":" + e.name);
            ASSERT_NE(was, a.byKey.end()) << e.name;
            const auto& ea = a.entries[was->second];
            if (e.cls == "sbsp") {
                EXPECT_EQ(e.meta, 0u);
                continue;
            }
            EXPECT_EQ(roundtrip::compareMeta(a, ea, r, e, moved, renamed), "");
        }
        // The metas are dense in both kinds of word, and every one was rewritten.
        size_t pointers = 0, idents = 0;
        for (const auto& t : spec.tags) {
            pointers += t.pointers.size();
            idents += t.ids.size();
        }
        EXPECT_GE(moved, pointers);
        EXPECT_GE(renamed, idents);

        // Ostrel reads it back with the same names and classes.
        ostrel::Map back;
        back.openFile(platform::FolderItem(outcome.output));
        back.readFile();
        std::multiset<std::string> want, got;
        for (const auto& t : spec.tags)
            want.insert(t.cls + ":" + t.name);
        for (size_t k = 1; k < back.tags.size(); ++k)
            got.insert(back.tags[k]->classA + ":" + back.tags[k]->name);
        EXPECT_EQ(got, want);
    }
}

// The structure BSP lies below the index, copied from the source; its
// references must name the same tags under their new identifiers.
TEST(RoundTrip, TheStructureBspNamesTheSameTagsAfterIdentifiersShift) {
    fixtures::TempDir dir("bsp-idents");
    // Source identifiers start one serial above the rebuild's, so every one shifts.
    const auto spec = fixtures::denseMap(120, 512, 8192, 11);
    fixtures::build(spec).writeTo(dir / "dense.map");
    auto chosen = roundtrip::extractAll(dir / "dense.map");
    std::reverse(chosen.begin(), chosen.end());

    Quiet quiet;
    ostrel::MapBuilder b;
    b.defaultFolder = dir.path();
    const auto outcome = b.BuildMap(dir.path().string() + "/dense.map", chosen);
    ASSERT_TRUE(outcome.written) << outcome.failure;
    const auto a = roundtrip::readPlain(dir / "dense.map");
    const auto r = roundtrip::readPlain(outcome.output);

    // The fixture puts a shader or bitmap reference every 256 bytes of the
    // BSP; its identifier is the fourth word at 64 bytes in.
    size_t references = 0;
    for (uint32_t s = 0; s + 256 <= spec.bsp.size(); s += 256) {
        const uint32_t at = 0x800 + s + 76;
        const auto& was = a.entries.at(a.byIdent.at(a.word(at)));
        auto now = r.byIdent.find(r.word(at));
        ASSERT_NE(now, r.byIdent.end()) << "reference at 0x" << std::hex << at << " names no tag";
        EXPECT_EQ(r.entries[now->second].cls + ":" + r.entries[now->second].name, was.cls + ":" + was.name);
        EXPECT_NE(r.word(at), a.word(at));
        ++references;
    }
    EXPECT_EQ(references, spec.bsp.size() / 256);
    // Everything else below the index, pointers included, is the source's.
    size_t renamed = 0;
    EXPECT_EQ(roundtrip::compareBelowIndex(a, r, renamed), "");
    EXPECT_GE(renamed, references);
}
