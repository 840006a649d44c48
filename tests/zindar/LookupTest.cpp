// The tables a load and a save search must give the very entries the
// searches by identifier and by name give, also where those searches pick
// among equals or miss an entry: equal identifiers in one group, equal
// names, a second group of one class, a group out of name order.
#include <gtest/gtest.h>

#include "ZindarFixtures.h"

using namespace zindar;
using ztest::words;

namespace {

const uint32_t kBitm = fixtures::classWord("bitm");
const uint32_t kMod2 = fixtures::classWord("mod2");
constexpr uint32_t kBase = 0xE1740000;
constexpr uint32_t kMagic = 0x40000000;

struct Tricky {
    IndexList index;
    TagList tags;
    std::vector<Index*> entries; // in the order made below
    Tricky() {
        struct Made {
            uint32_t cls;
            const char* name;
            uint32_t id;
            int group;
        };
        const Made made[] = {
            {kBitm, "b", 0xE1740010, 0}, // the first of group 0 with ...10
            {kBitm, "a", 0xE1740010, 0}, // sorts first by name, same identifier
            {kBitm, "c", 0xE1740020, 0},
            {kBitm, "c", 0xE1740021, 0}, // a name twice
            {kMod2, "z", 0xE1740030, 1}, // group 1 is out of name order
            {kMod2, "m", 0xE1740031, 1},
            {kBitm, "d", 0xE1740040, 2}, // a second group of class bitm
            {kMod2, "x", 0xE1740050, 3}, // and a second of class mod2
        };
        for (int g = 0; g < 4; ++g)
            tags.push_back(Tag::objectify(g == 0 || g == 2 ? kBitm : kMod2));
        for (const Made& m : made) {
            auto ix = std::make_unique<Index>();
            ix->value().tagclass[0] = int32_t(m.cls);
            ix->value().id = m.id;
            ix->value().name = m.name;
            tags[size_t(m.group)]->addref(ix.get());
            entries.push_back(ix.get());
            index.push_back(std::move(ix));
        }
        std::stable_sort(index.begin(), index.end(), [](auto& a, auto& b) { return a->value().id < b->value().id; });
    }
    const map_index* at(size_t i) const { return &entries[i]->value(); }
};

// The reference test's search as the format states it: the first group of
// the class, its entries one by one.
const map_index* firstInGroup(const TagList& tags, uint32_t cls, uint32_t id) {
    for (const auto& t : tags)
        if (t->tag() == cls) {
            for (const Index* e : t->files())
                if (e->value().id == id)
                    return &e->value();
            return nullptr;
        }
    return nullptr;
}

} // namespace

TEST(Lookup, ScanTablesGiveTheEntriesTheSearchesGive) {
    Tricky w;
    ScanLookup lookup(w.index, w.tags);
    struct Case {
        uint32_t cls;
        uint32_t id;
        const map_index* expect;
    };
    const Case cases[] = {
        {kBitm, 0xE1740010, w.at(0)}, // first in group order, not in name order
        {kBitm, 0xE1740021, w.at(3)},
        {kBitm, 0xE1740040, nullptr}, // only the first group of a class is searched
        {kMod2, 0xE1740050, nullptr},
        {kMod2, 0xE1740031, w.at(5)},
        {kMod2, 0xE1740010, nullptr}, // another class's identifier
        {0, 0xE1740010, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(lookup.inGroup(c.cls, c.id), c.expect);
        EXPECT_EQ(lookup.inGroup(c.cls, c.id), firstInGroup(w.tags, c.cls, c.id));
    }
    // The lone identifier test: every identifier, and ones the index lacks.
    for (uint32_t v : {0xE1740010u, 0xE1740020u, 0xE1740021u, 0xE1740030u, 0xE1740031u, 0xE1740040u, 0xE1740050u,
                       0xE174000Fu, 0xE1740011u, 0xFFFFFFFFu, 0u}) {
        SCOPED_TRACE(v);
        auto direct = LoneID::translate(v, w.index, 0);
        auto tabled = LoneID::translate(v, lookup, 0);
        ASSERT_EQ(direct.has_value(), tabled.has_value());
        if (direct) {
            EXPECT_EQ(&direct->name(), &tabled->name()); // the same entry's name
        }
    }
}

TEST(Lookup, LoneTableMissesWhatTheSearchMissesInAnIndexOutOfOrder) {
    // The binary search over these finds ...30 and ...40 only.
    IndexList index;
    for (uint32_t id : {0xE1740050u, 0xE1740020u, 0xE1740030u, 0xE1740040u, 0xE1740010u}) {
        auto ix = std::make_unique<Index>();
        ix->value().tagclass[0] = int32_t(kBitm);
        ix->value().id = id;
        ix->value().name = std::to_string(id);
        index.push_back(std::move(ix));
    }
    TagList tags;
    ScanLookup lookup(index, tags);
    for (uint32_t v : {0xE1740010u, 0xE1740020u, 0xE1740030u, 0xE1740040u, 0xE1740050u}) {
        SCOPED_TRACE(v);
        auto direct = LoneID::translate(v, index, 0);
        auto tabled = LoneID::translate(v, lookup, 0);
        ASSERT_EQ(direct.has_value(), tabled.has_value());
        if (direct) {
            EXPECT_EQ(&direct->name(), &tabled->name());
        }
    }
    EXPECT_FALSE(LoneID::translate(0xE1740050u, index, 0).has_value());
    EXPECT_TRUE(LoneID::translate(0xE1740030u, index, 0).has_value());
    EXPECT_FALSE(LoneID::translate(0xE1740020u, index, 0).has_value());
}

TEST(Lookup, NameTablesGiveTheEntriesTheSearchesGive) {
    Tricky w;
    NameLookup names(w.tags);
    // Each entry's own name (found by its address) and an equal copy of it,
    // and names no group holds.
    for (size_t i = 0; i < w.entries.size(); ++i) {
        const map_index& e = *w.at(i);
        const std::string copy = e.name;
        for (uint32_t cls : {kBitm, kMod2}) {
            SCOPED_TRACE(e.name + (cls == kBitm ? " as bitm" : " as mod2"));
            EXPECT_EQ(names.find(cls, e.name), findTagByName(w.tags, cls, e.name));
            EXPECT_EQ(names.find(cls, copy), findTagByName(w.tags, cls, copy));
        }
    }
    // What those searches give: the binary search misses "m" in the group out
    // of order and never looks at a second group of a class.
    EXPECT_EQ(names.find(kMod2, w.at(5)->name), nullptr);
    EXPECT_EQ(names.find(kBitm, w.at(6)->name), nullptr);
    EXPECT_EQ(names.find(kMod2, w.at(4)->name), w.at(4));
    EXPECT_NE(names.find(kBitm, w.at(3)->name), nullptr);
    EXPECT_EQ(names.find(kBitm, std::string("e")), nullptr);
    EXPECT_EQ(names.find(fixtures::classWord("scnr"), std::string("a")), nullptr);
}

TEST(Lookup, AScanWithTheTablesRecordsTheSameMarkers) {
    Tricky w;
    ScanLookup lookup(w.index, w.tags);
    // References to equal identifiers, one in the second bitm group, lone
    // identifiers of every kind, a reflexive.
    auto block = words({kBitm, 0x40440000, 0, 0xE1740010, 0xE1740031, kMod2, 0x11, 0, 0xE1740031, 1,
                        kMagic + 0x104, kBitm, 0, 0, 0xE1740040, 0xE1740050, 0xE1740021, 0x22222222});
    auto direct = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    auto tabled = Meta::fromBuffer(block.data(), uint32_t(block.size()));
    direct->resolve(w.index, uint32_t(w.index.size()), kMagic, nullptr, 0x100, w.tags, false, kBase, -1);
    tabled->resolve(lookup, kMagic, nullptr, 0x100, false, kBase, -1);
    ASSERT_EQ(direct->references().size(), tabled->references().size());
    ASSERT_EQ(direct->loneids().size(), tabled->loneids().size());
    ASSERT_EQ(direct->reflexives().size(), tabled->reflexives().size());
    EXPECT_EQ(direct->references().size(), 2u);
    for (size_t i = 0; i < direct->references().size(); ++i) {
        EXPECT_EQ(direct->references()[i].offset(), tabled->references()[i].offset());
        EXPECT_EQ(&direct->references()[i].name(), &tabled->references()[i].name());
        EXPECT_EQ(direct->references()[i].translation(), tabled->references()[i].translation());
    }
    EXPECT_EQ(&direct->references()[0].name(), &w.at(0)->name);
    for (size_t i = 0; i < direct->loneids().size(); ++i) {
        EXPECT_EQ(direct->loneids()[i].offset(), tabled->loneids()[i].offset());
        EXPECT_EQ(&direct->loneids()[i].name(), &tabled->loneids()[i].name());
    }
    // Rewritten through either search, the blocks agree byte for byte.
    std::vector<uint8_t> a = block, b = block;
    NameLookup names(w.tags);
    EXPECT_EQ(direct->repackInto(a, 0x50000000, w.tags), tabled->repackInto(b, 0x50000000, names));
    EXPECT_EQ(a, b);
}

TEST(Lookup, FlatTableKeepsTheFirstValueOfAKeyAndGrowsPastWhatWasReserved) {
    FlatTable<uint32_t> table;
    EXPECT_EQ(table.find(5), nullptr); // nothing reserved yet
    table.reserve(2);
    // Keys that share their low or high bits, far more than reserved.
    std::vector<uint64_t> keys;
    for (uint64_t k = 1; k <= 300; ++k)
        keys.push_back(k % 2 ? k << 40 : k);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(table.emplace(keys[i], uint32_t(i)));
    EXPECT_FALSE(table.emplace(keys[7], 9999));
    EXPECT_FALSE(table.emplace(0, 1)); // 0 marks a free slot, never a key
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_NE(table.find(keys[i]), nullptr) << i;
        EXPECT_EQ(*table.find(keys[i]), uint32_t(i));
    }
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.find(301), nullptr);
    EXPECT_EQ(table.find(uint64_t(2) << 40), nullptr);
}
