#include <gtest/gtest.h>

#include "ExchangeSupport.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"
#include "zindar/Markers.h"
#include "zindar/MyDocument.h"

using namespace zindar;

namespace {

// An object made in an arena holds the arena until it is freed, then lets
// it go.
TEST(MarkerArena, ObjectMadeInItKeepsItUntilFreed) {
    auto arena = std::make_shared<MarkerArena>();
    std::weak_ptr<MarkerArena> watch = arena;
    auto held = std::allocate_shared<std::pmr::vector<uint32_t>>(ArenaAllocator<int>(arena), arena.get());
    held->assign(1000, 7);
    arena.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(held->size(), 1000u);
    EXPECT_EQ((*held)[999], 7u);
    held.reset();
    EXPECT_TRUE(watch.expired());
}

// Copies of a loaded document's metas keep their marker records, which lie
// in the load's arena, after the document is gone. (Their names are the
// entries' and go with them.)
TEST(MarkerArena, CopiedMetasKeepTheirRecordsAfterTheirDocument) {
    const auto map = fixtures::build(fixtures::denseMap(30, 1200, 4096, 9)).bytes;
    auto records = [](const Meta& m) {
        std::string s;
        for (const auto& r : m.reflexives())
            s += "R" + std::to_string(r.offset()) + ":" + std::to_string(r.chunkcount()) + ":" +
                 std::to_string(r.translation()) + " ";
        for (const auto& l : m.loneids())
            s += "L" + std::to_string(l.offset()) + " ";
        for (const auto& f : m.references())
            s += "F" + std::to_string(f.offset()) + ":" + std::to_string(f.translation()[3]) + " ";
        return s;
    };
    std::vector<std::unique_ptr<Meta>> copies;
    std::vector<std::string> want;
    {
        ztest::ExchangeDoc env(map);
        for (const auto& e : env.doc.getIndex())
            if (const Meta* m = e->value().meta.get()) {
                copies.push_back(m->copy());
                want.push_back(records(*m));
            }
    }
    ASSERT_FALSE(copies.empty());
    size_t markers = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(records(*copies[i]), want[i]);
        markers += copies[i]->reflexives().size() + copies[i]->loneids().size();
    }
    EXPECT_GT(markers, 0u);
}

} // namespace
