/*
 * Checks Globals::readInMap on maps made by fixtures::build: the header and index values it keeps,
 * the tables it fills (keyed by name, by ident, by model and by shader), the display name it gives
 * a map, and how it bounds counts, offsets and names taken from the file. Each Map test clears the
 * globals in SetUp, writes the built map into a temporary folder and reads it back.
 * CountsAndPointersFromTheFileAreBounded patches words of the built bytes before reading. A last
 * test covers the string and flag helpers.
 */
#include "ModelFixture.h"
#include "brenvo/model/HexToDecimal.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace brenvo;

namespace {

fixtures::TagSpec tag(const char* cls, const char* parent, const std::string& name) {
    fixtures::TagSpec t;
    t.cls = cls;
    t.parent = parent;
    t.name = name;
    // Every tag gets a zeroed 32-byte meta unless the caller then clears hasMeta.
    t.meta.assign(32, 0);
    return t;
}

// A map of the classes the reader sorts: a model with its collision model of
// the same name, two models of one name, the five shader classes and two others.
fixtures::MapSpec sortedMap() {
    fixtures::MapSpec m;
    m.bsp.assign(128, 0);
    // Three vertices of 68 bytes and nine indices of 2 bytes, so vertex_size is expected to be 204
    // and modelsize 204 + 18 = 222.
    m.vertices.assign(68 * 3, 1);
    m.indices.assign(2 * 9, 2);
    m.tags = {tag("mod2", "", "models\\gun"),        tag("coll", "", "models\\gun"),
              tag("mod2", "", "models\\twice"),      tag("mod2", "", "models\\twice"),
              tag("senv", "shdr", "shaders\\senv"),  tag("sgla", "shdr", "shaders\\sgla"),
              tag("smet", "shdr", "shaders\\smet"),  tag("soso", "shdr", "shaders\\soso"),
              tag("spla", "shdr", "shaders\\spla"),  tag("sotr", "shdr", "shaders\\sotr"),
              tag("schi", "shdr", "shaders\\schi")};
    // The last tag, schi, is left without a meta, so the offset given to such an entry can be
    // checked.
    m.tags[10].hasMeta = false;
    return m;
}

struct Map : ::testing::Test {
    Folder f;
    void SetUp() override { freshGlobals(); }
    // A second read in the same test overwrites the file of that name and reads again into the
    // same globals.
    void read(const fixtures::BuiltMap& b, const std::string& name = "m.map") {
        b.writeTo(f / name);
        Globals::readInMap(platform::FolderItem(f / name));
    }
};

} // namespace

TEST_F(Map, HeaderIndexAndDictionaries) {
    auto spec = sortedMap();
    auto b = fixtures::build(spec);
    read(b);
    EXPECT_EQ(Globals::offsettoindexdecomp, int32_t(b.indexOffset));
    EXPECT_EQ(Globals::uberMagic, int32_t(b.magic));
    EXPECT_EQ(Globals::mapName, "Blood Gulch");
    EXPECT_EQ(Globals::vertex_offset, int32_t(b.modelOffset));
    EXPECT_EQ(Globals::vertex_size, 68 * 3);
    EXPECT_EQ(Globals::modelsize, 68 * 3 + 18);

    // There are eleven tags but two names repeat (gun for mod2 and coll, twice for both mod2
    // tags), so the name-keyed table ends with 9 entries and the ident-keyed one with 11.
    EXPECT_EQ(Globals::identDict.size(), 9u);
    EXPECT_EQ(Globals::realIdentDict.size(), 11u);
    // Name-keyed tables keep the later entry of a name.
    EXPECT_EQ(Globals::identDict.at("models\\gun")->ident, int32_t(b.tags[1].ident));
    EXPECT_EQ(Globals::modelDict.at("models\\gun")->ident, int32_t(b.tags[0].ident));
    EXPECT_EQ(Globals::modelDict.at("models\\twice")->ident, int32_t(b.tags[3].ident));
    EXPECT_EQ(Globals::modelDict.size(), 2u);
    // Only senv, sgla, smet, soso and spla go into the shader table; sotr and schi stay out of it,
    // although their parent is shdr.
    EXPECT_EQ(Globals::shaderDict.size(), 5u);
    EXPECT_FALSE(Globals::shaderDict.count("shaders\\sotr"));
    EXPECT_FALSE(Globals::shaderDict.count("shaders\\schi"));
    // An entry left out of the shader table is still in the ident-keyed table.
    EXPECT_TRUE(Globals::realIdentDict.count(int32_t(b.tags[9].ident)));

    const auto& gun = *Globals::modelDict.at("models\\gun");
    EXPECT_EQ(gun.offset, int32_t(b.tags[0].metaOffset));
    // The class field holds twelve bytes: for this tag without a parent the last eight are 0xFF,
    // and for a shader under shdr the last four.
    EXPECT_EQ(gun.myclass, "2dom" + std::string(8, '\xFF'));
    EXPECT_EQ(Globals::shaderDict.at("shaders\\senv")->myclass, "vnesrdhs" + std::string(4, '\xFF'));
    // An entry without a meta has the magic's negative as its offset.
    EXPECT_EQ(Globals::realIdentDict.at(int32_t(b.tags[10].ident))->offset, -Globals::uberMagic);
}

TEST_F(Map, MapNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"bloodgulch", "Blood Gulch"},
        {std::string("blood\0gul\0ch", 12), "Blood Gulch"}, // NULs anywhere are dropped
        {"hangemhigh", "Hang 'em High"},
        {"putput", "Chiron TL34"},
        {"ui", "User Interface"},
        {"BloodGulch", ""},
        {"unknown", ""},
    };
    for (const auto& [internal, display] : cases) {
        auto spec = sortedMap();
        spec.name = internal;
        read(fixtures::build(spec));
        EXPECT_EQ(Globals::mapName, display) << internal;
    }
}

TEST_F(Map, CountsAndPointersFromTheFileAreBounded) {
    struct Case {
        const char* what;
        std::function<void(fixtures::BuiltMap&)> edit;
        std::function<void(const fixtures::BuiltMap&)> check;
    };
    const Case cases[] = {
        {"a tag count of 0 still sets the header fields",
         [](fixtures::BuiltMap& b) { b.setWord(b.indexOffset + 12, 0); },
         [](const fixtures::BuiltMap& b) {
             // With no entries, none of the tables gets anything, yet the magic and the vertex
             // size from the header are still set.
             EXPECT_TRUE(Globals::identDict.empty() && Globals::realIdentDict.empty() && Globals::modelDict.empty() &&
                         Globals::shaderDict.empty());
             EXPECT_EQ(Globals::uberMagic, int32_t(b.magic));
             EXPECT_EQ(Globals::vertex_size, 68 * 3);
         }},
        {"a negative tag count reads no entry",
         [](fixtures::BuiltMap& b) { b.setWord(b.indexOffset + 12, 0xFFFFFFFEu); },
         [](const fixtures::BuiltMap&) { EXPECT_TRUE(Globals::realIdentDict.empty()); }},
        {"a tag count the file cannot hold is cut to the entries it holds",
         [](fixtures::BuiltMap& b) {
             // The file ends right after the third entry.
             b.bytes.resize(b.indexOffset + 40 + 3 * 32 + 16);
             // The count word is at indexOffset + 12; after the 40-byte index header, three
             // 32-byte entries and 16 bytes, less than a whole entry, remain.
             b.setWord(b.indexOffset + 12, 0x7FFFFFFF);
         },
         [](const fixtures::BuiltMap& b) {
             EXPECT_EQ(Globals::realIdentDict.size(), 3u);
             // The 16 leftover bytes make no entry.
             EXPECT_FALSE(Globals::realIdentDict.count(0)); // no entry made of nothing
             EXPECT_EQ(Globals::modelDict.size(), 1u); // both models are named ""
             // The names lay after the index, beyond the cut: they are empty.
             EXPECT_TRUE(Globals::identDict.count(""));
             EXPECT_EQ(Globals::identDict.size(), 1u);
             (void)b;
         }},
        {"names outside the file are empty",
         [](fixtures::BuiltMap& b) {
             // The name pointer is the word 16 bytes into an entry and is stored as magic plus
             // file offset, so this one points one byte past the file's end.
             b.setWord(b.tags[0].entryOffset + 16, b.magic + uint32_t(b.bytes.size()));
             // magic - 1 gives the offset -1, before the file's start.
             b.setWord(b.tags[2].entryOffset + 16, b.magic - 1);
             // This pointer's offset lies far beyond the file.
             b.setWord(b.tags[4].entryOffset + 16, 0x7FFFFFFF);
         },
         [](const fixtures::BuiltMap& b) {
             EXPECT_EQ(Globals::realIdentDict.at(int32_t(b.tags[0].ident))->filename, "");
             EXPECT_EQ(Globals::realIdentDict.at(int32_t(b.tags[2].ident))->filename, "");
             EXPECT_EQ(Globals::realIdentDict.at(int32_t(b.tags[4].ident))->filename, "");
             // An untouched entry still reads its name, so only the patched entries come out
             // empty.
             EXPECT_EQ(Globals::realIdentDict.at(int32_t(b.tags[1].ident))->filename, "models\\gun");
         }},
        {"a name that runs to the end of the file is what the file holds",
         [](fixtures::BuiltMap& b) {
             b.bytes.insert(b.bytes.end(), {'t', 'a', 'i', 'l'});
             // Points at the four appended bytes, which have no NUL after them, so the name stops
             // at the end of the file.
             b.setWord(b.tags[0].entryOffset + 16, b.magic + uint32_t(b.bytes.size() - 4));
         },
         [](const fixtures::BuiltMap& b) {
             EXPECT_EQ(Globals::realIdentDict.at(int32_t(b.tags[0].ident))->filename, "tail");
         }},
        {"an index beyond the file reads as zeros",
         [](fixtures::BuiltMap& b) { b.setWord(16, 0x7FFFFF00); },
         [](const fixtures::BuiltMap&) {
             // The word at 16 holds the index offset, which is kept as read even though nothing
             // lies there.
             EXPECT_EQ(Globals::offsettoindexdecomp, 0x7FFFFF00);
             // The magic comes out as 0 - 0x7FFFFF00 - 40, because the words read past the end
             // count as zero.
             EXPECT_EQ(Globals::uberMagic, int32_t(0u - 0x7FFFFF00u - 40u));
             EXPECT_EQ(Globals::vertex_offset, 0);
             EXPECT_TRUE(Globals::identDict.empty());
         }},
        {"a negative index offset reads as zeros",
         [](fixtures::BuiltMap& b) { b.setWord(16, 0xFFFFFFF0u); },
         [](const fixtures::BuiltMap&) { EXPECT_TRUE(Globals::realIdentDict.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The globals are cleared for each case, because SetUp runs only once for the whole loop.
        freshGlobals();
        // Each case builds a fresh map, so one case's edit never carries into the next.
        auto b = fixtures::build(sortedMap());
        c.edit(b);
        read(b);
        c.check(b);
    }
}

TEST_F(Map, ALongNameWithoutNulIsCutAt512Bytes) {
    auto spec = sortedMap();
    spec.tags[0].name = std::string(700, 'n');
    auto b = fixtures::build(spec);
    // The builder ends each name with a NUL: take it away, so the name runs on into the next.
    b.bytes[b.tags[0].nameOffset + 700] = 'x';
    read(b);
    // When no NUL comes first, reading stops after 512 bytes.
    EXPECT_EQ(Globals::realIdentDict.at(int32_t(b.tags[0].ident))->filename, std::string(512, 'n'));
}

TEST_F(Map, AFileThatIsNotThereChangesNothing) {
    read(fixtures::build(sortedMap()));
    const auto magic = Globals::uberMagic;
    const auto count = Globals::identDict.size();
    // A missing file, an empty FolderItem and a folder each leave every global as the first read
    // set it.
    Globals::readInMap(platform::FolderItem(f / "none.map"));
    Globals::readInMap(platform::FolderItem());
    Globals::readInMap(platform::FolderItem(f.dir.path())); // a folder
    EXPECT_EQ(Globals::uberMagic, magic);
    EXPECT_EQ(Globals::identDict.size(), count);
    EXPECT_EQ(Globals::mapName, "Blood Gulch");
}

TEST(Helpers, StringsAndFlags) {
    using HexToDecimal::leftMinus;
    using HexToDecimal::rightMinus;
    // Each tuple holds the string, n, the expected result of leftMinus and the expected result of
    // rightMinus.
    const std::tuple<std::string, int32_t, std::string, std::string> cases[] = {
        {"gun.meta", 5, "gun", "eta"}, {"gun.meta", 0, "gun.meta", "gun.meta"}, {"gun", 3, "", ""},
        {"gun", 9, "", ""},              {"", 1, "", ""},                          {"a.mod", 5, "", ""},
    };
    // leftMinus drops the last n characters and rightMinus the first n; "gun.meta" with 5 keeps 3
    // characters either way, n = 0 keeps the whole string, and when n is the length or more, as
    // with "a.mod" and 5, both give "".
    for (const auto& [s, n, left, right] : cases) {
        EXPECT_EQ(leftMinus(s, n), left) << s << " " << n;
        EXPECT_EQ(rightMinus(s, n), right) << s << " " << n;
    }
    // The eleven characters are the tab and "<Filename>", so what remains starts at the file name.
    EXPECT_EQ(rightMinus("\t<Filename>models\\gun</Filename>", 11), "models\\gun</Filename>");
    EXPECT_EQ(Globals::multiConcat("x", 3), "xxx");
    // A count of zero or below gives an empty string.
    EXPECT_EQ(Globals::multiConcat("x", 0), "");
    EXPECT_EQ(Globals::multiConcat("x", -2), "");
    EXPECT_EQ(Globals::booltoint(true), 1);
    EXPECT_EQ(Globals::booltoint(false), 0);
}
