// The rebuild splits and joins paths as text: each must give what
// std::filesystem gives for the same path.
#include "ostrel/rebuild/TreePaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace ostrel;

TEST(TreePaths, FolderOfIsTheParentPath) {
    const char* const paths[] = {
        "/tmp/tree/a.bitm.meta", "/tmp/tree/sub/b.snd!.meta", "/a.meta", "/", "a.meta", "", "tree/a.meta",
        "/tmp/tree//a.meta", "/tmp/tree///a.meta", "/tmp/tree/", "/tmp/tree//", "/tmp/a b.c.d.meta",
        "/tmp/ä/ü.meta", "./a.meta", "../x/a.meta", "/tmp/.hidden.meta",
    };
    for (const char* p : paths)
        EXPECT_EQ(folderOf(p), fs::path(p).parent_path().string()) << "[" << p << "]";
}

TEST(TreePaths, InFolderIsTheJoin) {
    const char* const folders[] = {"/tmp/tree", "/tmp/tree/", "/", "", "tree", "tree/sub", "/tmp/tree//"};
    const char* const names[] = {"a.bitm.xml", "b c.snd!.xml", ".xml", "x"};
    for (const char* f : folders)
        for (const char* n : names)
            EXPECT_EQ(inFolder(f, n), (fs::path(f) / n).string()) << "[" << f << "] [" << n << "]";
}

TEST(TreePaths, TreePathTurnsNameSeparatorsIntoFolders) {
    const struct {
        const char* name;
        const char* cls;
        const char* path;
    } cases[] = {
        {"ui\\shell\\bitmaps\\background", "bitm", "ui/shell/bitmaps/background.bitm.meta"},
        {"a.b", "bitm", "a.b.bitm.meta"},
        {"", "snd!", ".snd!.meta"},
        {"\\lead", "mod2", "/lead.mod2.meta"},
        {"a\\\\b", "bitm", "a//b.bitm.meta"},
        {"a/b", "bitm", "a/b.bitm.meta"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(treePath(c.name, c.cls), c.path) << c.name;
    // Split again into the parts of the tree, as a scan of it would meet them.
    const fs::path p = treePath("levels\\b40\\b40", "sbsp");
    // The name's last part keeps its class and .meta as the file name, and the parts before it
    // become the folders.
    EXPECT_EQ(p.parent_path(), fs::path("levels") / "b40");
    EXPECT_EQ(p.filename(), "b40.sbsp.meta");
}
