// The "OBJ" and "Other OBJ" imports: the files they write, the strip decoded
// back into faces, texture coordinate inversion, corner forms, and the
// numbers and faces that name nothing.
#include "ConverterFixture.h"

#include "brenvo/converter/ObjImport.h"
#include "tests/support/UserLocale.h"

using namespace brenvo;

namespace {

// Five vertices and three faces that share edges, so they can form one strip. The file's numbers
// start at 1 and come out of the import as 0 to 4.
const char* const kEightLines = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 3\nf 3 2 4\nf 3 4 5\n";

// Takes the list by value and swaps the first and last corner of each face. This reverses its
// winding while keeping the middle corner in place, which gives what Winding::Reversed should
// draw.
std::vector<std::array<uint16_t, 3>> reversedFaces(std::vector<std::array<uint16_t, 3>> fs) {
    for (auto& f : fs)
        f = {f[2], f[1], f[0]};
    return fs;
}

} // namespace

// The same file is imported in both windings. The index file must differ as each case says, while
// the vertex file stays byte for byte the same.
TEST_F(ConverterTest, EightLineFileInBothWindings) {
    struct Case {
        Winding winding;
        std::vector<uint16_t> strip;
    };
    // Each strip holds 13 values for 3 faces, that is 5 * 3 - 2. The Reversed strip opens with 2,
    // 1, 0, the first face with its corners swapped.
    const Case cases[] = {{Winding::Reversed, {2, 1, 0, 0, 2, 2, 1, 3, 3, 4, 4, 3, 2}},
                          {Winding::Stored, {0, 1, 2, 2, 3, 3, 1, 2, 2, 2, 2, 3, 4}}};
    put("eight.obj", kEightLines);
    std::string firstVertices;
    for (const auto& c : cases) {
        answer("eight.obj");
        importOBJ(c.winding);
        EXPECT_TRUE(script.shown().empty());
        EXPECT_EQ(script.beeps(), 0);
        const std::string ind = get("out.indices");
        // 13 values of 2 bytes make 26, which is not a multiple of 4, so this shows the OBJ writer
        // adds nothing at the end.
        EXPECT_EQ(ind.size(), 26u); // no padding
        EXPECT_EQ(fixtures::strip16(ind), c.strip);
        const std::vector<std::array<uint16_t, 3>> file = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}};
        // Both sides are passed through rotatedAll, so a decoded face matches whichever of its
        // corners it starts at.
        EXPECT_EQ(rotatedAll(fixtures::decodeStrip(c.strip)),
                  rotatedAll(c.winding == Winding::Reversed ? reversedFaces(file) : file));
        const std::string verts = get("out.vertices");
        // Each vertex is a 68-byte record (17 floats of 4 bytes), and all 5 vertices are written.
        ASSERT_EQ(verts.size(), 5u * 68);
        // Record 4 is the fifth "v" line (2, 1, 0); floats 0 and 1 are its x and y.
        EXPECT_EQ(record(verts, 4)[0], 2.0f);
        EXPECT_EQ(record(verts, 4)[1], 1.0f);
        // The file has no "vt" line, so float 12, the first texture coordinate, falls back to 1.
        EXPECT_EQ(record(verts, 4)[12], 1.0f); // no texture coordinate
        // The first pass keeps its vertex file and the second must match it, since winding only
        // changes the index file.
        if (firstVertices.empty())
            firstVertices = verts;
        else
            EXPECT_EQ(verts, firstVertices);
    }
    // Only the input and the two chosen outputs are in the folder, with no temporaries left
    // behind.
    EXPECT_EQ(files(), (std::vector<std::string>{"eight.obj", "out.indices", "out.vertices"}));
}

// The two inversion flags are globals read by readObj. Horizontal turns u into 1 - u (0.25 to
// 0.75) and vertical turns v into 1 - v (0.75 to 0.25). A "vt" with one number gets v = 0, and "vt
// -0.5 0.5" comes back with u = 0.5 when neither flag is set.
TEST(ObjTexture, InversionCases) {
    struct Case {
        const char* line;
        bool h, v;
        double u, w;
    };
    const Case cases[] = {
        {"vt 0.25 0.75", false, false, 0.25, 0.75}, {"vt 0.25 0.75", false, true, 0.25, 0.25},
        {"vt 0.25 0.75", true, false, 0.75, 0.75},  {"vt 0.25 0.75", true, true, 0.75, 0.25},
        {"vt -0.5 0.5", false, false, 0.5, 0.5},    {"vt 0.5", false, false, 0.5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Globals::invertHorizontal = c.h;
        Globals::invertVertical = c.v;
        ObjModel m;
        readObj(std::string(c.line) + "\nv 0 0 0\nf 1 1 1\n", m);
        // One "vt" line yields two entries: slot 0 comes before the first line read, so uvs[1] is
        // the file's coordinate 1.
        ASSERT_EQ(m.uvs.size(), 2u);
        EXPECT_DOUBLE_EQ(m.uvs[1]->u, c.u);
        EXPECT_DOUBLE_EQ(m.uvs[1]->v, c.w);
    }
    // The flags are shared by every test, so they are put back to false afterwards.
    Globals::invertHorizontal = Globals::invertVertical = false;
}

// The head gives 4 vertices, 5 texture coordinates and 4 normals. Each case adds face lines and
// checks how many faces are kept, how many beeps sound and what each vertex ends up pointing to.
TEST(ObjFaces, CornerForms) {
    const std::string head = "v 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 1\n"
                             "vt 0.1 0.1\nvt 0.2 0.2\nvt 0.3 0.3\nvt 0.4 0.4\nvt 0.5 0.5\n"
                             "vn 1 0 0\nvn 0 0 5\nvn 0 1 0\nvn 0 0 1\n";
    struct Case {
        const char* what;
        std::string faces;
        size_t kept;
        int beeps;
        std::function<void(const ObjModel&)> check;
    };
    // The texture coordinate a vertex was last given. vertices[] is numbered from 1 like the file,
    // so vertices[1] is the first "v" line.
    auto uvOf = [](const ObjModel& m, size_t v) { return m.vertices[v]->myuv; };
    const Case cases[] = {
        {"the last face that gives a coordinate wins", "f 1/1/1 2/2/2 3/3/3\nf 1/4/1 3/3/3 4/5/4\n", 2, 0,
         [&](const ObjModel& m) { EXPECT_EQ(uvOf(m, 1), m.uvs[4]); }},
        {"a//c gives the normal and drops the coordinate", "f 1/1/1 2/2/2 3/3/3\nf 1//2 2//2 3//2\n", 2, 0,
         [&](const ObjModel& m) {
             // The second face's "a//c" corners clear the coordinates set by the first face and
             // give normal 2 to vertices 1 to 3.
             for (size_t v = 1; v <= 3; ++v) {
                 EXPECT_EQ(uvOf(m, v), nullptr);
                 EXPECT_EQ(m.vertices[v]->myNormal, m.normals[2]);
             }
         }},
        {"a polygon keeps its first triangle", "f 1 2 3 4\n", 1, 0,
         [](const ObjModel& m) {
             // "f 1 2 3 4" keeps only corners v[1] to v[3], so the third corner is vertex 3 and
             // the fourth is dropped.
             EXPECT_EQ(m.faces[0]->v[3], m.vertices[3]);
         }},
        {"negative numbers count back from the last line read", "f -3/-1/-4 -2 -1\nv 9 9 9\nf -1 -2 -3\n", 2, 0,
         [&](const ObjModel& m) {
             // After 4 "v", 5 "vt" and 4 "vn" lines, -3 names vertex 2, -1 names coordinate 5 and
             // -4 names normal 1.
             EXPECT_EQ(m.faces[0]->v[1], m.vertices[2]);
             EXPECT_EQ(m.faces[0]->v[3], m.vertices[4]);
             EXPECT_EQ(uvOf(m, 2), m.uvs[5]);
             EXPECT_EQ(m.vertices[2]->myNormal, m.normals[1]);
             // The "v 9 9 9" line makes a fifth vertex, so -1 in the later face names vertex 5.
             EXPECT_EQ(m.faces[1]->v[1], m.vertices[5]);
         }},
        {"a trailing space is an empty fourth corner", "f 1 2 3 \n", 1, 0, [](const ObjModel&) {}},
        {"two spaces read as one", "f 1  2  3\n", 1, 0, [](const ObjModel&) {}},
        {"a vertex number of 0 leaves a corner empty", "f 0 1 2\nf 1 2 3\n", 1, 1, [](const ObjModel&) {}},
        {"a face left out for an empty corner still gives its other corners' coordinates and normals",
         "f 1 2 3\nf 0/5/4 1/1/2 2/3/2 3/3/2\nf 4/4 0 1/2/3\n", 1, 2,
         [&](const ObjModel& m) {
             // Vertex 1 gets its coordinate from the third face's "1/2/3" and its normal 3 from
             // the same corner. The second face's "1/1/2" came earlier, even though that face is
             // itself left out.
             EXPECT_EQ(uvOf(m, 1), m.uvs[2]); // the later face's corner 3
             EXPECT_EQ(uvOf(m, 2), m.uvs[3]);
             EXPECT_EQ(uvOf(m, 3), m.uvs[3]);
             // "4/4" in the third face sets vertex 4's coordinate although that face has an empty
             // corner too. Both dropped faces give one beep each.
             EXPECT_EQ(uvOf(m, 4), m.uvs[4]);
             EXPECT_EQ(m.vertices[1]->myNormal, m.normals[3]);
             EXPECT_EQ(m.vertices[2]->myNormal, m.normals[2]);
         }},
        {"a tab after the keyword is no face line", "f\t1 2 3\nf 1 2 3\n", 1, 0, [](const ObjModel&) {}},
        {"other lines are passed over",
         "# c\ng group\no obj\nmtllib a.mtl\nusemtl m\ns 1\n\nf 1 2 3\n", 1, 0, [](const ObjModel&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh script for each case, so the beeps counted are this case's only.
        platform::ui::ModalScript script;
        ObjModel m;
        // readObj reports success even when faces are left out, and the count of kept faces shows
        // the loss.
        EXPECT_TRUE(readObj(head + c.faces, m).ok);
        EXPECT_EQ(m.faces.size(), c.kept);
        EXPECT_EQ(script.beeps(), c.beeps);
        c.check(m);
    }
}

// "vn 0 0 5" is written unscaled as float 5, the normal's z. With no "vt", floats 12 and 13 are
// both 1. Vertex 4 is in no face and still gets a record, with a zero normal.
TEST_F(ConverterTest, OwnNormalIsWrittenAsGivenAndCoordinatesDefaultToOne) {
    put("n.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nvn 0 0 5\nf 1//1 2//1 3//1\n");
    answer("n.obj");
    importOBJ(Winding::Stored);
    const std::string verts = get("out.vertices");
    ASSERT_EQ(verts.size(), 4u * 68); // vertex 4 belongs to no face and is still written
    EXPECT_EQ(record(verts, 0)[5], 5.0f);
    EXPECT_EQ(record(verts, 0)[12], 1.0f);
    EXPECT_EQ(record(verts, 0)[13], 1.0f);
    EXPECT_EQ(record(verts, 3)[3], 0.0f);
}

// A face with an empty corner is left out, but what its other corners name
// is theirs: the vertices are written with the file's coordinates, not 1, 1.
TEST_F(ConverterTest, AFaceLeftOutForAnEmptyCornerKeepsItsCornersCoordinates) {
    // The first face is dropped for its corner 0, yet its other corners set coordinate (0.25,
    // 0.75) and normal 1. The later plain "f 1 2 3" names no coordinate and leaves those as they
    // were.
    put("e.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\nvn 0 0 5\nf 0 1/1/1 2/1/1 3/1/1\nf 1 2 3\n");
    answer("e.obj");
    importOBJ(Winding::Stored);
    // One beep and one message for the one face left out.
    EXPECT_EQ(script.beeps(), 1);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].find("1 face was left out"), std::string::npos);
    // One kept face makes a strip of 5 * 1 - 2 = 3 values, here in stored order.
    EXPECT_EQ(fixtures::strip16(get("out.indices")), (std::vector<uint16_t>{0, 1, 2}));
    const std::string verts = get("out.vertices");
    ASSERT_EQ(verts.size(), 3u * 68);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record(verts, i)[5], 5.0f); // the normal as given
        EXPECT_EQ(record(verts, i)[12], 0.25f);
        EXPECT_EQ(record(verts, i)[13], 0.75f);
    }
}

TEST_F(ConverterTest, NumbersThatNameNothingAndBrokenFiles) {
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    struct Case {
        const char* what;
        std::string text;
        bool writes;      // the files are written, with the faces that are kept
        size_t faces;     // faces in the strip
        const char* says; // part of the one message shown
        int beeps;
    };
    const Case cases[] = {
        {"vertex 0", head + "f 0 1 2\nf 1 2 3\n", true, 1, "1 face was left out", 1},
        {"negative vertex before the first", head + "f -4 1 2\nf 1 2 3\n", true, 1, "1 face was left out", 1},
        {"vertex beyond the lines read", head + "f 1 2 4\nf 1 2 3\nv 1 1 1\n", true, 1, "1 face was left out", 1},
        {"texture coordinate beyond", head + "f 1/2 2/1 3/1\nf 1 2 3\n", true, 1, "1 face was left out", 0},
        {"negative normal before the first", head + "f 1/1/-2 2/1/1 3/1/1\nf 1 2 3\n", true, 1, "1 face was left out", 0},
        {"huge face number", head + "f 1e30 2 3\nf 1 2 3\n", true, 1, "1 face was left out", 1},
        {"nan as a face number", head + "f nan 2 3\nf 1 2 3\n", true, 1, "1 face was left out", 1},
        {"two corners", head + "f 1 2\nf 1 2 3\n", true, 1, "1 face was left out", 1},
        {"no f lines", head, false, 0, "holds no faces", 0},
        {"every face left out", head + "f 1 2\nf 7 8 9\n", false, 0, "No face is left", 2},
        {"nan position", "v nan 0 0\n" + head + "f 1 2 3\n", false, 0, "Line 1 of the OBJ file holds the number \"nan\"", 0},
        {"infinite normal", head + "vn 0 inf 0\nf 1 2 3\n", false, 0, "Line 6", 0},
        {"position beyond single precision", head + "v 1e39 0 0\nf 1 2 3\n", false, 0, "\"1e39\"", 0},
        {"position beyond double precision", head + "v 0 1e400 0\nf 1 2 3\n", false, 0, "\"1e400\"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages, beeps and both outputs are cleared so that each case sees only its own
        // results.
        script.clear();
        std::filesystem::remove(dir / "out.vertices");
        std::filesystem::remove(dir / "out.indices");
        put("bad.obj", c.text);
        answer("bad.obj");
        importOBJ(Winding::Reversed);
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find(c.says), std::string::npos) << script.shown()[0];
        EXPECT_EQ(script.beeps(), c.beeps);
        EXPECT_EQ(has("out.indices"), c.writes);
        EXPECT_EQ(has("out.vertices"), c.writes);
        if (c.writes)
            EXPECT_EQ(fixtures::strip16(get("out.indices")).size(), 5 * c.faces - 2);
        else
            EXPECT_EQ(script.pendingAnswers(), 2u); // refused before the save dialogs
    }
}

TEST(ObjNumbers, LeadingNumberOfAField) {
    struct Case {
        const char* field;
        double value;
        bool finite;
    };
    const Case cases[] = {{"1.5", 1.5, true},   {"-2", -2, true},     {"+3e2", 300, true}, {"1.5abc", 1.5, true},
                          {"abc", 0, true},     {"", 0, true},        {".5", 0.5, true},   {"1e", 1, true},
                          {"1e-400", 0, true},  {"NaN", 0, false},    {"-inf", 0, false},  {"1e400", 0, false},
                          {"0x10", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The flag starts true each time so the case's own result shows.
        bool finite = true;
        EXPECT_DOUBLE_EQ(fieldNumber(c.field, finite), c.value);
        EXPECT_EQ(finite, c.finite);
    }
}

// Under a locale whose decimal mark is a comma, a point still reads as the decimal mark. A comma
// ends the number, so "1,5" gives 1. The test is skipped where that locale is not installed.
TEST(ObjNumbers, FieldsReadTheSameUnderACommaDecimalLocale) {
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    const struct {
        const char* field;
        double value;
        bool finite;
    } cases[] = {{"1.5", 1.5, true}, {"-2.25e1", -22.5, true}, {"1,5", 1, true}, {"1.5e400", 0, false}, {"-2.5e999", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        bool finite = true;
        EXPECT_DOUBLE_EQ(fieldNumber(c.field, finite), c.value);
        EXPECT_EQ(finite, c.finite);
    }
}

// A cancelled open dialog and a file that cannot be opened both end with no message. Each import
// makes only its open request, two in all.
TEST_F(ConverterTest, CancelledOpenDialogAndUnreadableFileEndSilently) {
    script.cancel();
    importOBJ(Winding::Reversed);
    script.chooseFile(dir / "missing.obj");
    importOBJ(Winding::Reversed);
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.requests()[0].fileTypes, std::vector<std::string>{"OBJ"});
}
