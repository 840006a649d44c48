// The map reader's own hash tables answer as the standard map does.
#include "ostrel/mapfile/ClassCounts.h"
#include "ostrel/mapfile/Map.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using ostrel::ClassCounts;
using ostrel::Tag;
using ostrel::TagIndex;

// Counts per class word, against operator[] of the standard map: a word it
// has not seen gets a fresh slot with no count, one it has keeps its own.
TEST(MapTables, ClassCountsAnswerAsTheStandardMapOnRandomWords) {
    struct Case {
        size_t distinct; // words to draw from: the first grows past 64 slots, the others far past
        size_t draws;
        uint32_t seed;
    };
    for (const Case c : {Case{20, 500, 1}, Case{33, 2000, 2}, Case{300, 5000, 3}, Case{5000, 20000, 4}}) {
        std::mt19937 rng(c.seed);
        std::vector<uint32_t> words(c.distinct);
        for (auto& w : words)
            w = rng();
        words[0] = 0; // the word that zeroed slots also hold
        ClassCounts counts;
        std::unordered_map<uint32_t, size_t> expected;
        for (size_t i = 0; i < c.draws; ++i) {
            const uint32_t w = words[rng() % words.size()];
            ClassCounts::Slot& slot = counts.slotFor(w);
            EXPECT_EQ(slot.word, w);
            EXPECT_EQ(slot.count, expected[w]) << c.seed << " draw " << i;
            ++slot.count;
            ++expected[w];
        }
        for (const auto& [w, n] : expected)
            EXPECT_EQ(counts.slotFor(w).count, n) << c.seed;
        EXPECT_EQ(counts.used, expected.size());
        EXPECT_LE(counts.used * 2, counts.slots.size()); // grown, never more than half full
        // Words never drawn: each answers with a new slot of its own.
        for (int k = 0; k < 200; ++k) {
            const uint32_t w = rng();
            if (expected.count(w))
                continue;
            EXPECT_EQ(counts.slotFor(w).count, 0u);
            counts.slotFor(w).count = 7;
            expected[w] = 7;
        }
        for (const auto& [w, n] : expected)
            EXPECT_EQ(counts.slotFor(w).count, n) << c.seed;
        EXPECT_EQ(counts.used, expected.size());
    }
}

std::shared_ptr<Tag> tagWith(uint32_t ident, int k) {
    auto t = std::make_shared<Tag>();
    t->ident = static_cast<int32_t>(ident);
    t->classA = k % 2 ? "weap" : "bitm";
    t->name = "tags\\t" + std::to_string(k);
    return t;
}

// Lookups by identifier, against the standard map filled as the index keeps
// it: the first tag with an identifier answers for it.
TEST(MapTables, TagIndexAnswersAsTheStandardMapOnRandomIdentifiers) {
    struct Case {
        size_t tags; // around the sizes where the table doubles
        uint32_t identRange; // small ranges repeat identifiers
        uint32_t seed;
    };
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 2}, Case{10, 0, 3}, Case{11, 0, 4}, Case{22, 0, 5},
                         Case{43, 40, 6}, Case{1000, 0, 7}, Case{6000, 3000, 8}}) {
        std::mt19937 rng(c.seed);
        std::vector<std::shared_ptr<Tag>> tags(1); // entry 0 is no tag, as the reader's
        std::unordered_map<uint32_t, std::shared_ptr<Tag>> expected;
        for (size_t i = 0; i < c.tags; ++i) {
            uint32_t ident = c.identRange ? rng() % c.identRange : rng();
            if (i == 0)
                ident = 0;
            tags.push_back(i % 97 == 5 ? nullptr : tagWith(ident, static_cast<int>(i)));
            if (tags.back())
                expected.try_emplace(ident, tags.back());
        }
        const TagIndex index(tags);
        for (const auto& [ident, tag] : expected) {
            const auto* found = index.byIdent(ident);
            ASSERT_NE(found, nullptr) << c.seed << " " << ident;
            EXPECT_EQ(found->get(), tag.get()) << c.seed << " " << ident;
            const TagIndex::Hit hit = index.find(ident);
            ASSERT_TRUE(hit);
            EXPECT_EQ(TagIndex::nameOf(hit), tag->name);
        }
        size_t absent = 0;
        while (absent < 500) {
            const uint32_t ident = rng();
            if (expected.count(ident))
                continue;
            ++absent;
            EXPECT_EQ(index.byIdent(ident), nullptr) << c.seed << " " << ident;
            EXPECT_FALSE(index.find(ident));
        }
    }
}

} // namespace
