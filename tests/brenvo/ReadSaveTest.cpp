/*
 * Checks that typeMod2FileStructure reads a model meta made by fixtures::buildMod2 and writes it
 * back byte for byte, that each field read lands where the builder put it, and that names and
 * classes held too long are cut on save. It also covers readFile's refusal of counts the file
 * cannot hold, shader names taken from the map read last, the marker records' own writers, and the
 * file modes savefile keeps. Most tests clear the globals first, so no magic or map table left by
 * another test reaches the read.
 */
#include "ModelFixture.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/Streams.h"

#include <gtest/gtest.h>

using namespace brenvo;

namespace {

struct RoundTrip {
    const char* what;
    fixtures::Mod2Spec spec;
};

// Lambdas that capture nothing convert to this function pointer, and each one edits a default
// spec.
fixtures::Mod2Spec with(void (*edit)(fixtures::Mod2Spec&)) {
    fixtures::Mod2Spec s;
    edit(s);
    return s;
}

} // namespace

TEST(ReadSave, EveryModelIsWrittenBackByteForByte) {
    const RoundTrip cases[] = {
        {"all counts 0", with([](fixtures::Mod2Spec& s) { s.zeroFill = false; })},
        {"markers with instances, one without",
         with([](fixtures::Mod2Spec& s) { s.markers = {{"a", 1, 3}, {"b", 2, 0}, {"c", 3, 2}}; })},
        {"permutation with markers but no marker records",
         with([](fixtures::Mod2Spec& s) { s.regions = {{"r", {{"p", 4, 0x40440123u}, {"q"}}}}; })},
        {"trailer word after the shaders",
         with([](fixtures::Mod2Spec& s) {
             s.shaders = {{"vnes", 7}};
             // The builder adds a word after the shaders, and the save does not write it back.
             s.trailer = true;
         })},
        {"every block", fullModel()},
        {"names holding NULs and bytes above 127",
         with([](fixtures::Mod2Spec& s) {
             // Names holding NUL and 0xFF bytes must come back as raw bytes, not cut at the first
             // NUL.
             s.markers = {{std::string("m\0x\xFF", 4), 0, 0}};
             s.nodes = {std::string(32, '\xEE')};
             s.shaders = {{std::string("\0\0ab", 4), 0}};
         })},
        {"nonzero third words of every reflexive",
         with([](fixtures::Mod2Spec& s) {
             // Starts from fullModel, so every reflexive has a third word to carry the value.
             s = fullModel();
             s.reflexiveThird = 0x01020300u;
         })},
        {"shaders with name pointers and words after them",
         with([](fixtures::Mod2Spec& s) {
             // Each shader's two extra values must come back unchanged, among them one near the
             // top of the signed range.
             s.shaders = {{"vnes", 7, 0x00001234u, 0x0000ABCDu}, {"osos", 8, 0x3FFFFFFFu, 1}};
             s.geometries = {{{{1, 2, 3, 4, 5}}}};
             s.reflexiveThird = 5;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshGlobals();
        Folder f;
        auto built = fixtures::buildMod2(c.spec);
        typeMod2FileStructure m;
        // Each case writes its own in.meta into a new folder, so no case reads another's files.
        ASSERT_TRUE(m.readFile(f.put("in.meta", built.bytes).string()).ok);
        ASSERT_TRUE(m.savefile((f / "out.meta").string()).ok);
        if (c.spec.reflexiveThird) {
            // The builder really put them there: the header's shaders reflexive is the fifth.
            EXPECT_EQ(built.word(172 + 4 * 12 + 8), c.spec.reflexiveThird + 4);
        }
        // The save ends at layout.end, so a trailer word beyond that point is not written.
        std::string expected = built.bytes.substr(0, built.layout.end);
        EXPECT_EQ(f.get("out.meta"), expected);
        if (!c.spec.trailer) {
            // Without a trailer, the layout ends where the file ends.
            EXPECT_EQ(expected, built.bytes);
        }
    }
}

TEST(ReadSave, AllCountsZeroIsTheHeaderAlone) {
    freshGlobals();
    Folder f;
    auto built = fixtures::buildMod2({});
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("in.meta", built.bytes).string()).ok);
    EXPECT_TRUE(m.Markers.empty() && m.Bones.empty() && m.Regions.empty() && m.Geometries.empty() && m.Shaders.empty());
    ASSERT_TRUE(m.savefile((f / "out.meta").string()).ok);
    // 232 bytes is the size of a model header, with no records after it.
    EXPECT_EQ(f.get("out.meta").size(), 232u);
}

TEST(ReadSave, FieldsLandWhereTheRecordsPutThem) {
    freshGlobals();
    // Placing the meta at 0x40000000 + 0x440000 lets the instance pointer be checked against
    // 0x40440000 plus the instances' offset.
    placeMeta(0x40000000, 0x440000);
    Folder f;
    auto spec = fullModel();
    // The second permutation gets a markers count of 2 with no marker records behind it.
    spec.regions[0].permutations[1].markersCount = 2;
    auto built = fixtures::buildMod2(spec);
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("in.meta", built.bytes).string()).ok);

    ASSERT_EQ(m.Markers.size(), 3u);
    EXPECT_EQ(m.Markers[0].markername, "muzzle");
    EXPECT_EQ(m.Markers[0].Marker.name.size(), 32u);
    EXPECT_EQ(m.Markers[0].magicidentifier, 1.5f);
    EXPECT_EQ(m.Markers[0].instances_count, 2);
    EXPECT_EQ(uint32_t(m.Markers[0].instances_offset), 0x40440000u + built.layout.instances);
    EXPECT_EQ(m.Markers[1].markerInstances.size(), 0u);
    EXPECT_EQ(m.Markers[2].markerInstances.size(), 1u);
    // The third marker's instance follows the first marker's two directly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Markers[2].markerInstances[0].junk.data()), 32),
              built.bytes.substr(built.layout.instances + 64, 32));

    ASSERT_EQ(m.Bones.size(), 3u);
    EXPECT_EQ(m.Bones[2].Node.name.substr(0, 6), "barrel");
    ASSERT_EQ(m.Regions.size(), 2u);
    EXPECT_EQ(m.Regions[0].Permutations.size(), 2u);
    EXPECT_EQ(m.Regions[0].Permutations[1].Markers.chunkCount, 2);
    EXPECT_EQ(m.Regions[1].Permutations[0].name.substr(0, 7), "default");

    ASSERT_EQ(m.Geometries.size(), 2u);
    const auto& p = m.Geometries[0].Parts[1];
    // fullModel's second part is {60, 60, 60, 20, 816}, read back as index count, index offset,
    // the second raw pointer word, vertex count and vertex offset.
    EXPECT_EQ(p.getIndexCount(), 60);
    EXPECT_EQ(p.getIndexOffset(), 60);
    EXPECT_EQ(p.IndicesPointer.RawPointer[1], 60);
    EXPECT_EQ(p.getVertCount(), 20);
    EXPECT_EQ(p.getVertOffset(), 816);

    // The header's reflexives note where their zero word lies and the pointer less the magic.
    EXPECT_EQ(m.header.Markers.location, 172 + 8);
    // The shaders reflexive starts at 220, so its zero word is at 228.
    EXPECT_EQ(m.header.shaders.location, 220 + 8);
    // translation is the pointer less the magic: the 0x440000 offset plus the geometries' place in
    // the meta.
    EXPECT_EQ(uint32_t(m.header.geometries.translation), 0x440000u + built.layout.geometries);

    ASSERT_EQ(m.Shaders.size(), 2u);
    EXPECT_EQ(m.Shaders[1].getClass(), "osos");
    EXPECT_EQ(uint32_t(m.Shaders[1].Shader.tagID), 0xE1760004u);
}

// A name or class held longer than its field is saved cut to the field, so
// every later record stays where it was.
TEST(ReadSave, NamesAndClassesHeldTooLongAreSavedCutToTheirFields) {
    freshGlobals();
    Folder f;
    auto spec = fullModel();
    const auto built = fixtures::buildMod2(spec);
    const auto& l = built.layout;
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("in.meta", built.bytes).string()).ok);
    const std::string longName = "a marker name of forty characters long!!";
    ASSERT_EQ(longName.size(), 40u);
    // Marker 1's record starts 64 bytes into the markers block, and only its first 32 bytes hold
    // the name.
    m.Markers[1].Marker.name = longName;
    // One byte longer than the 32-byte node name.
    m.Bones[0].Node.name = std::string(33, 'n');
    // A short name is padded with NULs to the full 32 bytes, which replaces whatever the builder
    // wrote after it.
    m.Regions[0].Regions.name = "r";
    m.Shaders[0].setClass("LongerClass");
    // The class is held whole in memory and cut to four bytes only when saved.
    ASSERT_EQ(m.Shaders[0].getClass(), "LongerClass"); // held whole
    ASSERT_TRUE(m.savefile((f / "out.meta").string()).ok);
    const std::string out = f.get("out.meta");
    std::string expected = built.bytes;
    expected.replace(l.markers + 64, 32, longName.substr(0, 32));
    expected.replace(l.nodes, 32, std::string(32, 'n'));
    expected.replace(l.regions, 32, std::string("r") + std::string(31, '\0'));
    expected.replace(l.shaders, 4, "Long");
    EXPECT_EQ(out, expected);
}

// The marker records write where they are told and say where the next begins.
TEST(ReadSave, MarkerRecordsWriteAtTheirPosition) {
    Folder f;
    auto s = fixtures::createStream(f / "r.bin");
    ASSERT_TRUE(s);
    typeMarkers marker;
    marker.name = "muzzle";
    marker.magicIdent = 1.0f;
    marker.instances.chunkCount = 2;
    marker.instances.offset = 0x40440123;
    typeMarkerInstances inst;
    inst.junk.fill(0xAB);
    // writeStruct returns the next position: a marker record takes 64 bytes (100 to 164) and an
    // instance 32 (20 to 52).
    EXPECT_EQ(marker.writeStruct(s.get(), 100), 164);
    EXPECT_EQ(inst.writeStruct(s.get(), 20), 52);
    ASSERT_TRUE(s->close());
    const std::string b = f.get("r.bin");
    ASSERT_EQ(b.size(), 164u);
    // The bytes before the first write read as zeros.
    EXPECT_EQ(b.substr(0, 20), std::string(20, '\0'));
    EXPECT_EQ(b.substr(20, 32), std::string(32, '\xAB'));
    EXPECT_EQ(b.substr(100, 6), "muzzle");
    // 32 bytes into the marker record comes magicIdent, 1.0f as a little-endian float.
    EXPECT_EQ(b.substr(132, 4), std::string("\0\0\x80\x3F", 4));
    // 52 bytes into the record come the instances count 2 and then the pointer 0x40440123, both
    // little-endian.
    EXPECT_EQ(b.substr(152, 8), std::string("\2\0\0\0\x23\x01\x44\x40", 8));
}

TEST(ReadSave, SetClassPadsWithNuls) {
    brenvo::Shaders s;
    const std::pair<const char*, std::string> cases[] = {
        {"ab", std::string("ab\0\0", 4)}, {"", std::string(4, '\0')}, {"NewS", "NewS"}, {"toolong", "toolong"}};
    for (const auto& [in, held] : cases) {
        s.setClass(in);
        EXPECT_EQ(s.getClass(), held) << in;
    }
}

// Counts come from the file: one that is negative, or needs more bytes than
// follow, is refused with a message before anything is made for it.
TEST(ReadSave, CountsTheFileCannotHoldAreRefused) {
    struct Bad {
        const char* what;
        size_t at;     // word to change, or SIZE_MAX to cut the file
        uint32_t value;
        const char* says;
    };
    auto spec = fullModel();
    auto built = fixtures::buildMod2(spec);
    const auto& l = built.layout;
    // The header counts sit at 172, 184, 208 and 220, each the first word of its reflexive; inside
    // the blocks, a geometry's parts count is 36 bytes into its record, and the second record
    // starts 48 bytes after the first.
    const Bad cases[] = {
        {"markers count negative", 172, 0xFFFFFFFFu, "the markers count is -1"},
        {"nodes count huge", 184, 0x7FFFFFFFu, "2147483647 nodes need"},
        {"geometries count beyond the file", 208, 1000, "1000 geometries need"},
        {"shaders count one too many", 220, 3, "3 shaders need 96 bytes"},
        {"instances count negative", l.markers + 64 + 52, 0x80000000u, "instances count of marker 1 is -2147483648"},
        {"instances beyond the file", l.markers + 52, 0x10000000u, "marker instances need"},
        {"permutations beyond the file", l.regions + 64, 0x01000000u, "permutations need"},
        {"parts count negative", l.geometries + 48 + 36, 0xFFFFFFF0u, "parts count of geometry 1 is -16"},
        {"parts beyond the file", l.geometries + 36, 0x00FFFFFFu, "parts need"},
        {"file cut inside the shaders", SIZE_MAX, l.end - 1, "2 shaders need 64 bytes"},
        {"file shorter than a header", SIZE_MAX, 200, "fewer than the 232 of a model header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshGlobals();
        Folder f;
        auto bad = built;
        // When at is SIZE_MAX, value is the new length of the file rather than a word to write.
        if (c.at == SIZE_MAX)
            bad.bytes.resize(c.value);
        else
            bad.setWord(c.at, c.value);
        typeMod2FileStructure m;
        // The model already holds one shader before the read, so it can be seen that a refused
        // read leaves the model untouched.
        m.AddShader(); // something to keep
        auto r = m.readFile(f.put("bad.meta", bad.bytes).string());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_EQ(m.Shaders.size(), 1u);
        EXPECT_EQ(m.header.shaders.chunkCount, 1);
    }
}

TEST(ReadSave, AMissingMetaIsReported) {
    Folder f;
    typeMod2FileStructure m;
    auto r = m.readFile((f / "none.meta").string());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("could not be opened"), std::string::npos);
}

TEST(ReadSave, ShaderNamesComeFromTheMapReadLast) {
    // A map whose shader tags the model names, one of them shadowed by a later
    // entry of the same name.
    fixtures::MapSpec map;
    map.bsp.assign(64, 0);
    auto tag = [&](const char* cls, const char* parent, const char* name) {
        fixtures::TagSpec t;
        t.cls = cls;
        t.parent = parent;
        t.name = name;
        t.meta.assign(16, 0);
        map.tags.push_back(t);
    };
    tag("senv", "shdr", "shaders\\metal");
    tag("soso", "shdr", "shaders\\glass");
    // Same name as the soso tag, but later in the index.
    tag("bitm", "", "shaders\\glass"); // takes the name in the name-keyed table
    auto built = fixtures::build(map);
    Folder f;
    built.writeTo(f / "m.map");
    freshGlobals();
    Globals::readInMap(platform::FolderItem(f / "m.map"));

    fixtures::Mod2Spec spec;
    // The third identifier matches no tag in the map.
    spec.shaders = {{"vnes", built.tags[0].ident}, {"osos", built.tags[1].ident}, {"vnes", 0x12345678}};
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("s.meta", fixtures::buildMod2(spec).bytes).string()).ok);
    EXPECT_EQ(m.Shaders[0].Shader.myName, "shaders\\metal");
    // The soso shader's name comes back empty, the name being held by the later bitm entry.
    EXPECT_EQ(m.Shaders[1].Shader.myName, "");
    EXPECT_EQ(m.Shaders[2].Shader.myName, "");

    // Before any map: no names at all.
    freshGlobals();
    // freshGlobals has emptied the tables, so even an identifier the map had gives no name.
    typeMod2FileStructure none;
    ASSERT_TRUE(none.readFile((f / "s.meta").string()).ok);
    EXPECT_EQ(none.Shaders[0].Shader.myName, "");
}

TEST(ReadSave, SavingOverAMetaAndItsStructureFileKeepsTheModeOfEach) {
    freshGlobals();
    Folder f;
    auto built = fixtures::buildMod2({});
    typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("in.meta", built.bytes).string()).ok);
    ASSERT_TRUE(m.savefile((f / "out.meta").string()).ok);
    // 02750 includes the setgid bit, which must be kept as well.
    for (const unsigned mode : {0600u, 0640u, 0604u, 0755u, 02750u}) {
        SCOPED_TRACE(mode);
        // The meta and the structure file written beside it are both given the mode before the
        // next save.
        for (const char* name : {"out.meta", "out.xml"})
            std::filesystem::permissions(f / name, std::filesystem::perms(mode));
        ASSERT_TRUE(m.savefile((f / "out.meta").string()).ok);
        for (const char* name : {"out.meta", "out.xml"})
            EXPECT_EQ(std::filesystem::status(f / name).permissions(), std::filesystem::perms(mode)) << name;
    }
}
