/*
 * Tests that saving a mod2 meta with typeMod2FileStructure also writes a structure file beside it.
 * The structure file is XML naming the map and tag, then one entry per 32-bit word of the saved
 * meta, in word order. A word whose value falls in the meta's address range becomes a Reflexive,
 * with the word before it as its count. A word that is a key of Globals::realIdentDict becomes a
 * Dependency. The Save fixture resets the globals, places the meta at kAddress and sets the names,
 * and structureOf runs readFile then savefile and returns the XML. Later tests cover file naming,
 * replacement, failed saves under injected file-step faults, and large metas.
 */
#include "ModelFixture.h"
#include "platform/core/FileReplace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace brenvo;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kMagic = 0x40000000;
constexpr int32_t kOffset = 0x440000;
// The meta's first byte sits at 0x40000000 + 0x440000 = 0x40440000. A word counts as a pointer
// from this value up to and including the meta's end, as the first three cases show.
constexpr uint32_t kAddress = uint32_t(kMagic) + uint32_t(kOffset);

// Lines end in a bare carriage return, so expected text must match byte for byte.
std::string head(const std::string& map, const std::string& filename) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- Brenvo -->\r<Results>\r\t<Map>" + map +
           "</Map>\r\t<Tag>2domFFFFFFFF</Tag>\r\t<Filename>" + filename + "</Filename>\r";
}
const std::string kEnd = "</Results>\r";

// Location is the pointer word's offset and Translation is the pointer minus the meta's address,
// both in upper-case hex without leading zeros. ChunkCount is the preceding word as a signed
// decimal, or 0 for the first word.
std::string reflexive(const std::string& location, const std::string& translation, const std::string& count) {
    return "\t<Reflexive>\r\t\t<Location>0x" + location + "</Location>\r\t\t<Translation>0x" + translation +
           "</Translation>\r\t\t<ChunkCount>" + count + "</ChunkCount>\r\t</Reflexive>\r";
}

// Tagclass shows each 0xFF byte of the tag's class as "FF", while the name is written unescaped
// (see the "a&b<c" case).
std::string dependency(const std::string& location, const std::string& cls, const std::string& name) {
    return "\t<Dependency>\r\t\t<Location>0x" + location + "</Location>\r\t\t<Tagclass>" + cls +
           "</Tagclass>\r\t\t<Filename>" + name + "</Filename>\r\t</Dependency>\r";
}

// Placing such a tag in Globals::realIdentDict is what makes a meta word with this value read as a
// Dependency.
std::shared_ptr<Tag> tagOf(int32_t ident, const std::string& cls, const std::string& name) {
    auto t = std::make_shared<Tag>();
    t->ident = ident;
    t->myclass = cls;
    t->filename = name;
    return t;
}

// SetUp is also called again for each row of the table test, so names or dictionary entries set by
// one row do not carry into the next.
struct Save : ::testing::Test {
    Folder f;
    void SetUp() override {
        freshGlobals();
        placeMeta(kMagic, kOffset);
        Globals::mapName = "Blood Gulch";
        Globals::myFileName = "models\\gun";
    }
    // Saves the bytes as a meta and gives its structure file.
    std::string structureOf(const std::string& meta, const std::string& name = "m.meta") {
        // A fresh object per call, so nothing from an earlier read or save is reused.
        typeMod2FileStructure m;
        auto read = m.readFile(f.put("in.meta", meta).string());
        EXPECT_TRUE(read.ok) << read.message;
        auto r = m.savefile((f / name).string());
        EXPECT_TRUE(r.ok) << r.message;
        // The structure file is looked up under the name savefile derives from the meta's name.
        return f.get(HexToDecimalName(name));
    }
    // Drops the last five characters whatever they are, so "m.meta" gives "m.xml" and "a.mod"
    // gives ".xml".
    static std::string HexToDecimalName(const std::string& meta) { return meta.substr(0, meta.size() - 5) + ".xml"; }
    // All words are zero, and zero is neither in range nor an identifier unless a row adds tag 0,
    // so this meta yields an empty body.
    static fixtures::BuiltMod2 blank() {
        fixtures::Mod2Spec s;
        s.zeroFill = true;
        s.address = kAddress;
        return fixtures::buildMod2(s);
    }
};

} // namespace

TEST_F(Save, TheStructureFileForEachEdgeCase) {
    struct Case {
        const char* what;
        std::function<void(fixtures::BuiltMod2&)> meta;
        std::function<void()> globals;
        std::string expected;
    };
    const std::string bg = head("Blood Gulch", "models\\gun");
    const Case cases[] = {
        {"no word in range and no identifier", [](fixtures::BuiltMod2&) {}, [] {}, bg + kEnd},
        {"a pointer one past the end",
         [](fixtures::BuiltMod2& b) {
             // Word 36 is read as the count of the pointer in word 40.
             b.setWord(36, 7);
             // Points at offset 232, the end of the 232-byte blank meta: Location 0x28 (40),
             // Translation 0xE8 (232), count 7.
             b.setWord(40, kAddress + 232);
         },
         [] {}, bg + reflexive("28", "E8", "7") + kEnd},
        {"a pointer just before the meta's start",
         [](fixtures::BuiltMod2& b) { b.setWord(40, kAddress - 1); }, [] {}, bg + kEnd},
        {"a pointer in the first word has no count before it",
         [](fixtures::BuiltMod2& b) { b.setWord(0, kAddress + 4); }, [] {}, bg + reflexive("0", "4", "0") + kEnd},
        {"a negative count",
         [](fixtures::BuiltMod2& b) {
             // Read as signed this is -2, and it is written in decimal.
             b.setWord(96, 0xFFFFFFFEu);
             // Word 100 is at 0x64 and points at the meta's first byte, so Translation is 0.
             b.setWord(100, kAddress);
         },
         [] {}, bg + reflexive("64", "0", "-2") + kEnd},
        {"a word both in range and an identifier is a reflexive only",
         [](fixtures::BuiltMod2& b) { b.setWord(8, kAddress + 16); },
         [] { Globals::realIdentDict[int32_t(kAddress + 16)] = tagOf(int32_t(kAddress + 16), "vnes", "x"); },
         bg + reflexive("8", "10", "0") + kEnd},
        {"an identifier of a tag with neither parent nor grandparent",
         [](fixtures::BuiltMod2& b) { b.setWord(12, 0xE1740005u); },
         [] { Globals::realIdentDict[int32_t(0xE1740005u)] = tagOf(int32_t(0xE1740005u), "mtib" + std::string(8, '\xFF'), "ui\\logo"); },
         bg + dependency("C", "mtibFFFFFFFF", "ui\\logo") + kEnd},
        {"an identifier of a tag with a parent only, names unescaped",
         [](fixtures::BuiltMod2& b) { b.setWord(12, 0xE1740006u); },
         [] { Globals::realIdentDict[int32_t(0xE1740006u)] = tagOf(int32_t(0xE1740006u), "vnesrdhs" + std::string(4, '\xFF'), "a&b<c"); },
         bg + dependency("C", "vnesrdhsFFFF", "a&b<c") + kEnd},
        {"identifiers 0 and -1 count when a tag has them",
         [](fixtures::BuiltMod2& b) { b.setWord(160, 0xFFFFFFFFu); },
         [] {
             // With tag 0 known, every zero word of the blank meta becomes a Dependency.
             Globals::realIdentDict[0] = tagOf(0, "apaweticjbo", "zero");
             // Word 160 is set to 0xFFFFFFFF, so only that word names this tag.
             Globals::realIdentDict[-1] = tagOf(-1, "apaweticjbo_", "minus");
         },
         // Every zero word of the meta names the tag whose identifier is 0.
         [] {
             std::string s = head("Blood Gulch", "models\\gun");
             // All 58 words of the 232-byte meta, each naming tag 0 except word 160.
             for (int p = 0; p < 232; p += 4)
                 s += dependency(p == 0 ? "0" : [](int v) { char b[9]; std::snprintf(b, 9, "%X", v); return std::string(b); }(p),
                                 p == 160 ? "apaweticjbo_" : "apaweticjbo", p == 160 ? "minus" : "zero");
             return s + kEnd;
         }()},
        {"a map the table does not know, no tag name",
         [](fixtures::BuiltMod2&) {}, [] {
             // Empty names still produce empty Map and Filename elements.
             Globals::mapName = "";
             Globals::myFileName = "";
         },
         head("", "") + kEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Globals are set before the meta is built and saved because the save consults
        // realIdentDict and the names.
        c.globals();
        auto b = blank();
        c.meta(b);
        EXPECT_EQ(structureOf(b.bytes), c.expected);
    }
}

TEST_F(Save, ReflexivesAndDependenciesInTheOrderOfTheirWords) {
    // A real map for the identifiers, and a model placed at its mod2 tag's offset.
    fixtures::MapSpec map;
    map.bsp.assign(64, 0);
    auto tag = [&](const char* cls, const char* parent, const char* grand, const char* name, size_t bytes) {
        fixtures::TagSpec t;
        t.cls = cls;
        t.parent = parent;
        t.grandparent = grand;
        t.name = name;
        t.meta.assign(bytes, 0);
        map.tags.push_back(t);
    };
    tag("senv", "shdr", "", "shaders\\metal", 16);
    tag("soso", "shdr", "", "shaders\\skin", 16);
    tag("mod2", "", "", "models\\gun", 4096);
    tag("weap", "item", "obje", "weapons\\gun", 16);
    auto built = fixtures::build(map);
    built.writeTo(f / "m.map");
    Globals::readInMap(platform::FolderItem(f / "m.map"));
    ASSERT_EQ(Globals::mapName, "Blood Gulch");
    // The model's address must be uberMagic plus this offset for the built pointers to fall in
    // range.
    Globals::offsetMagic = Globals::modelDict.at("models\\gun")->offset;

    fixtures::Mod2Spec spec;
    spec.address = uint32_t(Globals::uberMagic) + uint32_t(Globals::offsetMagic);
    spec.markers = {{"m", 0, 2}};
    spec.geometries = {{{{1, 0, 0, 1, 0}}}};
    // Shader entries hold identifiers of the map's tags 0, 1 and 3; they surface at shaders+12,
    // +44 and +76, one every 32 bytes.
    spec.shaders = {{"vnes", built.tags[0].ident}, {"osos", built.tags[1].ident}, {"vnes", built.tags[3].ident}};
    auto b = fixtures::buildMod2(spec);
    const auto& l = b.layout;
    auto hex = [](uint32_t v) {
        char s[9];
        std::snprintf(s, sizeof s, "%X", v);
        return std::string(s);
    };
    std::string expected = head("Blood Gulch", "models\\gun");
    // Header reflexives come first because their words precede all element data.
    expected += reflexive("B0", hex(l.markers), "1");           // header markers
    expected += reflexive("D4", hex(l.geometries), "1");        // header geometries
    expected += reflexive("E0", hex(l.shaders), "3");           // header shaders
    expected += reflexive(hex(l.markers + 56), hex(l.instances), "2");
    expected += reflexive(hex(l.geometries + 40), hex(l.parts), "1");
    expected += dependency(hex(l.shaders + 12), "vnesrdhsFFFF", "shaders\\metal");
    expected += dependency(hex(l.shaders + 44), "ososrdhsFFFF", "shaders\\skin");
    // For a tag with parent and grandparent, Tagclass joins all three class names, each reversed
    // as the shader classes above are.
    expected += dependency(hex(l.shaders + 76), "paewmetiejbo", "weapons\\gun");
    expected += kEnd;
    EXPECT_EQ(structureOf(b.bytes, "gun.meta"), expected);
}

TEST_F(Save, StructureFileNamesFollowTheMetaName) {
    const auto b = blank();
    const std::pair<const char*, const char*> cases[] = {
        {"gun.meta", "gun.xml"}, {"temp.mod2", "temp.xml"}, {"a.mod", ".xml"}, {"x.y.meta", "x.y.xml"}};
    for (const auto& [meta, xml] : cases) {
        typeMod2FileStructure m;
        ASSERT_TRUE(m.readFile(f.put("in.meta", b.bytes).string()).ok);
        ASSERT_TRUE(m.savefile((f / meta).string()).ok) << meta;
        EXPECT_TRUE(fs::is_regular_file(f / xml)) << meta;
        EXPECT_EQ(f.get(xml), head("Blood Gulch", "models\\gun") + kEnd);
    }
    // Nothing of the temporary files is left.
    for (const auto& e : fs::directory_iterator(f.dir.path()))
        EXPECT_EQ(e.path().string().find('~'), std::string::npos) << e.path();
}

TEST_F(Save, SavingAgainReplacesBothFiles) {
    auto b = blank();
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("in.meta", b.bytes).string()).ok);
    // Larger earlier files must be wholly replaced, not overwritten in place, or their tails would
    // remain.
    f.put("gun.meta", std::string(5000, 'o'));
    f.put("gun.xml", std::string(5000, 'o'));
    ASSERT_TRUE(m.savefile((f / "gun.meta").string()).ok);
    // The second save reads the name again, so the new name reaches the structure file.
    Globals::myFileName = "models\\other";
    m.AddShader();
    ASSERT_TRUE(m.savefile((f / "gun.meta").string()).ok);
    // AddShader grew the 232-byte meta by one 32-byte shader entry.
    EXPECT_EQ(f.get("gun.meta").size(), 232u + 32);
    EXPECT_EQ(f.get("gun.xml"), head("Blood Gulch", "models\\other") +
                                    reflexive("E0", "E8", "1") + kEnd);
}

// A save that cannot finish leaves the earlier meta and structure file as they were.
TEST_F(Save, AFailedSaveLeavesTheEarlierPair) {
    auto b = blank();
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("in.meta", b.bytes).string()).ok);
    m.AddShader();
    {
        SCOPED_TRACE("the structure file's name is taken by a folder");
        f.put("gun.meta", "earlier meta");
        // A non-empty folder cannot be replaced by a file, so the save fails before the meta is
        // changed.
        fs::create_directory(f / "gun.xml");
        fixtures::writeFile(f / "gun.xml" / "inside", "x");
        auto r = m.savefile((f / "gun.meta").string());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("structure file"), std::string::npos) << r.message;
        EXPECT_EQ(f.get("gun.meta"), "earlier meta");
    }
    {
        SCOPED_TRACE("the meta's name is taken by a folder");
        f.put("ship.xml", "earlier structure file");
        fs::create_directory(f / "ship.meta");
        fixtures::writeFile(f / "ship.meta" / "inside", "x");
        auto r = m.savefile((f / "ship.meta").string());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("meta file"), std::string::npos) << r.message;
        EXPECT_EQ(f.get("ship.xml"), "earlier structure file");
    }
    {
        SCOPED_TRACE("the folder does not exist");
        // A missing folder fails the save with a message saying the file could not be created.
        auto r = m.savefile((f / "none" / "gun.meta").string());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("could not be created"), std::string::npos) << r.message;
    }
    // No file whose name holds '~' is left behind after any of the failures.
    for (const auto& e : fs::directory_iterator(f.dir.path()))
        EXPECT_EQ(e.path().string().find('~'), std::string::npos) << e.path();
}

TEST_F(Save, AModelWhoseCountsLeftItsElementsIsNotSaved) {
    auto m = typeMod2FileStructure();
    // The count claims two geometries while the model holds none, so savefile refuses and the
    // earlier file stays.
    m.header.geometries.chunkCount = 2; // no geometries to write
    f.put("gun.meta", "earlier");
    auto r = m.savefile((f / "gun.meta").string());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(f.get("gun.meta"), "earlier");
}

namespace {

// Makes the named file steps fail while it lives.
struct StepFaults {
    // The hook stays installed until destruction, so scoping the object limits the faults to one
    // save.
    explicit StepFaults(std::function<bool(platform::FileStep, const fs::path&)> hook) {
        platform::setFileStepFaultHook(std::move(hook));
    }
    ~StepFaults() { platform::setFileStepFaultHook(nullptr); }
};

} // namespace

// Where the file system has no hard links, the earlier structure file is
// moved aside, and put back when the meta cannot follow the new one in.
TEST_F(Save, WithoutHardLinksAFailedMetaRenameLeavesTheEarlierPair) {
    auto b = blank();
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("in.meta", b.bytes).string()).ok);
    f.put("gun.meta", "earlier meta");
    f.put("gun.xml", "earlier structure file");
    const fs::path metaPath = fs::absolute(f / "gun.meta");
    {
        StepFaults faults([&](platform::FileStep step, const fs::path& p) {
            // Failing every Link forces the move-aside path; failing only the Rename onto the meta
            // then makes the earlier structure file go back.
            return step == platform::FileStep::Link || (step == platform::FileStep::Rename && p == metaPath);
        });
        auto r = m.savefile(metaPath.string());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("meta file"), std::string::npos) << r.message;
    }
    EXPECT_EQ(f.get("gun.meta"), "earlier meta");
    EXPECT_EQ(f.get("gun.xml"), "earlier structure file");
    for (const auto& e : fs::directory_iterator(f.dir.path()))
        EXPECT_EQ(e.path().string().find('~'), std::string::npos) << e.path();
    // With the steps working again the same save goes through.
    ASSERT_TRUE(m.savefile(metaPath.string()).ok);
    EXPECT_EQ(f.get("gun.meta"), b.bytes);
    EXPECT_EQ(f.get("gun.xml"), head("Blood Gulch", "models\\gun") + kEnd);
}

// Files of the user's that happen to carry names like the save's own
// temporary ones are never touched, whether the save succeeds or fails.
TEST_F(Save, FilesNamedLikeTheTemporaryOnesSurvive) {
    auto b = blank();
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("in.meta", b.bytes).string()).ok);
    // These user files carry names like the save's temporary files, yet must survive.
    const char* names[] = {"gun.meta.tmp~", "gun.xml.tmp~", "gun.xml.old~"};
    for (const char* n : names)
        f.put(n, std::string("the user's ") + n);
    ASSERT_TRUE(m.savefile((f / "gun.meta").string()).ok);
    ASSERT_TRUE(m.savefile((f / "gun.meta").string()).ok); // a second time, with an earlier pair to keep
    {
        // With every rename failing, this third save fails.
        StepFaults faults([](platform::FileStep step, const fs::path&) { return step == platform::FileStep::Rename; });
        EXPECT_FALSE(m.savefile((f / "gun.meta").string()).ok);
    }
    for (const char* n : names)
        EXPECT_EQ(f.get(n), std::string("the user's ") + n);
    // The meta from the second successful save is still in place.
    EXPECT_EQ(f.get("gun.meta"), b.bytes);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.dir.path()))
        ++files;
    // Counted from the directory, so any leftover temporary file would raise the total.
    EXPECT_EQ(files, 6); // in.meta, the pair and the user's three
}

// The saved meta is scanned in pieces; a count, a pointer and an identifier
// on either side of each piece boundary are found as if read in one go.
TEST_F(Save, WordsAtPieceBoundariesOfALargeMeta) {
    fixtures::Mod2Spec spec;
    spec.zeroFill = true;
    spec.address = kAddress;
    // 8200 parts push the meta past 1 MiB, checked next.
    spec.geometries = {{std::vector<fixtures::Mod2Part>(8200)}};
    auto b = fixtures::buildMod2(spec);
    ASSERT_GT(b.bytes.size(), size_t(1) << 20);
    const uint32_t ident = 0xE1740010u;
    Globals::realIdentDict[int32_t(ident)] = tagOf(int32_t(ident), "vnesrdhs" + std::string(4, '\xFF'), "shaders\\a");
    auto hex = [](uint32_t v) {
        char s[9];
        std::snprintf(s, sizeof s, "%X", v);
        return std::string(s);
    };
    std::string expected = head("Blood Gulch", "models\\gun");
    expected += reflexive("D4", hex(b.layout.geometries), "1");
    expected += reflexive(hex(b.layout.geometries + 40), hex(b.layout.parts), "8200");
    // Every multiple of 64 KiB up to 1 MiB, so the boundary is among them
    // whatever the piece size.
    for (uint32_t at = 1u << 16; at <= 1u << 20; at += 1u << 16) {
        // Counts 11 to 26, one per boundary, so each reflexive can be told apart.
        const uint32_t count = 10 + at / (1u << 16);
        b.setWord(at - 4, count);
        // Points at its own offset, so Location and Translation are equal.
        b.setWord(at, kAddress + at);
        b.setWord(at + 4, ident);
        // The word before this pointer is the identifier, so this reflexive's count is the
        // identifier read as a signed integer.
        b.setWord(at + 8, kAddress + 8);
        expected += reflexive(hex(at), hex(at), std::to_string(count));
        expected += dependency(hex(at + 4), "vnesrdhsFFFF", "shaders\\a");
        expected += reflexive(hex(at + 8), "8", std::to_string(int32_t(ident)));
    }
    expected += kEnd;
    EXPECT_EQ(structureOf(b.bytes), expected);
}
