/*
 * Checks ProbeTable against std::unordered_map on random keys, and checks FlatTable against the
 * same map for keeping the first value and turning away key 0. ProbeTable::insert hands back a
 * slot and whether the key was new, and the test fills a new slot itself. Later finds and repeated
 * inserts must then see that key and value.
 */
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "zindar/ProbeTable.h"
#include "zindar/ScanLookup.h"

using zindar::FlatTable;
using zindar::ProbeTable;

namespace {

// A slot whose emptiness is a flag of its own, so that key 0 is a key like
// any other, as it is for a table keyed by class and identifier.
struct Slot {
    uint64_t k = 0;
    uint32_t value = 0;
    bool used = false;
    bool empty() const { return !used; }
    uint64_t key() const { return k; }
};

TEST(ProbeTable, AnswersAsAnUnorderedMapOnRandomKeys) {
    struct Case {
        const char* what;
        uint64_t keys;  // keys drawn below this (0: any 64-bit key)
        size_t inserts;
        size_t reserved; // reserved up front
    };
    const Case cases[] = {
        {"few keys, many repeats", 40, 3000, 0},
        {"keys that crowd their runs", 1u << 12, 5000, 0},
        {"any 64-bit key", 0, 20000, 0},
        {"reserved up front", 1u << 16, 20000, 30000},
        {"reserved short", 1u << 16, 20000, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case restarts the generator from the same seed, so a failure repeats on every run.
        std::mt19937_64 rng(11);
        auto draw = [&] { return c.keys ? rng() % c.keys : rng(); };
        ProbeTable<Slot> table;
        std::unordered_map<uint64_t, uint32_t> want;
        table.reserve(c.reserved);
        for (size_t i = 0; i < c.inserts; ++i) {
            const uint64_t key = draw();
            const uint32_t value = uint32_t(i);
            // A repeated key must give back the slot that was filled when the key was first new.
            const auto [slot, fresh] = table.insert(key);
            ASSERT_NE(slot, nullptr);
            const bool wanted = want.emplace(key, value).second;
            ASSERT_EQ(fresh, wanted) << "key " << key;
            if (fresh)
                *slot = {key, value, true};
            else
                EXPECT_EQ(slot->value, want[key]) << "the slot held for key " << key;
            ASSERT_EQ(table.size(), want.size());
            // Growing keeps every key, also when asked for between inserts.
            if (i == c.inserts / 2)
                table.reserve(want.size() * 3);
        }
        for (const auto& [key, value] : want) {
            const Slot* s = table.find(key);
            ASSERT_NE(s, nullptr) << "key " << key;
            EXPECT_EQ(s->key(), key);
            EXPECT_EQ(s->value, value);
        }
        for (int i = 0; i < 20000; ++i) {
            // For bounded keys, each odd i shifts the draw up by c.keys, to a key that was never
            // inserted. With 40 keys that is 40 to 79, so both hits and misses are checked.
            const uint64_t key = c.keys ? draw() + (i % 2 ? c.keys : 0) : rng();
            EXPECT_EQ(table.find(key) != nullptr, want.count(key) == 1) << "key " << key;
        }
    }
}

TEST(ProbeTable, AnEmptyTableFindsNothing) {
    ProbeTable<Slot> table;
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.find(12345), nullptr);
    // Storage now exists but holds no key. A slot with the default fields has key 0, so only its
    // empty() keeps find(0) from matching it.
    table.reserve(10);
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

TEST(FlatTable, KeepsTheFirstValueAndNeverHoldsKeyZero) {
    std::mt19937_64 rng(5);
    FlatTable<uint32_t> table;
    std::unordered_map<uint64_t, uint32_t> want;
    // Key 0 is refused: emplace returns false and leaves nothing to find.
    EXPECT_FALSE(table.emplace(0, 1));
    EXPECT_EQ(table.find(0), nullptr);
    for (uint32_t i = 0; i < 10000; ++i) {
        // Keys run from 1 to 3000, never 0. With 10000 inserts most keys repeat, so emplace must
        // often return false and keep the first value.
        const uint64_t key = 1 + rng() % 3000;
        EXPECT_EQ(table.emplace(key, i), want.emplace(key, i).second);
    }
    // The scan covers key 0 and the 1000 keys above 3000 that are never drawn.
    for (uint64_t key = 0; key < 4000; ++key) {
        const uint32_t* v = table.find(key);
        auto w = want.find(key);
        ASSERT_EQ(v != nullptr, w != want.end()) << "key " << key;
        if (v) {
            EXPECT_EQ(*v, w->second);
        }
    }
}

} // namespace
