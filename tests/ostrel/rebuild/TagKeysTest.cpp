// The scan's tag keys against std::unordered_map: one number per key text,
// the same however often and by whichever worker it is asked for, each
// number's text, and every key met once by forEachKey below numberEnd.
#include "ostrel/rebuild/TagKeys.h"
#include "tests/support/Dice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using ostrel::TagKeys;

namespace {

using fixtures::Dice;

// Keys as the scan makes them (code length, code, name), over few codes
// and names that share long beginnings, zero bytes included.
std::string randomKey(Dice& d, uint32_t names) {
    static const char* const codes[] = {"bitm", "shdr", "snd!"};
    std::string k(1, '\4');
    k.append(codes[d.next() % 3], 4);
    k += "levels\\a30\\bitmaps\\";
    k += std::to_string(d.next() % names);
    if (d.next() % 8 == 0)
        k += std::string(1, '\0') + "x";
    return k;
}

// Numbers `keys` through tagKeys in batches of the sizes given in turn,
// as one file's keys are numbered together; numbers[k] for keys[k].
std::vector<uint32_t> numberInBatches(TagKeys& table, const std::vector<std::string>& keys,
                                      const std::vector<size_t>& batchSizes) {
    std::vector<uint32_t> out;
    std::string texts;
    std::vector<TagKeys::Span> spans;
    std::vector<uint32_t> numbers;
    for (size_t at = 0, b = 0; at < keys.size(); ++b) {
        const size_t n = std::min(batchSizes[b % batchSizes.size()], keys.size() - at);
        texts.clear();
        spans.clear();
        for (size_t k = at; k < at + n; ++k) {
            spans.push_back({static_cast<uint32_t>(texts.size()), static_cast<uint32_t>(keys[k].size()), 0});
            texts += keys[k];
        }
        table.tagKeys(texts, spans, numbers);
        EXPECT_EQ(numbers.size(), n);
        out.insert(out.end(), numbers.begin(), numbers.end());
        at += n;
    }
    // An empty batch numbers nothing.
    spans.clear();
    table.tagKeys(std::string(), spans, numbers);
    EXPECT_TRUE(numbers.empty());
    return out;
}

// What every number handed out must agree with: one text per number, one
// number per text, forEachKey taking each key once, shard by shard, below
// numberEnd, and keyText giving each number's text back.
void expectNumbering(const TagKeys& table, const std::unordered_map<std::string, uint32_t>& numberOf) {
    std::unordered_map<uint32_t, std::string> textOf;
    for (const auto& [text, number] : numberOf)
        ASSERT_TRUE(textOf.try_emplace(number, text).second) << "one number for two keys: " << number;
    std::unordered_map<uint32_t, std::string> taken;
    size_t shards = 0, takenBefore = 0;
    const size_t end = table.numberEnd();
    table.forEachKey(
        [&](uint32_t number, std::string_view text) {
            EXPECT_TRUE(taken.try_emplace(number, std::string(text)).second) << "taken twice: " << number;
            EXPECT_LT(number, end);
            // A key's shard is its number's low bits.
            EXPECT_EQ(number & ((1u << TagKeys::kShardBits) - 1), shards);
        },
        [&] {
            ++shards;
            takenBefore = taken.size();
        });
    ASSERT_EQ(shards, size_t{1} << TagKeys::kShardBits);
    EXPECT_EQ(takenBefore, taken.size()) << "keys after the last shard was done";
    ASSERT_EQ(taken.size(), textOf.size());
    for (const auto& [number, text] : textOf) {
        const auto at = taken.find(number);
        ASSERT_TRUE(at != taken.end() && at->second == text) << "not taken: " << number;
        ASSERT_EQ(table.keyText(number), text);
    }
}

} // namespace

// One worker alone (the locks not taken) and one sharing the table, in
// batches of the sizes a file gives: none, one, fewer than the look-ups
// run ahead, and many; enough keys that every shard's table grows.
TEST(TagKeys, NumbersEachKeyOnceAndGivesItsTextBack) {
    const struct {
        const char* what;
        bool shared;
        std::vector<size_t> batches;
    } cases[] = {
        {"alone, one key a batch", false, {1}},
        {"alone, batches shorter than the look-ahead", false, {2, 3, 5, 7}},
        {"alone, long batches", false, {9, 300, 4000}},
        {"shared, batches of every size", true, {1, 3, 8, 12, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dice d{7};
        TagKeys table;
        table.setShared(c.shared);
        std::vector<std::string> keys;
        for (int k = 0; k < 40000; ++k)
            keys.push_back(randomKey(d, 100000));
        // Asked again later, each key keeps the number it was given first.
        std::vector<std::string> again(keys.rbegin(), keys.rbegin() + 10000);
        const auto first = numberInBatches(table, keys, c.batches);
        const auto second = numberInBatches(table, again, c.batches);
        std::unordered_map<std::string, uint32_t> numberOf;
        for (size_t k = 0; k < keys.size(); ++k) {
            const auto [at, added] = numberOf.try_emplace(keys[k], first[k]);
            ASSERT_EQ(at->second, first[k]) << "key " << k << " numbered twice";
        }
        for (size_t k = 0; k < again.size(); ++k)
            ASSERT_EQ(second[k], numberOf.at(again[k])) << "key " << k << " renumbered";
        ASSERT_GT(numberOf.size(), size_t{512} << TagKeys::kShardBits); // past a shard table's first room
        expectNumbering(table, numberOf);
    }
}

// Workers numbering overlapping key sets at once, as the scan's do: each
// key has one number whichever worker asked first, and the table holds
// each key once.
TEST(TagKeys, WorkersAtOnceAgreeOnEveryNumber) {
    constexpr int kWorkers = 4;
    TagKeys table;
    table.setShared(true);
    // Each worker's keys: a part all share, a part it shares with the next
    // worker, and a part of its own, in an order of its own.
    std::vector<std::vector<std::string>> keys(kWorkers);
    for (int w = 0; w < kWorkers; ++w) {
        Dice d{static_cast<uint64_t>(w + 1)};
        for (int k = 0; k < 12000; ++k) {
            const uint32_t part = d.next() % 3;
            const int group = part == 0 ? -1 : part == 1 ? (d.next() % 2 ? w : (w + kWorkers - 1) % kWorkers) : 100 + w;
            keys[static_cast<size_t>(w)].push_back(randomKey(d, 4000) + "/" + std::to_string(group));
        }
    }
    std::vector<std::vector<uint32_t>> numbers(kWorkers);
    {
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&, w] {
                numbers[static_cast<size_t>(w)] =
                    numberInBatches(table, keys[static_cast<size_t>(w)], {1, 5, 40, 200});
            });
        for (auto& t : workers)
            t.join();
    }
    std::unordered_map<std::string, uint32_t> numberOf;
    size_t sharedKeys = 0;
    for (size_t w = 0; w < kWorkers; ++w)
        for (size_t k = 0; k < keys[w].size(); ++k) {
            const auto [at, added] = numberOf.try_emplace(keys[w][k], numbers[w][k]);
            sharedKeys += added ? 0 : 1;
            ASSERT_EQ(at->second, numbers[w][k]) << "worker " << w << " key " << k;
        }
    ASSERT_GT(sharedKeys, 0u);
    expectNumbering(table, numberOf);
}
