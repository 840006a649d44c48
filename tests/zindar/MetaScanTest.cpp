/*
 * Tests Meta::resolve, the scan that marks reflexives, references and lone identifiers in a meta
 * block. A reflexive is a count with a pointer into the block's address window. A reference is a
 * 16-byte run led by a class word and ending in an identifier. The tests also cover Meta::repack
 * and repackInto, which rewrite those words for new identifiers and a new block address. A World
 * of five named tags supplies the index and tag groups, and words() builds each block.
 * BoundaryCases pins each rule on a hand-made block. The random test compares resolve, with and
 * without ScanLookup tables and a LoadingPanel, to scanWordByWord's plain restatement of the scan.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ZindarFixtures.h"

using namespace zindar;
using ztest::wordAt;
using ztest::words;

namespace {

constexpr uint32_t kA = 0xE1740000;   // bitm a\one
constexpr uint32_t kB = 0xE1750001;   // mod2 b\two
constexpr uint32_t kC = 0xE1760002;   // bitm a\three
constexpr uint32_t kLow = 0x00010005; // bitm a\low, below the tag base
constexpr uint32_t kMax = 0xFFFFFFFF; // scnr c\max
constexpr uint32_t kBase = 0xE1740000;
// A pointer word minus kMagic and kOffset is its offset in the block. For example, kAddr + 8
// translates to 8.
constexpr uint32_t kMagic = 0x40000000;
constexpr uint32_t kOffset = 0x1000;
constexpr uint32_t kAddr = kMagic + kOffset; // the block's address
constexpr uint32_t F = 0x11111111;           // a word no test takes

// The identifiers put kLow below kBase and kMax at the top, so cases can find the first, a middle
// and the last index entry.
ztest::World world() {
    return ztest::World({{"bitm", "a\\one", kA},
                         {"mod2", "b\\two", kB},
                         {"bitm", "a\\three", kC},
                         {"bitm", "a\\low", kLow},
                         {"scnr", "c\\max", kMax}});
}

// A reflexive as compared here. A non-chunky one appears as two entries, one per pointer word,
// each with count 0.
struct Refl {
    uint32_t offset;
    bool chunky;
    uint32_t count;
    uint32_t translation;
    bool operator==(const Refl&) const = default;
};

struct ScanCase {
    const char* what;
    std::vector<uint8_t> block;
    std::vector<Refl> reflexives;
    std::vector<uint32_t> references;
    std::vector<uint32_t> loneids;
    // Arguments passed to resolve. onlylen -1 scans the whole block.
    bool noloneids = false;
    int32_t onlylen = -1;
    uint32_t magic = kMagic;
    uint32_t tagbase = kBase;
};

std::vector<Refl> reflexivesOf(const Meta& m) {
    std::vector<Refl> out;
    for (const auto& r : m.reflexives()) {
        out.push_back({r.offset(), r.chunky(), r.chunkcount(), r.translation()});
    }
    return out;
}

template <class List>
std::vector<uint32_t> offsetsOf(const List& list) {
    std::vector<uint32_t> out;
    for (const auto& m : list)
        out.push_back(m.offset());
    return out;
}

const uint32_t kBitm = fixtures::classWord("bitm");
const uint32_t kMod2 = fixtures::classWord("mod2");

// A block whose address is 1999996, so that 2,000,000 lies in its window.
constexpr uint32_t kLowMagic = 1999996 - kOffset;

TEST(MetaScan, BoundaryCases) {
    // First case: a 12-byte block leaves no 16 bytes for the main pass. The tail pass reads count
    // 5 and pointer kAddr + 8 as a chunky reflexive translating to 8, then the last word kB at 8
    // is a lone identifier. In the zero-count case, 20 + 16 passes the 32-byte end, so the
    // reflexive at 20 is only seen by the tail pass. In the window case, 2000000 - 1999996 gives
    // translation 4.
    const ScanCase cases[] = {
        {"a block shorter than 16 bytes: tail pass and last word only",
         words({5, kAddr + 8, kB}), {{0, true, 5, 8}}, {}, {8}},
        {"the same short block with noloneids: nothing is examined",
         words({5, kAddr + 8, kB}), {}, {}, {}, true},
        {"16 bytes holding one reference: one marker, no last-word test",
         words({kBitm, 0x12345678, 0, kA}), {}, {0}, {}},
        {"noloneids: no reflexive, references and lone identifiers still found",
         words({3, kAddr + 16, kB, 0, kBitm, F, 0, kA}), {}, {16}, {8}, true},
        {"without noloneids the same block starts with a reflexive",
         words({3, kAddr + 16, kB, 0, kBitm, F, 0, kA}), {{0, true, 3, 16}}, {16}, {8}},
        {"a zero count is skipped in the main pass and recorded in the tail",
         words({0, kAddr + 8, F, 0x22222222, 0x33333333, 0, kAddr + 4, kC}), {{20, true, 0, 4}}, {}, {28}},
        {"a count of 1,999,999 makes a chunky reflexive",
         words({1999999, kAddr + 8, F, F}), {{0, true, 1999999, 8}}, {}, {}},
        {"a count of 2,000,000 outside the window is no reflexive",
         words({2000000, kAddr + 8, F, F}), {}, {}, {}},
        {"2,000,000 inside the window: non-chunky, both pointer words marked",
         words({2000000, 1999996 + 8, F, F}), {{0, false, 0, 4}, {4, false, 0, 8}}, {}, {}, false, -1, kLowMagic},
        {"a count that points into the block: non-chunky, both pointer words marked",
         words({kAddr + 12, kAddr + 8, F, F}), {{0, false, 0, 12}, {4, false, 0, 8}}, {}, {}},
        {"tail pass: a chunky reflexive's pointer word is not examined again",
         words({F, F, 1, kA, F}), {{8, true, 1, 16}}, {}, {}, false, -1, kA - 16 - kOffset},
        {"class bytes with 0x7F: no reference, the identifier becomes a lone identifier",
         words({0x7F69746D, F, 0, kA}), {}, {}, {12}},
        {"class bytes of 0x80 or above: no reference either",
         words({0x62E9746D, F, 0, kA}), {}, {}, {12}},
        {"a class whose group lacks the identifier: no reference",
         words({kMod2, F, 0, kA}), {}, {}, {12}},
        {"words below the tag base are neither references nor lone identifiers",
         words({kBitm, F, 0, kLow, kLow}), {}, {}, {}},
        {"identifiers first, in the middle and last in the index are found",
         words({kLow, kA, kB, kMax, F}), {}, {}, {0, 4, 8, 12}, false, -1, kMagic, 0},
        {"fill words are skipped in the main pass but not at the end",
         words({kMax, F, F, F, kMax}), {}, {}, {16}},
        {"a window that would pass 2^32 holds nothing",
         words({1, 0xFFFFFFF8, F, F, F, F, F, F}), {}, {}, {}, false, -1, 0xFFFFFFF0 - kOffset},
        {"onlylen shortens the scan and the window",
         words({1, kAddr + 20, F, F, kA, F, F, F}), {}, {}, {}, false, 16},
        {"onlylen beyond the block scans the whole block",
         words({F, F, F, F, kA}), {}, {}, {16}, false, 4096},
        {"a block of 3 bytes gives nothing", {0x00, 0x00, 0x74}, {}, {}, {}},
    };
    auto w = world();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto meta = Meta::fromBuffer(c.block.data(), uint32_t(c.block.size()));
        // Every case passes the full index count, and only the magic, flags, tag base and length
        // vary.
        meta->resolve(w.index, uint32_t(w.index.size()), c.magic, nullptr, kOffset, w.tags, c.noloneids, c.tagbase,
                      c.onlylen);
        EXPECT_EQ(reflexivesOf(*meta), c.reflexives);
        EXPECT_EQ(offsetsOf(meta->references()), c.references);
        EXPECT_EQ(offsetsOf(meta->loneids()), c.loneids);

        // Rewriting at the block's own address gives back the very same bytes.
        EXPECT_EQ(meta->repack(w.index, 0, c.magic, c.magic + kOffset, w.tags), std::nullopt);
        // nullopt from repack means no tag was missing.
        EXPECT_EQ(meta->data(), c.block);
    }
}

TEST(MetaScan, MarkersNameTheirTags) {
    auto w = world();
    auto block = words({kBitm, 0xABCD0000, 0, kC, kB, F});
    auto meta = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    meta->resolve(w.index, 0, kMagic, nullptr, kOffset, w.tags, false, kBase, -1);
    ASSERT_EQ(meta->references().size(), 1u);
    ASSERT_EQ(meta->loneids().size(), 1u);
    const auto& ref = meta->references()[0];
    EXPECT_EQ(ref.tag(), kBitm);
    EXPECT_EQ(ref.name(), "a\\three");
    // The translation holds the reference's four words as found in the block.
    EXPECT_EQ(ref.translation(), (std::array<uint32_t, 4>{kBitm, 0xABCD0000, 0, kC}));
    const NamedTag& lone = meta->loneids()[0];
    EXPECT_EQ(lone.tag(), kMod2);
    EXPECT_EQ(lone.name(), "b\\two");
    // translate_ind finds the lone identifier's entry again by its class and name.
    EXPECT_EQ(lone.translate_ind(w.tags)->id, kB);
}

TEST(MetaRepack, MovesPointersAndFollowsTagsByName) {
    auto w = world();
    auto block = words({2, kAddr + 24, kBitm, 0xABCD0000, 0, kC, kB, F});
    auto meta = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    meta->resolve(w.index, 0, kMagic, nullptr, kOffset, w.tags, false, kBase, -1);

    // The tags get new identifiers; the block moves to a new address.
    for (auto& ix : w.index)
        ix->value().id += 0x10;
    const uint32_t moved = 0x50000000;
    // The reflexive at 0 keeps its count, and its pointer becomes the new address plus its
    // translation, 0x50000000 + 24. The reference and lone identifier are matched by name and get
    // their tags' identifiers plus 0x10.
    EXPECT_EQ(meta->repack(w.index, 0, kMagic, moved, w.tags), std::nullopt);
    const auto& d = meta->data();
    EXPECT_EQ(wordAt(d, 0), 2u);
    EXPECT_EQ(wordAt(d, 4), moved + 24);
    EXPECT_EQ(wordAt(d, 8), kBitm);
    EXPECT_EQ(wordAt(d, 12), 0xABCD0000u); // the name address is kept as found
    EXPECT_EQ(wordAt(d, 20), kC + 0x10);
    EXPECT_EQ(wordAt(d, 24), kB + 0x10);
    EXPECT_EQ(wordAt(d, 28), F);
    // repack also updates the translation stored in the reference marker.
    EXPECT_EQ(meta->references()[0].translation()[3], kC + 0x10);
}

TEST(MetaRepack, AMissingLoneIdentifierWritesZeroAndStopsBeforeTheReferences) {
    auto w = world();
    auto block = words({kBitm, 0xABCD0000, 0, kC, kB, F});
    auto meta = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    meta->resolve(w.index, 0, kMagic, nullptr, kOffset, w.tags, false, kBase, -1);
    ztest::World other({{"bitm", "a\\three", 0xE2000000}});
    // Repacked into a copy, the block and its markers stay untouched.
    std::vector<uint8_t> out = meta->data();
    // repackInto writes into a copy and returns the name of the tag it could not find. Lone
    // identifiers are handled first, so b\two's word at 16 becomes 0 and the reference is never
    // reached.
    EXPECT_EQ(meta->repackInto(out, kAddr, other.tags), std::optional<std::string>("b\\two"));
    EXPECT_EQ(wordAt(out, 16), 0u);
    EXPECT_EQ(wordAt(out, 12), kC); // the reference is not rewritten
    EXPECT_EQ(meta->data(), block);
    // In place, the same failure.
    EXPECT_EQ(meta->repack(w.index, 0, kMagic, kAddr, other.tags), std::optional<std::string>("b\\two"));
    EXPECT_EQ(wordAt(meta->data(), 16), 0u);
}

TEST(MetaRepack, AMissingReferenceWritesNothingAndNamesTheTag) {
    auto w = world();
    auto block = words({kBitm, 0xABCD0000, 0, kC, 1, kAddr});
    auto meta = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    meta->resolve(w.index, 0, kMagic, nullptr, kOffset, w.tags, false, kBase, -1);
    ASSERT_EQ(meta->reflexives().size(), 1u);
    ztest::World other({{"bitm", "a\\one", kA}, {"bitm", "a\\two", kB}});
    auto missing = meta->repack(w.index, 0, kMagic, kAddr + 0x100, other.tags);
    EXPECT_EQ(missing, std::optional<std::string>("a\\three"));
    EXPECT_EQ(wordAt(meta->data(), 12), kC);
    // Reflexives are rewritten before references. The pointer at 20 already holds kAddr + 0x100
    // plus translation 0 when the missing a\three stops the repack.
    EXPECT_EQ(wordAt(meta->data(), 20), kAddr + 0x100); // rewritten before the failure
}

TEST(MetaRepack, MarkersOutsideReplacedBytesArePassedOver) {
    auto w = world();
    auto block = words({F, F, F, F, 1, kAddr, kBitm, F, 0, kA});
    auto meta = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    meta->resolve(w.index, 0, kMagic, nullptr, kOffset, w.tags, false, kBase, -1);
    ASSERT_EQ(meta->reflexives().size(), 1u);
    ASSERT_EQ(meta->references().size(), 1u);
    auto shorter = words({F, F, F, F, 1});
    // The new data is 20 bytes. The reflexive at 16 needs 24 and the reference at 24 needs 40, so
    // neither is written, and the repack still succeeds.
    meta->newData(shorter);
    EXPECT_EQ(meta->repack(w.index, 0, kMagic, 0x70000000, w.tags), std::nullopt);
    EXPECT_EQ(meta->data(), shorter);
}

TEST(MetaRepack, ACopySharesItsMarkers) {
    auto w = world();
    auto block = words({kBitm, 0xABCD0000, 0, kC});
    auto meta = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    meta->lastid = 9;
    meta->resolve(w.index, 0, kMagic, nullptr, kOffset, w.tags, false, kBase, -1);
    auto twin = meta->copy();
    // A copy starts with lastid 0, not the original's 9.
    EXPECT_EQ(twin->lastid, 0u);
    EXPECT_EQ(twin->data(), meta->data());
    for (auto& ix : w.index)
        ix->value().id ^= 0x100;
    EXPECT_EQ(twin->repack(w.index, 0, kMagic, kAddr, w.tags), std::nullopt);
    EXPECT_EQ(wordAt(twin->data(), 12), kC ^ 0x100);
    EXPECT_EQ(wordAt(meta->data(), 12), kC);
    // The copy's repack updated a marker both metas share, so the original's marker shows the new
    // identifier while its bytes keep kC.
    EXPECT_EQ(meta->references()[0].translation()[3], kC ^ 0x100);
}

TEST(MetaScan, WithAPanelTheScanReportsItsProgressThroughTheBlock) {
    auto w = world();
    std::vector<uint8_t> block(64 * 1024, 0x11);
    auto meta = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    LoadingPanel panel;
    ztest::RecordingView view;
    panel.setView(&view);
    // All 64 KiB are one fill-free word repeated, and noloneids is set, so only the progress
    // reports matter.
    meta->resolve(w.index, 0, kMagic, &panel, kOffset, w.tags, true, kBase, -1);
    EXPECT_GT(panel.barValue(), 990);
    // At 7 steps a redraw, the sweep through the block redraws at most 143 times.
    EXPECT_LE(view.bars(), 143u);
}

// The scan word by word, each test made in turn on every word.
struct Found {
    std::vector<Refl> reflexives;
    std::vector<uint32_t> references, loneids;
};

// Main pass: while 16 bytes remain, skip fill words, then try a reflexive (8 bytes, unless
// noloneids), a reference (16), or else a lone identifier (4). Without noloneids, a tail pass
// tries reflexives where 8 bytes fit and lone identifiers elsewhere, up to the last whole word.
Found scanWordByWord(const std::vector<uint8_t>& b, const ztest::World& w, uint32_t magic, bool noloneids) {
    Found f;
    const uint8_t* d = b.data();
    const uint64_t L = b.size();
    auto reflexive = [&](uint64_t p) {
        const Reflexive r = Reflexive::translate(d + p, magic, kOffset);
        f.reflexives.push_back({uint32_t(p), r.chunky(), r.chunkcount(), r.translation()});
        // A non-chunky reflexive's second word is a pointer too, recorded with its own
        // translation.
        if (!r.chunky())
            f.reflexives.push_back({uint32_t(p + 4), false, 0, wordAt(b, p + 4) - magic - kOffset});
    };
    auto lone = [&](uint64_t p) {
        if (LoneID::translate(wordAt(b, p), w.index, kBase))
            f.loneids.push_back(uint32_t(p));
    };
    uint64_t p = 0;
    while (p + 16 <= L) {
        const uint32_t v = wordAt(b, p);
        // 0, all ones and 0xCACACACA are fill words, skipped only in the main pass.
        if (v == 0 || v == 0xFFFFFFFFu || v == 0xCACACACAu) {
            p += 4;
        } else if (!noloneids && Reflexive::validReflexive(d + p, magic, kOffset, uint32_t(L))) {
            reflexive(p);
            p += 8;
        } else if (Reference::translate(d + p, magic, w.index, 0, w.tags, kBase)) {
            f.references.push_back(uint32_t(p));
            p += 16;
        } else {
            lone(p);
            p += 4;
        }
    }
    if (!noloneids) {
        // Signed so that a block under 4 bytes gives a negative bound instead of a wrapped one.
        while (int64_t(p) < int64_t(L) - 4) {
            if (p + 8 <= L && Reflexive::validReflexive(d + p, magic, kOffset, uint32_t(L))) {
                reflexive(p);
                p += 8;
            } else {
                lone(p);
                p += 4;
            }
        }
        // The last whole word is tested only as a lone identifier, never as a reflexive or
        // reference.
        if (p + 4 <= L)
            lone(p);
    }
    return f;
}

TEST(MetaScan, RandomBlocksGiveTheMarkersOfAWordByWordScan) {
    auto w = world();
    ScanLookup lookup(w.index, w.tags);
    std::mt19937 rng(7);
    // Words of every kind the tests tell apart, in random runs.
    const uint32_t vocabulary[] = {0,     0xFFFFFFFFu, 0xCACACACAu, 1,     5,    1999999, 2000000, kAddr,
                                   kAddr + 8, kAddr + 60, kAddr + 400, kBitm, kMod2, 0x7F69746D, kA,  kB,
                                   kC,    kLow,        kMax,        F,     kBase - 1, 0x3F800000, 0xBF000000};
    auto any = [&] { return vocabulary[rng() % std::size(vocabulary)]; };
    for (int round = 0; round < 2000; ++round) {
        // Single words, and runs shaped like a reference or a reflexive.
        std::vector<uint32_t> ws;
        // Long enough for several runs of words sifted at once, and their tails.
        const size_t length = 1 + rng() % 160;
        while (ws.size() < length) {
            switch (rng() % 4) {
            case 0:
                ws.insert(ws.end(), {any(), any(), 0u, any()});
                break;
            case 1:
                // A count followed by a pointer into the first 192 bytes of the block's window,
                // shaped like a reflexive.
                ws.insert(ws.end(), {any(), kAddr + 4 * uint32_t(rng() % 48)});
                break;
            case 2:
                // Raw random words, most of them neither identifiers nor pointers.
                ws.push_back(rng()); // most are no identifier, some at or above the tag base
                break;
            default:
                ws.push_back(any());
            }
        }
        // Up to 3 extra zero bytes leave a partial word at the end, which no pass may read.
        std::vector<uint8_t> block(ws.size() * 4 + rng() % 4);
        std::memcpy(block.data(), ws.data(), ws.size() * 4);
        const bool noloneids = rng() % 4 == 0;
        SCOPED_TRACE(testing::Message() << "round " << round);
        const Found expected = scanWordByWord(block, w, kMagic, noloneids);
        // With a panel to tell, the scan goes word by word; without one it sifts.
        for (bool tabled : {false, true})
            for (bool told : {false, true}) {
                // All four pairings of lookup tables and panel must give the word-by-word scan's
                // markers.
                SCOPED_TRACE(testing::Message() << (tabled ? "tabled" : "direct") << (told ? ", told" : ""));
                LoadingPanel panel;
                LoadingPanel* to = told ? &panel : nullptr;
                auto meta = Meta::fromBuffer(block.data(), uint32_t(block.size()));
                if (tabled)
                    meta->resolve(lookup, kMagic, to, kOffset, noloneids, kBase, -1);
                else
                    meta->resolve(w.index, uint32_t(w.index.size()), kMagic, to, kOffset, w.tags, noloneids, kBase,
                                  -1);
                EXPECT_EQ(reflexivesOf(*meta), expected.reflexives);
                EXPECT_EQ(offsetsOf(meta->references()), expected.references);
                EXPECT_EQ(offsetsOf(meta->loneids()), expected.loneids);
            }
    }
}

TEST(MetaScan, SubprintableTakesHighBytesAsNegative) {
    EXPECT_EQ(subprintable(' '), 1);
    EXPECT_EQ(subprintable('~'), 1);
    EXPECT_EQ(subprintable(31), 0);
    EXPECT_EQ(subprintable(127), 0);
    // 0xE9 as a signed char is negative, which counts as not printable.
    EXPECT_EQ(subprintable(static_cast<signed char>(0xE9)), 0);
    EXPECT_TRUE(Reference::printable(fixtures::classWord("snd!")));
    // One class byte of 0xE9 makes the whole class word not printable.
    EXPECT_FALSE(Reference::printable(0x62E9746D));
}

} // namespace
