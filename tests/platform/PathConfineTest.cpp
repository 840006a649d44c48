/*
 * Checks that confineTagPath turns a backslash-separated tag name plus a suffix into a relative
 * path, and that insideFolder places it under a chosen folder. A refused name or suffix leaves ok
 * false and relative empty, gives an error naming the path as unusable, and makes insideFolder
 * return an empty path.
 */
#include "platform/core/PathConfine.h"

#include <gtest/gtest.h>

using platform::confineTagPath;

TEST(PathConfine, TurnsTagNamesIntoFoldersInsideTheChosenOne) {
    auto r = confineTagPath("weapons\\pistol\\pistol", ".weap.meta");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.relative, std::filesystem::path("weapons/pistol/pistol.weap.meta"));
    EXPECT_EQ(platform::insideFolder("/out", r), std::filesystem::path("/out/weapons/pistol/pistol.weap.meta"));
    // Dots inside a component are fine.
    EXPECT_TRUE(confineTagPath("ui\\a..b\\.hidden", ".bitm.meta").ok);
}

TEST(PathConfine, RefusesComponentsThatCouldEscape) {
    struct Case {
        std::string name;
        std::string suffix;
    } cases[] = {
        {"..\\..\\etc\\passwd", ".bitm.meta"},
        {"a\\..\\b", ".bitm.meta"},
        {"a\\.\\b", ".bitm.meta"},
        {".", ".bitm.meta"},
        {"\\abs", ".bitm.meta"},
        {"a\\\\b", ".bitm.meta"},
        {"a\\", ".bitm.meta"},
        {"", ".bitm.meta"},
        {"a/../../b", ".bitm.meta"},
        {std::string("a\0b", 3), ".bitm.meta"},
        {"fine", "./../x"},
        {"fine", std::string(".bi\0m", 5)},
    };
    // Every case is refused, whether it holds "." or ".." components, a leading, doubled or
    // trailing backslash, an empty name, forward-slash climbing, an embedded NUL in name or
    // suffix, or a suffix with its own path parts.
    for (const auto& c : cases) {
        auto r = confineTagPath(c.name, c.suffix);
        EXPECT_FALSE(r.ok) << c.name << c.suffix;
        EXPECT_TRUE(r.relative.empty());
        EXPECT_NE(r.error.find("cannot be used as a file path"), std::string::npos);
        EXPECT_TRUE(platform::insideFolder("/out", r).empty());
    }
}
