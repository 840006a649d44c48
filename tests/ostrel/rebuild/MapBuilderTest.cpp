/*
 * Tests the rebuild's scan of a source folder and the closure that grows a chosen list of tags by
 * following their dependencies. The helpers write a tree by hand: each tag gets a .meta file of
 * patterned bytes and a beside it .xml structure file listing reflexives, dependencies and lone
 * identifiers. closure() runs scanSourceFolder, builds an index over a Map with a fresh header,
 * calls select and returns the indexed paths relative to the source. Shown stands in for message
 * boxes and beeps while it lives, so tests can count the missing-dependency boxes.
 */
#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Map.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

// Records what the rebuild shows, in place of message boxes and beeps.
struct Shown {
    // The text of each message box, in the order shown.
    std::vector<std::string> messages;
    int beeps = 0;
    // The hooks are set here and cleared in the destructor, so one Shown must outlive every call
    // it watches, and two must not overlap.
    Shown() {
        platform::setMessageBoxHook([this](const std::string& m) { messages.push_back(m); });
        platform::setBeepHook([this] { ++beeps; });
    }
    ~Shown() {
        platform::setMessageBoxHook(nullptr);
        platform::setBeepHook(nullptr);
    }
    int count(const std::string& m) const { return static_cast<int>(std::count(messages.begin(), messages.end(), m)); }
};

// The exact box text the rebuild shows for a dependency with no file in the tree; tests count this
// string.
const std::string kMissing = "A dependency was referenced that does not exist!";

// One item of a structure file: a reflexive with its location and translation, or a dependency or
// lone identifier naming a class and a tag.
struct El {
    enum Kind { Refl, Dep, Lone } kind;
    uint32_t location;
    uint32_t translation = 0; // reflexives
    std::string cls = "";     // identifiers: natural order
    std::string name = "";
};

// The class as a structure file writes it: the four letters reversed, then eight F's; "bitm" gives
// "mtibFFFFFFFF".
std::string classText(const std::string& natural) {
    std::string r(natural.rbegin(), natural.rend());
    return r + "FFFFFFFF";
}

// Upper-case hex with a 0x prefix, as the structure files hold numbers: 0x1FF gives "0x1FF".
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Lines end in \r; each reflexive gets a ChunkCount of 1, and dependencies and lone identifiers
// share one layout, differing only in the element name.
std::string structure(const std::string& tag12, const std::vector<El>& els) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- test -->\r<Results>\r\t<Map>x</Map>\r";
    out += "\t<Tag>" + tag12 + "</Tag>\r\t<Filename>n</Filename>\r";
    for (const auto& e : els) {
        if (e.kind == El::Refl) {
            out += "\t<Reflexive>\r\t\t<Location>" + hex(e.location) + "</Location>\r\t\t<Translation>" +
                   hex(e.translation) + "</Translation>\r\t\t<ChunkCount>1</ChunkCount>\r\t</Reflexive>\r";
        } else {
            const char* k = e.kind == El::Dep ? "Dependency" : "LoneID";
            out += std::string("\t<") + k + ">\r\t\t<Location>" + hex(e.location) + "</Location>\r\t\t<Tagclass>" +
                   classText(e.cls) + "</Tagclass>\r\t\t<Filename>" + e.name + "</Filename>\r\t</" + k + ">\r";
        }
    }
    return out + "</Results>\r";
}

// One tag of a tree written by hand: its name ("\" separators), class, meta
// size with the trailer word, and its structure file's items.
struct TreeTag {
    std::string name;
    std::string cls = "bitm";
    size_t metaBytes = 0x304;
    std::vector<El> els = {};
    std::string tag12 = ""; // default: the class without parents
};

// Backslashes become folders and the class the middle extension: "m\n" of class "mod2" gives
// "m/n.mod2.meta".
std::string treeFile(const std::string& name, const std::string& cls) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p + "." + cls + ".meta";
}

void writeTree(const fs::path& root, const std::vector<TreeTag>& tags) {
    for (const auto& t : tags) {
        const fs::path meta = root / treeFile(t.name, t.cls);
        fs::create_directories(meta.parent_path());
        // Byte i is i*7 plus the name's length, cut to a char, so tags whose names differ in
        // length get different bytes.
        std::string bytes(t.metaBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + t.name.size());
        fixtures::writeFile(meta, bytes);
        fixtures::writeFile(fs::path(meta).replace_extension(".xml"),
                            structure(t.tag12.empty() ? classText(t.cls) : t.tag12, t.els));
    }
}

// The source root with a trailing slash; closure strips exactly this prefix from each indexed
// filename.
std::string src(const fs::path& root) { return root.string() + "/"; }

// Scan and closure alone, over a tree without a map.
std::vector<std::string> closure(const fs::path& root, const std::vector<std::string>& chosen, Map& map,
                                 MapBuilder& b) {
    // The scan fills metaFile before the index exists, and the map's header is set before the
    // MapIndex is built over the map.
    b.strSource = src(root);
    b.scanSourceFolder();
    map.indexHeader = std::make_shared<index_header_struct>();
    b.Index = std::make_shared<MapIndex>(map, b.strSource);
    b.select(chosen);
    std::vector<std::string> got;
    // Entries from 1 on are what the closure chose; entry 0 is not returned.
    for (size_t i = 1; i < b.Index->index.size(); ++i)
        got.push_back(b.Index->index[i]->filename.substr(b.strSource.size()));
    return got;
}

} // namespace

TEST(Closure, OrderAndMessagesFollowTheStructureFiles) {
    const El depB{El::Dep, 0x10, 0, "bitm", "b"};
    const El depMissing{El::Dep, 0x20, 0, "bitm", "gone"};
    // In "a reflexive's range is walked first", the reflexive's translation 0x100 opens a range
    // that holds the dependency at 0x104, so d is reached before c at 0x10.
    struct Case {
        const char* what;
        std::vector<TreeTag> tree;
        std::vector<std::string> chosen;
        std::vector<std::string> want;
        int missing; // boxes of missing tags: one per tag, however often it is met
    } cases[] = {
        {"alone", {{"a"}}, {"a.bitm.meta"}, {"a.bitm.meta"}, 0},
        {"A before B, A depends on B", {{"a", "bitm", 0x304, {depB}}, {"b"}}, {"a.bitm.meta", "b.bitm.meta"},
         {"a.bitm.meta", "b.bitm.meta"}, 0},
        {"B before A", {{"a", "bitm", 0x304, {depB}}, {"b"}}, {"b.bitm.meta", "a.bitm.meta"},
         {"b.bitm.meta", "a.bitm.meta"}, 0},
        {"chosen twice, and empty paths", {{"a"}}, {"", "a.bitm.meta", "a.bitm.meta", ""}, {"a.bitm.meta"}, 0},
        {"structure BSP not followed", {{"a", "bitm", 0x304, {{El::Dep, 0x10, 0, "sbsp", "b"}}}, {"b", "sbsp"}},
         {"a.bitm.meta"}, {"a.bitm.meta"}, 0},
        {"lone identifiers not followed", {{"a", "bitm", 0x304, {{El::Lone, 0x10, 0, "bitm", "b"}}}, {"b"}},
         {"a.bitm.meta"}, {"a.bitm.meta"}, 0},
        {"three references to a missing tag",
         {{"a", "bitm", 0x304, {depMissing, {El::Dep, 0x24, 0, "bitm", "gone"}, depB, {El::Dep, 0x28, 0, "bitm", "gone"}}},
          {"b"}},
         {"a.bitm.meta"}, {"a.bitm.meta", "b.bitm.meta"}, 1},
        {"missing tag inside a reflexive's range",
         {{"a", "bitm", 0x304, {{El::Refl, 0x4, 0x10}, {El::Dep, 0x20, 0, "bitm", "gone"}}}}, {"a.bitm.meta"},
         {"a.bitm.meta"}, 1},
        {"missing tag inside a nested reflexive",
         {{"a", "bitm", 0x304,
           {{El::Refl, 0x4, 0x10}, {El::Refl, 0x14, 0x18}, {El::Dep, 0x20, 0, "bitm", "gone"}}}},
         {"a.bitm.meta"}, {"a.bitm.meta"}, 1},
        {"a reflexive's range is walked first",
         {{"a", "bitm", 0x304, {{El::Refl, 0x4, 0x100}, {El::Dep, 0x10, 0, "bitm", "c"}, {El::Dep, 0x104, 0, "bitm", "d"}}},
          {"c"}, {"d"}},
         {"a.bitm.meta"}, {"a.bitm.meta", "d.bitm.meta", "c.bitm.meta"}, 0},
        {"deep folders and depth-first order",
         {{"x\\y\\z\\a", "scnr", 0x304, {{El::Dep, 0x8, 0, "mod2", "m\\n"}, {El::Dep, 0xC, 0, "bitm", "b"}}},
          {"m\\n", "mod2", 0x304, {{El::Dep, 0x8, 0, "shdr", "s"}}},
          {"s", "shdr"},
          {"b"}},
         {"x/y/z/a.scnr.meta"}, {"x/y/z/a.scnr.meta", "m/n.mod2.meta", "s.shdr.meta", "b.bitm.meta"}, 0},
        {"a tag name holding a dot", {{"a", "bitm", 0x304, {{El::Dep, 0x10, 0, "bitm", "v1.2\\b.c"}}}, {"v1.2\\b.c"}},
         {"a.bitm.meta"}, {"a.bitm.meta", "v1.2/b.c.bitm.meta"}, 0},
        {"a tag whose path is a tail of another's",
         {{"a", "bitm", 0x304, {{El::Dep, 0x10, 0, "bitm", "ui\\bg"}, {El::Dep, 0x14, 0, "bitm", "bg"}}}, {"ui\\bg"}, {"bg"}},
         {"a.bitm.meta"}, {"a.bitm.meta", "ui/bg.bitm.meta", "bg.bitm.meta"}, 0},
        {"the class must match", {{"a", "bitm", 0x304, {{El::Dep, 0x10, 0, "snd!", "b"}}}, {"b"}}, {"a.bitm.meta"},
         {"a.bitm.meta"}, 1},
    };
    for (const auto& c : cases) {
        fixtures::TempDir dir("closure");
        writeTree(dir.path(), c.tree);
        std::vector<std::string> chosen;
        for (const auto& p : c.chosen)
            chosen.push_back(p.empty() ? p : src(dir.path()) + p);
        Shown shown;
        Map map;
        MapBuilder b;
        EXPECT_EQ(closure(dir.path(), chosen, map, b), c.want) << c.what;
        EXPECT_EQ(shown.count(kMissing), c.missing) << c.what;
        // Apart from the missing-dependency boxes, no other message may appear.
        EXPECT_EQ(shown.messages.size(), static_cast<size_t>(c.missing)) << c.what;
        if (!c.want.empty()) {
            // The first chosen tag's ID, read through int32, must be 0xE1740000, and the header's
            // tagcount must equal the number of paths returned.
            EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(b.Index->index[1]->ID)), 0xE1740000u) << c.what;
            EXPECT_EQ(map.indexHeader->tagcount, static_cast<int32_t>(c.want.size())) << c.what;
        }
    }
}

TEST(Closure, ReflexiveRangesRunToTheNextStartAndTheMetaLength) {
    // Ranges are seen through which dependencies a walk reaches first.
    fixtures::TempDir dir("ranges");
    // The dependencies are listed end, mid, low, yet the walk gives low, mid, end, so the order
    // comes from the reflexive ranges and not from the order of the file.
    writeTree(dir.path(), {{"a", "bitm", 0x300,
                            {{El::Refl, 0x4, 0x40}, {El::Refl, 0x8, 0x100}, {El::Refl, 0xC, 0x200},
                             {El::Dep, 0x300, 0, "bitm", "end"}, {El::Dep, 0x1FF, 0, "bitm", "mid"},
                             {El::Dep, 0xFF, 0, "bitm", "low"}}},
                           {"end"},
                           {"mid"},
                           {"low"}});
    Shown shown;
    Map map;
    MapBuilder b;
    // 0x40..0xFF, 0x100..0x1FF, 0x200..0x300 (the file's length, inclusive).
    EXPECT_EQ(closure(dir.path(), {src(dir.path()) + "a.bitm.meta"}, map, b),
              (std::vector<std::string>{"a.bitm.meta", "low.bitm.meta", "mid.bitm.meta", "end.bitm.meta"}));
    EXPECT_TRUE(shown.messages.empty());
}

TEST(Scan, StaysInsideTheTreeAndPassesOverBrokenFiles) {
    fixtures::TempDir outside("outside");
    writeTree(outside.path(), {{"far"}});
    fixtures::TempDir dir("scan");
    // For "sub\ok", "ososrdhsFFFF" reverses per four letters to "soso" and "shdr"; "plain" spells
    // its class text out in full.
    writeTree(dir.path(), {{"a", "bitm", 0x304, {{El::Dep, 0x10, 0, "bitm", "link\\far"}}},
                           {"sub\\ok", "soso", 0x304, {}, "ososrdhsFFFF"},
                           {"plain", "bitm", 0x304, {}, "mtibFFFFFFFF"}});
    // One link leads out of the tree, one loops back to its root, and one file links to a .meta
    // outside; none of them may be found.
    fs::create_directory_symlink(outside.path(), dir / "link");
    fs::create_directory_symlink(dir.path(), dir / "sub" / "loop");
    fs::create_symlink(outside / "far.bitm.meta", dir / "alias.bitm.meta");
    fixtures::writeFile(dir / "alias.bitm.xml", structure("mtibFFFFFFFF", {}));
    // Unclosed XML, a Tag too short, a .meta without .xml, and a folder named like a .meta: each
    // is passed over.
    fixtures::writeFile(dir / "broken.bitm.meta", "abcd");
    fixtures::writeFile(dir / "broken.bitm.xml", "<Results><Tag>mtibFFFFFFFF</Tag>");
    fixtures::writeFile(dir / "short.bitm.meta", "abcd");
    fixtures::writeFile(dir / "short.bitm.xml", "<Results><Tag>mtib</Tag></Results>");
    fixtures::writeFile(dir / "noxml.bitm.meta", "abcd");
    fs::create_directory(dir / "folder.bitm.meta");
    fixtures::writeFile(dir / "folder.bitm.xml", structure("mtibFFFFFFFF", {}));

    Shown shown;
    MapBuilder b;
    // The Command key reads as held for the whole scan.
    b.commandKeyDown = [] { return true; };
    b.strSource = src(dir.path());
    b.scanSourceFolder();
    std::vector<std::string> found;
    for (size_t i = 1; i < b.metaFile.size(); ++i)
        found.push_back(b.metaFile[i]->filename.substr(b.strSource.size()));
    // Sorted, since the order of the scan is not checked.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a.bitm.meta", "plain.bitm.meta", "sub/ok.soso.meta"}));
    for (size_t i = 1; i < b.metaFile.size(); ++i) {
        const auto& r = *b.metaFile[i];
        if (r.tagclass == "soso")
            EXPECT_EQ(r.fullTagClass, "sososhdr" + std::string(4, '\xFF'));
        else
            EXPECT_EQ(r.fullTagClass, "bitm" + std::string(8, '\xFF'));
        // The scan alone marks no file processed.
        EXPECT_FALSE(r.processed);
    }
    EXPECT_EQ(shown.beeps, 1); // the soso tag, with the Command key held

    Map map;
    MapBuilder again;
    // A fresh builder; the path outside the tree is not indexed, and a's dependency through
    // link\far counts as missing, so only a is counted. The earlier Shown still records.
    closure(dir.path(), {src(outside.path()) + "far.bitm.meta", src(dir.path()) + "a.bitm.meta"}, map, again);
    EXPECT_EQ(again.Index->header->tagcount, 1);
    EXPECT_EQ(shown.count(kMissing), 1);
}

// A tag ten folders down lies past maxScanDepth 5, so only top is found; metaFile holds entry 0
// and top.
TEST(Scan, DepthIsBounded) {
    fixtures::TempDir dir("depth");
    std::string deep = "a";
    for (int i = 0; i < 9; ++i)
        deep += "\\a";
    writeTree(dir.path(), {{deep}, {"top"}});
    MapBuilder b;
    b.maxScanDepth = 5;
    b.strSource = src(dir.path());
    b.scanSourceFolder();
    ASSERT_EQ(b.metaFile.size(), 2u);
    EXPECT_EQ(b.metaFile[1]->filename, src(dir.path()) + "top.bitm.meta");
}
