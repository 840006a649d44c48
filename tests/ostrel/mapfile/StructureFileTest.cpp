#include "ostrel/mapfile/StructureFile.h"
#include "tests/support/StructureSample.h"

#include <gtest/gtest.h>

#include <string>

using namespace ostrel;

namespace {

// A structure file with every line ended by `end`, or, for an empty `end`,
// by CR, LF and CR LF in turn.
std::string structureText(const std::string& end) {
    const auto& lines = fixtures::kStructureSampleLines;
    const char* turns[] = {"\r", "\n", "\r\n"};
    std::string text;
    int k = 0;
    for (const char* line : lines)
        text += std::string(line) + (end.empty() ? turns[k++ % 3] : end);
    return text;
}

TEST(StructureFileLines, EveryLineEndGivesTheSameItems) {
    for (const std::string end : {"\r", "\n", "\r\n", ""}) {
        SCOPED_TRACE(testing::PrintToString(end));
        const auto items = readStructureItems(structureText(end), StructureReadRules{});
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 3u);
        EXPECT_TRUE((*items)[0].pointer);
        EXPECT_EQ((*items)[0].location, 8);
        EXPECT_EQ((*items)[0].translation, 16);
        EXPECT_FALSE((*items)[1].pointer);
        EXPECT_EQ((*items)[1].location, 0x1C);
        EXPECT_EQ((*items)[1].tagclass, "mtibFFFFFFFF");
        EXPECT_EQ((*items)[1].filename, "levels\\rock_12");
        EXPECT_EQ((*items)[2].location, 0x24);
        EXPECT_EQ((*items)[2].filename, "sound\\hit");
    }
}

// A CR LF split by the end of the text, and a text without a last line end.
TEST(StructureFileLines, TheLastLineNeedsNoEnd) {
    std::string text = structureText("\r\n");
    text.resize(text.size() - 2);
    const auto items = readStructureItems(text, StructureReadRules{});
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 3u);
    const auto cut = readStructureItems(text + "\r", StructureReadRules{});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 3u);
}

} // namespace
