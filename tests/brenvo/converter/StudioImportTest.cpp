// The "3ds" and "ms3d" imports: the chunk walk, the files written, the one
// beep, the face log, and the files whose counts or indices name too much.
#include "ConverterFixture.h"

#include "brenvo/converter/StudioImport.h"
#include "platform/core/BinaryStream.h"

using namespace brenvo;
using fixtures::StudioObject;

namespace {

StudioObject triangle(float shift, std::vector<std::array<float, 2>> uvs = {{0, 0}, {1, 0}, {0.25f, -0.5f}}) {
    StudioObject o;
    o.vertices = {{shift, 0, 0}, {shift + 1, 0, 0}, {shift, 1, 0}};
    o.faces = {{0, 1, 2}};
    o.uvs = std::move(uvs);
    return o;
}

// Overwrites two bytes, low byte first, inside a file already built; the string must already reach
// at + 1.
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

// Same as put16 for four bytes, lowest first.
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

// Even a clean 3ds import beeps once. The save dialog offers the input name with ".vertices"
// added.
TEST_F(ConverterTest, TwoStudioObjectsShareOneStrip) {
    put("two.3ds", fixtures::build3ds({triangle(0), triangle(5, {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.25f}})}));
    answer("two.3ds");
    import3ds();
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(script.beeps(), 1);
    EXPECT_EQ(script.requests()[0].fileTypes, std::vector<std::string>{"3ds"});
    EXPECT_EQ(script.requests()[1].defaultName, "two.3ds.vertices");
    const std::string ind = get("out.indices");
    // 8 values for 2 faces (5 * 2 - 2). The second object's indices are offset by its 3 vertices,
    // so its face becomes 5, 4, 3. 8 values make 16 bytes, already a multiple of 4.
    EXPECT_EQ(fixtures::strip16(ind), (std::vector<uint16_t>{2, 1, 0, 0, 3, 3, 4, 5}));
    EXPECT_EQ(ind.size(), 16u);
    const std::string verts = get("out.vertices");
    ASSERT_EQ(verts.size(), 6u * 68);
    // Vertex 3, the second object's first, sits at its shift of 5.
    EXPECT_EQ(record(verts, 3)[0], 5.0f);
    // Coordinates as stored, no inversion, negative ones kept; the second object's go to vertices 3 to 5.
    EXPECT_EQ(record(verts, 2)[12], 0.25f);
    EXPECT_EQ(record(verts, 2)[13], -0.5f);
    EXPECT_EQ(record(verts, 5)[13], 0.25f);
    EXPECT_EQ(rotatedAll(fixtures::decodeStrip(fixtures::strip16(ind))),
              rotatedAll({{2, 1, 0}, {5, 4, 3}}));
}

// A mesh without coordinates ends the walk there, so neither it nor the object after it is read
// and only the first object's 3 vertices are written. Every case beeps once, success or not.
TEST_F(ConverterTest, StudioWalkCases) {
    StudioObject noUV = triangle(3);
    noUV.withUVs = false;
    StudioObject reordered = triangle(7);
    reordered.uvsFirst = true;
    struct Case {
        const char* what;
        std::string file;
        size_t vertices; // records written; 0: nothing written
        const char* says; // message, "" for none
    };
    std::string oneFace = fixtures::build3ds({triangle(0)});
    std::string padded = oneFace;
    const Case cases[] = {
        {"the object is the last chunk of the file", fixtures::build3ds({triangle(0)}, false), 3, ""},
        {"lists in another order", fixtures::build3ds({reordered}), 3, ""},
        {"a mesh without coordinates ends the walk", fixtures::build3ds({triangle(0), noUV, triangle(9)}), 3, ""},
        {"no object at all", fixtures::build3ds({}), 0, "no faces"},
        {"another first chunk", "\x4E\x4D" + oneFace.substr(2), 0, "Invalid 3DS File!"},
        {"shorter than a header", std::string("\x4D\x4D\x06", 3), 0, "Invalid 3DS File!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        std::filesystem::remove(dir / "out.vertices");
        put("m.3ds", c.file);
        answer("m.3ds");
        import3ds();
        EXPECT_EQ(script.beeps(), 1);
        if (*c.says) {
            ASSERT_EQ(script.shown().size(), 1u);
            EXPECT_NE(script.shown()[0].find(c.says), std::string::npos) << script.shown()[0];
        } else {
            EXPECT_TRUE(script.shown().empty());
        }
        // Written records are counted as file size / 68; 0 when the file is absent.
        EXPECT_EQ(has("out.vertices") ? get("out.vertices").size() / 68 : 0u, c.vertices);
    }
}

// A chunk length below 6 cannot even cover its own header, and a negative one is cast from int32.
// Either ends the scan, with read3ds still reporting success and no faces.
TEST(StudioScan, EveryChunkLengthBelowSixOrNegativeEndsTheScan) {
    fixtures::TempDir dir;
    for (int64_t length : std::vector<int64_t>{0, 1, 2, 3, 4, 5, -1, -6, INT32_MIN}) {
        SCOPED_TRACE(length);
        // The version chunk, passed over on the way to the editor data, gets the length.
        std::string file = fixtures::build3ds({triangle(0)});
        // The first chunk's 6-byte header ends at offset 6, so the next chunk's length field
        // starts at 6 + 2.
        put32(file, 6 + 2, uint32_t(int32_t(length)));
        fixtures::writeFile(dir / "m.3ds", file);
        auto s = platform::BinaryStream::open(dir / "m.3ds", false);
        StudioModel m;
        EXPECT_TRUE(read3ds(*s, m).ok);
        EXPECT_TRUE(m.faces.empty());
        // The same length inside a mesh.
        file = fixtures::build3ds({triangle(0)});
        // The first occurrence of the mesh chunk's id; its length follows at + 2.
        const size_t mesh = file.find(std::string("\x10\x41", 2));
        put32(file, mesh + 2, uint32_t(int32_t(length)));
        fixtures::writeFile(dir / "m.3ds", file);
        s = platform::BinaryStream::open(dir / "m.3ds", false);
        EXPECT_TRUE(read3ds(*s, m).ok);
        EXPECT_TRUE(m.faces.empty());
    }
}

// Face indices count within each object: the second object's 3 vertices are 0 to 2, so 3 is beyond
// them. 0x8000 is not masked, so it counts as 32768. Each refusal beeps once, shows one message
// and comes before the save dialogs.
TEST_F(ConverterTest, StudioFilesThatNameTooMuchAreRefused) {
    auto vertexBeyond = triangle(0);
    vertexBeyond.faces = {{0, 1, 3}};
    auto topBit = triangle(0);
    topBit.faces = {{0, 1, 0x8000}};
    auto morePairs = triangle(0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    std::string cut = fixtures::build3ds({triangle(0)});
    // The vertex count follows the mesh chunk's 6-byte header; 65535 vertices cannot fit in the
    // bytes left.
    put16(cut, cut.find(std::string("\x10\x41", 2)) + 6, 0xFFFF); // 65535 vertices claimed
    struct Case {
        const char* what;
        std::string file;
        const char* says;
    };
    const Case cases[] = {
        {"a face names a vertex beyond the object", fixtures::build3ds({triangle(0), vertexBeyond}),
         "names a vertex the object does not have"},
        {"an index with its top bit set counts as 32768", fixtures::build3ds({topBit}), "names a vertex"},
        {"more coordinate pairs than vertices", fixtures::build3ds({morePairs}), "4 mapping coordinates for 3 vertices"},
        {"a vertex count the file cannot hold", cut, "ends inside a vertex list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        put("m.3ds", c.file);
        answer("m.3ds");
        import3ds();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find(c.says), std::string::npos) << script.shown()[0];
        EXPECT_EQ(script.beeps(), 1);
        EXPECT_EQ(script.pendingAnswers(), 2u);
        EXPECT_FALSE(has("out.vertices"));
    }
}

// Cancelling the open dialog beeps once. Cancelling the index dialog after the vertex one also
// beeps once and writes nothing.
TEST_F(ConverterTest, CancelledStudioImportBeepsOnce) {
    script.cancel();
    import3ds();
    EXPECT_EQ(script.beeps(), 1);
    put("t.3ds", fixtures::build3ds({triangle(0)}));
    script.clear();
    script.chooseFile(dir / "t.3ds").chooseFile(dir / "out.vertices").cancel();
    import3ds();
    EXPECT_EQ(script.beeps(), 1);
    EXPECT_FALSE(has("out.vertices"));
}

// Vertex 0 takes the first triangle's first corner: 0.3, and 1 - 0.25 = 0.75, so the second
// coordinate is written as 1 minus the stored one. This import does not beep.
TEST_F(ConverterTest, MilkshapeWritesStripCoordinatesAndFaceLog) {
    std::vector<std::array<float, 3>> vs = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    std::vector<fixtures::MilkshapeTriangle> ts = {
        {0x0008, {0, 1, 2}, {0.3f, 0.1f, 0.1f}, {0.25f, 0.5f, 0.5f}},
        {0, {2, 1, 3}, {0.9f, 0.2f, 0.4f}, {0.0f, 0.5f, 0.5f}},
        {0, {2, 3, 4}, {0.6f, 0.4f, 0.4f}, {0.1f, 0.5f, 0.5f}},
    };
    put("m.ms3d", fixtures::buildMs3d(vs, ts));
    answer("m.ms3d");
    importMS3D();
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(script.beeps(), 0);
    EXPECT_EQ(script.requests()[0].fileTypes, std::vector<std::string>{"ms3d"});
    const std::string ind = get("out.indices");
    // 13 values make 26 bytes, padded with one 0 value to 28, a multiple of 4.
    EXPECT_EQ(ind.size(), 28u);
    EXPECT_EQ(fixtures::strip16(ind), (std::vector<uint16_t>{2, 1, 0, 0, 2, 2, 1, 3, 3, 4, 4, 3, 2, 0}));
    // Only the first 26 bytes are decoded so the padding value is not read as a strip index.
    EXPECT_EQ(rotatedAll(fixtures::decodeStrip(fixtures::strip16(ind.substr(0, 26)))),
              rotatedAll({{2, 1, 0}, {3, 1, 2}, {4, 3, 2}}));
    const std::string verts = get("out.vertices");
    ASSERT_EQ(verts.size(), 5u * 68);
    EXPECT_FLOAT_EQ(record(verts, 0)[12], 0.3f);
    EXPECT_FLOAT_EQ(record(verts, 0)[13], 0.75f);
    // Vertex 2 is in all three triangles: the last one's coordinates stay.
    EXPECT_FLOAT_EQ(record(verts, 2)[12], 0.6f);
    // Vertex 2 is the first corner of the third triangle: 0.6, and 1 - 0.1 = 0.9.
    EXPECT_FLOAT_EQ(record(verts, 2)[13], 0.9f);
    // Each triangle logs its number and then 6, 16, 26: the index bytes after 1, 2 and 3 faces (3,
    // 8 and 13 values).
    EXPECT_EQ(get("debug.txt"), "1\n6\n2\n16\n3\n26\n");
}

// Even a cancelled open empties an earlier debug.txt, and unlike the 3ds import it does not beep.
TEST_F(ConverterTest, MilkshapeCancelledLeavesEmptyLogAndNoBeep) {
    put("debug.txt", "earlier");
    script.cancel();
    importMS3D();
    EXPECT_EQ(get("debug.txt"), "");
    EXPECT_EQ(script.beeps(), 0);
}

TEST_F(ConverterTest, MilkshapeCountsTheFileCannotHoldAreRefused) {
    std::vector<std::array<float, 3>> vs = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::string good = fixtures::buildMs3d(vs, {{0, {0, 1, 2}, {}, {}}});
    std::string manyVertices = good, manyTriangles = good, beyond = good;
    // The vertex count sits at offset 14.
    put16(manyVertices, 14, 0xFFFF);
    // The triangle count follows three 15-byte vertices after the 16-byte start.
    put16(manyTriangles, 16 + 3 * 15, 0xFFFF);
    // Past the triangle count (2) and its first triangle's leading 2 bytes, this sets one of its
    // corner indices to 3, beyond vertices 0 to 2.
    put16(beyond, 16 + 3 * 15 + 2 + 2 + 4, 3);
    struct Case {
        const char* what;
        std::string file;
        const char* says;
    };
    const Case cases[] = {
        {"vertex count", manyVertices, "too short for the 65535 vertices"},
        {"triangle count", manyTriangles, "too short for the 65535 triangles"},
        {"corner beyond the vertices", beyond, "Triangle 1 of the MilkShape 3D file names a vertex"},
        {"header only", good.substr(0, 15), "too short"},
        {"no triangles", fixtures::buildMs3d(vs, {}), "no faces"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        put("m.ms3d", c.file);
        answer("m.ms3d");
        importMS3D();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find(c.says), std::string::npos) << script.shown()[0];
        EXPECT_FALSE(has("out.vertices"));
    }
}
