/*
 * Checks how a model meta read with typeMod2FileStructure is edited by adding and removing
 * geometries and shaders, then saved. Each Edit test runs in a temporary folder that is made
 * current and set as the default folder, with the globals cleared and the meta placed at kAddress,
 * so the pointers the builder writes agree with those the model works out. Saved bytes are checked
 * either by fixtures::parseMod2, which reads the layout without the model's classes, or against
 * bytes the builder makes. Adding a geometry goes through a scratch file named
 * temp.temp.temp.temp.temp in that folder, and several tests look at it.
 */
#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

using namespace brenvo;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kMagic = 0x40000000;
constexpr int32_t kOffset = 0x440000;
// 0x40000000 + 0x440000 gives 0x40440000, the address every built meta in these tests is placed
// at.
constexpr uint32_t kAddress = uint32_t(kMagic) + uint32_t(kOffset);

// Runs in a folder of its own: the scratch file lies in the default folder.
struct Edit : ::testing::Test {
    // The temporary folder is made when the fixture is built, before SetUp runs, and is kept for
    // the whole test.
    Folder f;
    // Taken when the fixture is built, before SetUp changes folder, so that TearDown can go back
    // to it.
    fs::path before = fs::current_path();
    void SetUp() override {
        fs::current_path(f.dir.path());
        setDefaultFolder(platform::FolderItem(f.dir.path()));
        // The globals are cleared first, so placeMeta's two values are the only ones set.
        freshGlobals();
        placeMeta(kMagic, kOffset);
    }
    void TearDown() override {
        // An empty FolderItem clears the default folder, so no default folder outlives this test.
        setDefaultFolder(platform::FolderItem());
        fs::current_path(before);
    }

    // The spec is taken by value, so its address can be set to kAddress without touching the
    // caller's copy.
    typeMod2FileStructure load(fixtures::Mod2Spec spec) {
        spec.address = kAddress;
        typeMod2FileStructure m;
        EXPECT_TRUE(m.readFile(f.put("in.meta", fixtures::buildMod2(spec).bytes).string()).ok);
        return m;
    }
    // Returns the saved file's bytes, so a test can parse them or compare them directly.
    std::string save(typeMod2FileStructure& m, const std::string& name = "out.meta") {
        auto r = m.savefile((f / name).string());
        EXPECT_TRUE(r.ok) << r.message;
        return f.get(name);
    }
};

// Runs a sequence such as "G g1 S s0": G adds a geometry, gN removes
// geometry N, S adds a shader, sN removes shader N.
void run(typeMod2FileStructure& m, const std::string& ops) {
    std::istringstream in(ops);
    std::string op;
    while (in >> op) {
        // A letter alone, as G or S, gives 0; for "g12" the number is 12.
        int32_t n = op.size() > 1 ? std::stoi(op.substr(1)) : 0;
        // Any other leading letter is passed over and has no effect.
        switch (op[0]) {
        case 'G': ASSERT_TRUE(m.AddGeometry().ok); break;
        case 'g': m.removeGeometry(n); break;
        case 'S': m.AddShader(); break;
        case 's': m.RemoveShader(n); break;
        }
    }
}

fixtures::Mod2Spec noShaders() {
    // In every other respect it stays fullModel, so its two geometries still give AddGeometry
    // something to copy.
    auto s = fullModel();
    s.shaders.clear();
    return s;
}

fixtures::Mod2Spec oneGeometry(int parts) {
    fixtures::Mod2Spec s;
    s.nodes = {"frame"};
    // Every part uses the same record, so the count alone decides how large the parts block is.
    s.geometries = {{std::vector<fixtures::Mod2Part>(size_t(parts), fixtures::Mod2Part{3, 0, 0, 3, 0})}};
    s.shaders = {{"vnes", 1}};
    return s;
}

} // namespace

// After any sequence of edits, a parse of the saved bytes that knows nothing
// of the model's classes finds every non-empty reflexive on its own records.
TEST_F(Edit, EverySequenceLeavesEachPointerOnItsBlock) {
    struct Case {
        const char* what;
        fixtures::Mod2Spec spec;
        const char* ops;
        int32_t geometries, shaders;
    };
    // For example, "shaders in and out" starts from fullModel's 2 shaders: S gives 3, S gives 4,
    // s0 gives 3, S gives 4 and s3 gives 3, the count expected.
    const Case cases[] = {
        {"add a geometry", fullModel(), "G", 3, 2},
        {"add three geometries", fullModel(), "G G G", 5, 2},
        {"remove the first geometry", fullModel(), "g0", 1, 2},
        {"remove the last geometry", fullModel(), "g1", 1, 2},
        {"add then remove a middle one", fullModel(), "G G g1", 3, 2},
        {"remove down to one, then add", fullModel(), "g0 G G", 3, 2},
        {"shaders in and out", fullModel(), "S S s0 S s3", 2, 3},
        {"a first shader on a model without", noShaders(), "S", 2, 1},
        {"a first shader after geometry edits", noShaders(), "G g0 S S", 2, 2},
        {"all shaders removed, then one added", fullModel(), "s0 s0 S", 2, 1},
        {"everything mixed", fullModel(), "G S g2 G s1 G g0 S", 3, 3},
        {"a geometry of many parts", oneGeometry(7), "G G g0 S", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.ops);
        auto m = load(c.spec);
        run(m, c.ops);
        auto parsed = fixtures::parseMod2(save(m));
        ASSERT_TRUE(parsed.ok);
        // The header's fourth reflexive belongs to the geometries and its fifth to the shaders.
        EXPECT_EQ(parsed.reflexives[3].count, c.geometries);
        EXPECT_EQ(parsed.reflexives[4].count, c.shaders);
        for (const auto& r : parsed.reflexives)
            if (r.count > 0) {
                // A non-empty reflexive's pointer must be the meta's address plus the offset at
                // which its records start in the saved bytes.
                EXPECT_EQ(r.pointer, kAddress + r.target) << r.what;
            }
    }
}

TEST_F(Edit, AddGeometryCopiesGeometryZeroAndMovesThePointers) {
    // Geometry 0 with three parts, a second geometry with one.
    fixtures::Mod2Spec spec;
    spec.markers = {{"m", 0, 1}};
    spec.geometries = {{{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}}}, {{{16, 17, 18, 19, 20}}}};
    spec.shaders = {{"vnes", 9}};
    auto m = load(spec);
    const auto partsBefore = std::vector<int32_t>{m.Geometries[0].Geometries.parts.offset,
                                                  m.Geometries[1].Geometries.parts.offset};
    const int32_t shadersBefore = m.header.shaders.offset;
    ASSERT_TRUE(m.AddGeometry().ok);
    EXPECT_EQ(m.header.geometries.chunkCount, 3);
    // 444 is one new 48-byte geometry record plus the copy's three 132-byte parts (48 + 396), and
    // the shaders lie behind both.
    EXPECT_EQ(m.header.shaders.offset - shadersBefore, 444);
    // Both geometries' parts lie after the geometry records, so each moves by the one 48-byte
    // record inserted.
    EXPECT_EQ(m.Geometries[0].Geometries.parts.offset - partsBefore[0], 48);
    EXPECT_EQ(m.Geometries[1].Geometries.parts.offset - partsBefore[1], 48);

    const std::string out = save(m);
    const auto in = fixtures::buildMod2([&] {
        auto s = spec;
        s.address = kAddress;
        return s;
    }());
    auto parsed = fixtures::parseMod2(out);
    ASSERT_TRUE(parsed.ok);
    const auto& l = parsed.layout;
    // Three geometry records, then the parts of geometries 0, 1 and the copy's, last.
    EXPECT_EQ(l.shaders - l.parts, 7u * 132);
    // Geometry 0's three parts and geometry 1's one part come first, so the copy's parts start 4 *
    // 132 bytes in.
    EXPECT_EQ(out.substr(l.parts + 4 * 132, 3 * 132), in.bytes.substr(in.layout.parts, 3 * 132));
    // The copy's record holds geometry 0's raw bytes and count; only its pointer differs.
    EXPECT_EQ(out.substr(l.geometries + 96, 40), in.bytes.substr(in.layout.geometries, 40));
    fixtures::BuiltMod2 saved;
    saved.bytes = out;
    // The word 40 bytes into the copy's 48-byte record is its parts pointer, and it must name the
    // copy's own parts.
    EXPECT_EQ(saved.word(l.geometries + 96 + 40), kAddress + l.parts + 4 * 132);
    // The scratch file stays behind with geometry 0's parts in it.
    EXPECT_EQ(f.get("temp.temp.temp.temp.temp"), in.bytes.substr(in.layout.parts, 3 * 132));
}

TEST_F(Edit, RemoveGeometryMovesWhatLiesBehindIt) {
    fixtures::Mod2Spec two;
    two.geometries = {{{{1, 0, 0, 1, 0}}}, {{{2, 0, 0, 2, 0}}}};
    two.shaders = {{"vnes", 1}};
    {
        auto m = load(two);
        const int32_t second = m.Geometries[1].Geometries.parts.offset, shaders = m.header.shaders.offset;
        m.removeGeometry(0);
        ASSERT_EQ(m.Geometries.size(), 1u);
        // Removing geometry 0 drops its 48-byte record and its one 132-byte part, both of which
        // lie before the other geometry's parts: 48 + 132 = 180.
        EXPECT_EQ(m.Geometries[0].Geometries.parts.offset - second, -180);
        EXPECT_EQ(m.header.shaders.offset - shaders, -180);
    }
    {
        auto spec = fullModel(); // geometries of 2 and 1 parts
        auto m = load(spec);
        const int32_t first = m.Geometries[0].Geometries.parts.offset, shaders = m.header.shaders.offset;
        m.removeGeometry(1);
        // Only the removed geometry's record lies before geometry 0's parts, so they move by 48;
        // the shaders also lose its single 132-byte part.
        EXPECT_EQ(m.Geometries[0].Geometries.parts.offset - first, -48);
        EXPECT_EQ(m.header.shaders.offset - shaders, -(48 + 132));
    }
}

TEST_F(Edit, AddingAndRemovingTheSameGeometryGivesTheMetaBack) {
    auto spec = fullModel();
    spec.address = kAddress;
    const std::string original = fixtures::buildMod2(spec).bytes;
    auto m = load(spec);
    ASSERT_TRUE(m.AddGeometry().ok);
    // The copy was appended as index 2, so removing it must give back every byte the builder
    // wrote.
    m.removeGeometry(2);
    EXPECT_EQ(save(m), original);
}

TEST_F(Edit, ShadersComeAndGoWithoutMovingThePointer) {
    auto m = load(fullModel());
    m.AddShader();
    // Taken after the first add: by then the shader block exists, and a further add must grow only
    // the count.
    const int32_t pointer = m.header.shaders.offset;
    m.AddShader(); // now 4
    ASSERT_EQ(m.Shaders.size(), 4u);
    EXPECT_EQ(m.header.shaders.chunkCount, 4);
    EXPECT_EQ(m.header.shaders.offset, pointer);
    const auto& last = m.Shaders.back().Shader;
    EXPECT_EQ(last.myClass, "NewS");
    EXPECT_EQ(last.tagID, 0);
    EXPECT_EQ(last.stringoffset, 0);
    EXPECT_EQ(last.myName, "");

    auto one = load(oneGeometry(1));
    const int32_t onePointer = one.header.shaders.offset;
    one.RemoveShader(0);
    EXPECT_TRUE(one.Shaders.empty());
    EXPECT_EQ(one.header.shaders.chunkCount, 0);
    EXPECT_EQ(one.header.shaders.offset, onePointer);
    // Removing from an empty list leaves the count at 0, not below it.
    one.RemoveShader(0); // nothing left to remove
    EXPECT_EQ(one.header.shaders.chunkCount, 0);
}

TEST_F(Edit, AFirstShaderPointsAtTheShaderBlock) {
    auto m = load(noShaders());
    ASSERT_EQ(m.header.shaders.offset, 0); // an empty reflexive's pointer
    m.AddShader();
    // The new block lies where the builder ended the meta.
    auto spec = noShaders();
    spec.address = kAddress;
    // With no block to extend, the new shaders go at the meta's end, so the pointer is kAddress
    // plus the builder's end offset.
    EXPECT_EQ(uint32_t(m.header.shaders.offset), kAddress + fixtures::buildMod2(spec).layout.end);
}

TEST_F(Edit, AGeometryCannotBeAddedToAModelWithoutOne) {
    fixtures::Mod2Spec spec;
    spec.shaders = {{"vnes", 1}};
    auto m = load(spec);
    const int32_t shaders = m.header.shaders.offset;
    // AddGeometry copies geometry 0, so a model with no geometry must be refused with every count
    // and pointer left as read.
    auto r = m.AddGeometry();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("no geometry"), std::string::npos) << r.message;
    EXPECT_EQ(m.header.geometries.chunkCount, 0);
    EXPECT_TRUE(m.Geometries.empty());
    EXPECT_EQ(m.header.shaders.offset, shaders);
    // The model still saves as it was read.
    EXPECT_EQ(fixtures::parseMod2(save(m)).ok, true);
}

TEST_F(Edit, APlantedLinkAtTheScratchNameIsNeverFollowed) {
    const std::string precious = "not to be overwritten";
    fixtures::writeFile(f / "precious", precious);
    // Before AddGeometry runs, the scratch name is a link to another file.
    fs::create_symlink(f / "precious", f / "temp.temp.temp.temp.temp");
    auto m = load(fullModel());
    ASSERT_TRUE(m.AddGeometry().ok);
    EXPECT_EQ(f.get("precious"), precious);
    // The link is replaced by a regular file, and the file it pointed to keeps its bytes.
    EXPECT_FALSE(fs::is_symlink(f / "temp.temp.temp.temp.temp"));
    EXPECT_TRUE(fs::is_regular_file(f / "temp.temp.temp.temp.temp"));
}

TEST_F(Edit, AScratchFileThatCannotBeMadeIsReported) {
    // A folder with something in it stands at the scratch name.
    fs::create_directory(f / "temp.temp.temp.temp.temp");
    // A file inside the directory stops it from being removed, so the scratch file cannot be made
    // in its place.
    fixtures::writeFile(f / "temp.temp.temp.temp.temp" / "x", "x");
    auto m = load(fullModel());
    auto r = m.AddGeometry();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("temp.temp.temp.temp.temp could not be created"), std::string::npos) << r.message;
    // After the failed add the two loaded geometries and their count stay as they were.
    EXPECT_EQ(m.Geometries.size(), 2u);
    EXPECT_EQ(m.header.geometries.chunkCount, 2);
}
