// The map file's own hash tables answer as the standard map does, and relocation
// finds a named tag the same way through each of them.
#include "ostrel/mapfile/ClassCounts.h"
#include "ostrel/mapfile/Map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using ostrel::ClassCounts;
using ostrel::Map;
using ostrel::Tag;
using ostrel::TagDict;
using ostrel::TagIndex;
using ostrel::TagsByName;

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

const std::string kSource = "/maps/tree/";

// A tag a structure file names: its class in natural order, its name with
// "\" separators, and the path its .meta has in the tree.
struct NamedTag {
    std::string cls, name;
    double ident;
    std::string path() const {
        std::string p = name;
        std::replace(p.begin(), p.end(), '\\', '/');
        return kSource + p + "." + cls + ".meta";
    }
};

// The Tagclass text a structure file gives for the class: its code in the
// map's byte order, the two absent parents after a full one.
std::string tagclassOf(const std::string& cls) {
    const std::string code(cls.rbegin(), cls.rend());
    return cls.size() == 4 ? code + "FFFFFFFF" : code;
}

// Random names of folders and leaves that often differ by one byte: the
// same leaf in many folders, "." and spaces in names, an empty name.
std::string randomName(std::mt19937& rng) {
    static const char* const kParts[] = {"", "a", "b", "ab", "a.b", "rock 1", "rock 2", "levels", "x\\y"};
    std::string name;
    const int depth = static_cast<int>(rng() % 4);
    for (int d = 0; d < depth; ++d)
        name += std::string(kParts[rng() % 9]) + "\\";
    return name + kParts[rng() % 9] + (rng() % 3 ? std::to_string(rng() % 50) : "");
}

// Classes of every length the table keys by, two of them a prefix of another.
const char* const kClasses[] = {"bitm", "weap", "snd!", "ab", "abc", "mod2"};

// The built map's names, filed as the writer files them, and the entries
// that no path relocation makes (outside the tree, another class's ending,
// no tag), which the flat table leaves out.
std::shared_ptr<TagDict> fileNames(const std::vector<NamedTag>& tags) {
    auto dict = std::make_shared<TagDict>();
    for (const auto& t : tags) {
        auto& byPath = (*dict)[t.cls];
        if (!byPath)
            byPath = std::make_shared<TagsByName>();
        auto tag = std::make_shared<Tag>();
        tag->ident = t.ident;
        (*byPath)[t.path()] = tag;
    }
    auto& odd = (*dict)["bitm"];
    if (!odd)
        odd = std::make_shared<TagsByName>();
    auto stray = std::make_shared<Tag>();
    stray->ident = -7;
    (*odd)["/elsewhere/outside.bitm.meta"] = stray;
    (*odd)[kSource + "wrong.weap.meta"] = stray;
    (*odd)[kSource + "short"] = stray;
    (*odd)[kSource + "none.bitm.meta"] = nullptr;
    return dict;
}

// Tags drawn at random, each class and name once, with their identifiers in
// the standard map keyed by class and name.
std::vector<NamedTag> drawTags(size_t count, uint32_t seed, std::unordered_map<std::string, double>& byKey) {
    std::mt19937 rng(seed);
    std::vector<NamedTag> tags;
    while (tags.size() < count) {
        NamedTag t{kClasses[rng() % 6], randomName(rng), static_cast<double>(static_cast<int32_t>(rng()))};
        if (byKey.try_emplace(t.cls + '\0' + t.name, t.ident).second)
            tags.push_back(t);
    }
    return tags;
}

std::optional<double> expectedIdent(const std::unordered_map<std::string, double>& byKey, const std::string& cls,
                                    const std::string& name) {
    const auto hit = byKey.find(cls + '\0' + name);
    return hit == byKey.end() ? std::nullopt : std::optional<double>(hit->second);
}

// The flat table of file names against the standard map, on tag sets around
// the sizes where the table doubles: every tag found with its identifier,
// every other class and name absent.
TEST(MapTables, FileNamesAnswerAsTheStandardMapOnRandomNames) {
    for (const auto& [count, seed] : std::vector<std::pair<size_t, uint32_t>>{
             {0, 1}, {1, 2}, {7, 3}, {8, 4}, {9, 5}, {100, 6}, {3000, 7}}) {
        std::unordered_map<std::string, double> want;
        const auto tags = drawTags(count, seed, want);
        Map map;
        map.strSource = kSource;
        map.myFileNameTagDict = fileNames(tags);
        map.indexFileNames();
        for (const auto& t : tags) {
            const auto got = map.relocationIdent(tagclassOf(t.cls), t.name);
            ASSERT_TRUE(got) << seed << " " << t.cls << " " << t.name;
            EXPECT_EQ(*got, t.ident) << seed << " " << t.cls << " " << t.name;
        }
        std::mt19937 rng(seed + 100);
        for (int k = 0; k < 2000; ++k) {
            const std::string cls = kClasses[rng() % 6], name = randomName(rng);
            EXPECT_EQ(map.relocationIdent(tagclassOf(cls), name), expectedIdent(want, cls, name))
                << seed << " " << cls << " " << name;
        }
        for (const char* stray : {"outside", "wrong", "short", "none", "../elsewhere/outside"})
            EXPECT_FALSE(map.relocationIdent("mtibFFFFFFFF", stray)) << stray;
    }
}

// The three ways relocation finds a named tag's identifier agree on the same
// tags: the flat table, the built map's dictionary of paths before it was
// filed, and the program-wide tables by name.
TEST(MapTables, RelocationFindsTheSameTagEveryWay) {
    std::unordered_map<std::string, double> want;
    const auto tags = drawTags(500, 11, want);
    Map flat, byPath, byName;
    flat.strSource = byPath.strSource = kSource;
    flat.myFileNameTagDict = byPath.myFileNameTagDict = fileNames(tags);
    flat.indexFileNames();
    const auto savedTags = ostrel::HexToDecimal::tagDict;
    auto names = std::make_shared<TagDict>();
    for (const auto& t : tags) {
        auto& byClass = (*names)[t.cls];
        if (!byClass)
            byClass = std::make_shared<TagsByName>();
        auto tag = std::make_shared<Tag>();
        tag->ident = t.ident;
        (*byClass)[t.name] = tag;
    }
    ostrel::HexToDecimal::tagDict = names;
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& t : tags)
        asked.emplace_back(t.cls, t.name);
    std::mt19937 rng(12);
    for (int k = 0; k < 1000; ++k)
        asked.emplace_back(kClasses[rng() % 6], randomName(rng));
    for (const auto& [cls, name] : asked) {
        const std::string tagclass = tagclassOf(cls);
        const auto a = flat.relocationIdent(tagclass, name);
        const auto b = byPath.relocationIdent(tagclass, name);
        const auto c = byName.relocationIdent(tagclass, name);
        const auto expected = expectedIdent(want, cls, name);
        EXPECT_EQ(a, expected) << cls << " " << name;
        EXPECT_EQ(b, expected) << cls << " " << name;
        EXPECT_EQ(c, expected) << cls << " " << name;
    }
    ostrel::HexToDecimal::tagDict = savedTags;
}

} // namespace
