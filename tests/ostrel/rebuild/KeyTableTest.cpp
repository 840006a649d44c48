// The key tables against std::unordered_map on random keys: the same number
// for the same key, the next number for a new one, and each number's text.
#include "ostrel/rebuild/KeyTable.h"
#include "tests/support/Dice.h"
#include "ostrel/rebuild/PlaceTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

using ostrel::KeyTable;
using ostrel::PlaceTable;

namespace {

using fixtures::Dice;

// Keys of a few short lengths over a small alphabet, so that many repeat
// and many differ by one byte, zero bytes included.
std::string randomKey(Dice& d) {
    std::string k(d.next() % 6, '\0');
    for (auto& c : k)
        c = "ab\0\xFFz"[d.next() % 5];
    return k;
}

} // namespace

TEST(KeyTable, AnswersAsAnUnorderedMapDoes) {
    const struct {
        const char* what;
        std::function<uint64_t(const std::string&)> hash;
    } hashes[] = {
        {"the standard hash", [](const std::string& k) { return std::hash<std::string>{}(k); }},
        {"a hash of few values", [](const std::string& k) { return std::hash<std::string>{}(k) % 7; }},
        // Only the high half differs: the table places and compares by the low one.
        {"equal low halves", [](const std::string& k) { return std::hash<std::string>{}(k) << 32; }},
        {"one hash for all", [](const std::string&) { return uint64_t{42}; }},
    };
    for (const auto& h : hashes) {
        SCOPED_TRACE(h.what);
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            Dice d{seed};
            KeyTable table;
            std::unordered_map<std::string, uint32_t> want;
            std::vector<std::string> byNumber;
            for (int step = 0; step < 6000; ++step) {
                const std::string key = randomKey(d) + (d.next() % 4 == 0 ? std::to_string(d.next() % 3000) : "");
                const auto [at, added] = want.try_emplace(key, static_cast<uint32_t>(want.size()));
                if (added)
                    byNumber.push_back(key);
                ASSERT_EQ(table.find(key, h.hash(key)), at->second) << "seed " << seed << " step " << step;
                ASSERT_EQ(table.size(), want.size());
            }
            for (uint32_t k = 0; k < byNumber.size(); ++k)
                ASSERT_EQ(table.text(k), byNumber[k]) << k;
            // The hints change nothing that a find answers.
            for (const auto& key : byNumber) {
                table.prefetchSlot(h.hash(key));
                table.prefetchText(h.hash(key));
                ASSERT_EQ(table.find(key, h.hash(key)), want.at(key));
            }
        }
    }
}

TEST(PlaceTable, AnswersAsAnUnorderedMapDoes) {
    const struct {
        const char* what;
        uint32_t range; // numbers drawn below it; 0 for any
        uint32_t step;  // and multiplied by it, so that many share a slot
    } draws[] = {
        {"few numbers", 40, 1},
        {"many numbers", 0, 1},
        {"numbers a power of two apart", 3000, 1u << 20},
        {"the largest numbers", 64, 0xFFFFFFFFu},
    };
    for (const auto& draw : draws) {
        SCOPED_TRACE(draw.what);
        for (uint64_t seed = 1; seed <= 5; ++seed) {
            Dice d{seed};
            std::vector<uint32_t> numbers(d.next() % 4000 + 1);
            for (auto& n : numbers)
                n = (draw.range ? d.next() % draw.range : d.next()) * draw.step;
            std::unordered_map<uint32_t, uint32_t> want;
            for (const uint32_t n : numbers)
                want.try_emplace(n, static_cast<uint32_t>(want.size() + 1));
            // Room for exactly the distinct numbers there are, as the scan makes it.
            PlaceTable table;
            for (int round = 0; round < 2; ++round) {
                table.reset(want.size());
                for (size_t k = 0; k < numbers.size(); ++k)
                    ASSERT_EQ(table.place(numbers[k]), want.at(numbers[k])) << "seed " << seed << " at " << k;
                EXPECT_EQ(table.size(), want.size());
            }
        }
    }
}
