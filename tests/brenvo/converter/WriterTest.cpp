// The vertex record, the normal rule, the strip in both windings and the
// writing of both files.
#include "ConverterFixture.h"

#include "brenvo/converter/RawModelWriter.h"
#include "platform/core/FileReplace.h"

#include <cmath>

using namespace brenvo;

namespace {

// Strip values come from index, not from the vertex's place in the list.
std::shared_ptr<Vertex> at(double x, double y, double z, int32_t index) {
    auto v = std::make_shared<Vertex>();
    v->x = x, v->y = y, v->z = z, v->index = index;
    return v;
}

// Corners go in v[1] to v[3], as readObj fills them.
std::shared_ptr<Face> face(const VertexList& vs, size_t a, size_t b, size_t c) {
    auto f = std::make_shared<Face>();
    f->v[1] = vs[a], f->v[2] = vs[b], f->v[3] = vs[c];
    return f;
}

// The first n bytes as two-digit upper-case hex, separated by spaces.
std::string hex(const std::string& bytes, size_t n) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n && i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", unsigned(uint8_t(bytes[i])));
        out += buf;
    }
    return out;
}

} // namespace

TEST(VertexRecord, LaysOutSeventeenFloatsWithFixedNodeData) {
    Globals::ignoreNormals = false;
    // (a - b) x (c - b) = (1,0,0) x (0,1,0) = (0,0,1): the one face of vertex (1,2,3).
    VertexList vs = {at(1, 2, 3, 0), at(0, 2, 3, 1), at(0, 3, 3, 2)};
    std::string ind;
    // write3DSStruct adds the face normal to each corner's CP before the record is written.
    face(vs, 0, 1, 2)->write3DSStruct(ind, false);
    std::string out;
    vs[0]->writeStruct(out);
    ASSERT_EQ(out.size(), 68u);
    EXPECT_EQ(hex(out, 12), "00 00 80 3F 00 00 00 40 00 00 40 40");
    // Floats 0 to 2 are the position and 3 to 5 the normal. Bytes 56 to 59 are float 14, checked
    // for all-zero bytes as well as value 0.
    EXPECT_EQ(fixtures::floats(out), (std::vector<float>{1, 2, 3, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(out.substr(56, 4), std::string(4, '\0'));
}

TEST(VertexRecord, NormalRule) {
    struct Case {
        const char* what;
        std::vector<std::array<double, 3>> faceNormals; // added to CP as faces would
        bool own;
        bool ignore;
        std::array<float, 3> written;
    };
    // (0, 0, 1) + (1, 0, 0) = (1, 0, 1) has length sqrt 2, so each part becomes sqrt(0.5).
    const float r = float(std::sqrt(0.5));
    const Case cases[] = {
        {"own normal kept as given", {{0, 0, 1}}, true, false, {0, 0, 5}},
        {"own normal ignored", {{0, 0, 1}}, true, true, {0, 0, 1}},
        {"no face, no normal", {}, false, false, {0, 0, 0}},
        {"two faces averaged", {{0, 0, 1}, {1, 0, 0}}, false, false, {r, 0, r}},
        {"sum normalised", {{0, 3, 0}, {0, 1, 0}}, false, false, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With ignoreNormals set, an own normal is passed over and the sum in CP is normalised
        // instead. Without it the own normal is written as given (0, 0, 5).
        Globals::ignoreNormals = c.ignore;
        Vertex v;
        for (const auto& n : c.faceNormals)
            v.CP.x += n[0], v.CP.y += n[1], v.CP.z += n[2];
        if (c.own) {
            v.myNormal = std::make_shared<Normal>();
            v.myNormal->z = 5;
        }
        std::string out;
        v.writeStruct(out);
        auto f = fixtures::floats(out);
        EXPECT_FLOAT_EQ(f[3], c.written[0]);
        EXPECT_FLOAT_EQ(f[4], c.written[1]);
        EXPECT_FLOAT_EQ(f[5], c.written[2]);
    }
    Globals::ignoreNormals = false;
}

// For (0,0,0), (1,0,0), (0,1,0): (a - b) x (c - b) = (-1,0,0) x (-1,1,0) = (0,0,-1), added whole
// to every corner whichever flip.
TEST(FaceNormal, SameForBothFlipsAndAddedToEachCorner) {
    for (bool flip : {false, true}) {
        VertexList vs = {at(0, 0, 0, 0), at(1, 0, 0, 1), at(0, 1, 0, 2)};
        auto f = face(vs, 0, 1, 2);
        std::string ind;
        f->write3DSStruct(ind, flip);
        EXPECT_TRUE(f->processed);
        for (const auto& v : vs)
            EXPECT_EQ((std::array<double, 3>{v->CP.x, v->CP.y, v->CP.z}), (std::array<double, 3>{0, 0, -1}));
    }
    // A vertex named twice gets the normal twice; a face of no area adds nothing.
    VertexList vs = {at(0, 0, 0, 0), at(1, 0, 0, 1), at(0, 1, 0, 2)};
    // A face naming vertex 0 twice has a = c, so the cross product is zero and its CP stays 0.
    auto twice = face(vs, 0, 1, 0);
    std::string ind;
    twice->write3DSStruct(ind, false);
    EXPECT_EQ(vs[0]->CP.z, 0);
}

TEST(Strip, BothWindingsOfTheWorkedExample) {
    struct Case {
        Winding winding;
        std::vector<uint16_t> values;
    };
    const Case cases[] = {
        {Winding::Reversed, {2, 1, 0, 0, 2, 2, 1, 3, 3, 4, 4, 3, 2}},
        {Winding::Stored, {0, 1, 2, 2, 3, 3, 1, 2, 2, 2, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        for (FaceWriter writer : {FaceWriter::Studio, FaceWriter::Obj}) {
            // The Obj writer's indices are one higher, yet it must write the same 0-based values
            // as the Studio writer.
            const int32_t bias = writer == FaceWriter::Obj ? 1 : 0;
            VertexList vs;
            for (int i = 0; i < 5; ++i)
                vs.push_back(at(i, i * i, 0, i + bias));
            FaceList fs = {face(vs, 0, 1, 2), face(vs, 2, 1, 3), face(vs, 2, 3, 4)};
            std::string ind;
            assembleStrip(fs, ind, writer, c.winding);
            EXPECT_EQ(fixtures::strip16(ind), c.values);
            // Every face comes out of the strip facing one way.
            auto drawn = rotatedAll(fixtures::decodeStrip(c.values));
            std::vector<std::array<uint16_t, 3>> expected = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}};
            if (c.winding == Winding::Reversed)
                for (auto& t : expected)
                    t = {t[2], t[1], t[0]};
            EXPECT_EQ(drawn, rotatedAll(expected));
        }
    }
}

// n faces give 5n - 2 values of 2 bytes. Padding rounds up to 4: n = 1 gives 6 then 8, n = 3 gives
// 26 then 28, while n = 2 (16) and n = 10 (96) stay as they are.
TEST(Strip, HoldsFiveNMinusTwoIndicesAndPadsStudioFiles) {
    for (size_t n : {1u, 2u, 3u, 10u}) {
        VertexList vs;
        FaceList fs;
        for (size_t i = 0; i < n + 2; ++i)
            vs.push_back(at(double(i), double(i % 2), 0, int32_t(i)));
        for (size_t i = 0; i < n; ++i)
            fs.push_back(face(vs, i, i + 1, i + 2));
        auto plain = buildRawModel(vs, fs, FaceWriter::Studio, Winding::Reversed, false);
        EXPECT_EQ(plain.indices.size(), (5 * n - 2) * 2);
        // CP is emptied so the second build starts from zero sums rather than the first build's.
        for (auto& v : vs)
            v->CP = {};
        auto padded = buildRawModel(vs, fs, FaceWriter::Studio, Winding::Reversed, true);
        EXPECT_EQ(padded.indices.size() % 4, 0u);
        EXPECT_EQ(padded.indices.size(), ((5 * n - 2) * 2 + 3) / 4 * 4);
        EXPECT_EQ(padded.vertices.size(), vs.size() * 68);
    }
}

// kMostVertices + 1 vertices are refused with 65536 in the message. One fewer passes (values 0 to
// 65535), and so does no face list.
TEST(RawModel, RefusesModelsTheIndexFileCannotAddressAndModelsWithoutFaces) {
    VertexList vs(kMostVertices + 1);
    for (size_t i = 0; i < vs.size(); ++i)
        vs[i] = at(0, 0, 0, int32_t(i));
    FaceList fs = {face(vs, 0, 1, 2)};
    EXPECT_FALSE(checkModel(vs, fs).ok);
    EXPECT_NE(checkModel(vs, fs).message.find("65536"), std::string::npos);
    vs.pop_back();
    EXPECT_TRUE(checkModel(vs, fs).ok); // 65,536 vertices: values 0 to 65535
    EXPECT_FALSE(checkModel(vs, {}).ok);
}

TEST_F(ConverterTest, LargeModelIsRefusedBeforeAnyDialogOrFile) {
    std::string obj;
    for (size_t i = 0; i <= kMostVertices; ++i)
        obj += "v " + std::to_string(i) + " 0 0\n";
    // 65537 "v" lines, one more than the index file can address.
    obj += "f 1 2 3\nf 65535 65536 65537\n";
    put("big.obj", obj);
    answer("big.obj");
    importOBJ(Winding::Reversed);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].find("65537 vertices"), std::string::npos);
    // Refused before any save dialog, with only the input left in the folder.
    EXPECT_EQ(script.pendingAnswers(), 2u); // no save dialog was shown
    EXPECT_EQ(files(), (std::vector<std::string>{"big.obj"}));
}

TEST_F(ConverterTest, EitherSaveDialogCancelledWritesNothing) {
    put("t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Pass 0 cancels the vertex dialog and pass 1 the index dialog. Each import asks for the open
    // file and both save files, three requests in all.
    for (int which = 0; which < 2; ++which) {
        script.chooseFile(dir / "t.obj");
        if (which == 0)
            script.cancel().chooseFile(dir / "out.indices");
        else
            script.chooseFile(dir / "out.vertices").cancel();
        importOBJ(Winding::Reversed);
        EXPECT_EQ(script.requests().size(), size_t(3 * (which + 1))); // both dialogs are always shown
        EXPECT_EQ(files(), (std::vector<std::string>{"t.obj"}));
    }
    // Both default names add a suffix to the input's name.
    EXPECT_EQ(script.requests()[1].defaultName, "t.obj.vertices");
    EXPECT_EQ(script.requests()[2].defaultName, "t.obj.indices");
    EXPECT_EQ(script.requests()[1].fileTypes, std::vector<std::string>{"verts"});
    EXPECT_EQ(script.requests()[2].fileTypes, std::vector<std::string>{"inds"});
}

// The index file's folder does not exist, so the pair fails before the earlier vertex file is
// touched.
TEST_F(ConverterTest, FileThatCannotBeCreatedIsReportedAndLeavesNoHalfPair) {
    put("t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    put("out.vertices", "earlier");
    // The index file's folder does not exist: its temporary cannot be made.
    script.chooseFile(dir / "t.obj").chooseFile(dir / "out.vertices").chooseFile(dir / "gone" / "out.indices");
    importOBJ(Winding::Reversed);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].find("out.indices\" could not be created"), std::string::npos);
    EXPECT_EQ(get("out.vertices"), "earlier"); // the vertex file was not replaced either
    EXPECT_EQ(files(), (std::vector<std::string>{"out.vertices", "t.obj"}));
}

// The pair is put in place whole or not at all: when the index file cannot
// take its place, the vertex file placed before it goes back to what it was.
TEST_F(ConverterTest, AnIndexFileThatCannotBePutInPlaceLeavesTheVertexFileAsItWas) {
    using platform::FileStep;
    const std::string model = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Case {
        const char* what;
        bool earlierVertices, earlierIndices, folderForIndices, noHardLinks;
        FileStep refused; // the step refused at the index file (Create: none)
        const char* says;
    };
    const Case cases[] = {
        {"a folder in the index file's place", true, false, true, false, FileStep::Create, "could not be put in place"},
        {"a folder there, no earlier vertex file", false, false, true, false, FileStep::Create,
         "could not be put in place"},
        {"the index file's rename refused", true, true, false, false, FileStep::Rename, "could not be put in place"},
        {"the same without hard links", true, true, false, true, FileStep::Rename, "could not be put in place"},
        {"the earlier index file cannot be kept", true, true, false, true, FileStep::Link, "could not be replaced"},
    };
    // Each case starts from an empty folder and a cleared script.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove_all(e.path());
        script.clear();
        put("t.obj", model);
        if (c.earlierVertices)
            put("out.vertices", "earlier vertices");
        if (c.earlierIndices)
            put("out.indices", "earlier indices");
        if (c.folderForIndices)
            std::filesystem::create_directory(dir / "out.indices");
        const std::string indices = (dir / "out.indices").string();
        bool refusedOnce = false;
        // Returning true from the hook refuses that step. A Link step is refused only when the
        // case has no hard links.
        platform::setFileStepFaultHook([&](FileStep step, const std::filesystem::path& p) {
            if (step == FileStep::Link)
                return c.noHardLinks;
            // The new index file's rename; the earlier one's way back is not refused.
            if (c.refused == FileStep::Rename && step == FileStep::Rename && p == indices && !refusedOnce)
                return refusedOnce = true;
            // Keeping the earlier index file aside: no second name, and no move either.
            if (c.refused == FileStep::Link && step == FileStep::Rename)
                return p.string().rfind(indices + ".", 0) == 0;
            return false;
        });
        answer("t.obj");
        importOBJ(Winding::Reversed);
        // The hook is removed before the ASSERT below so that an early return cannot leave it set
        // for other tests.
        platform::setFileStepFaultHook(nullptr);
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find("\"out.indices\" " + std::string(c.says)), std::string::npos)
            << script.shown()[0];
        EXPECT_NE(script.shown()[0].find("Nothing was written."), std::string::npos) << script.shown()[0];
        std::vector<std::string> expected = {"t.obj"};
        if (c.earlierVertices) {
            EXPECT_EQ(get("out.vertices"), "earlier vertices");
            expected.push_back("out.vertices");
        }
        if (c.earlierIndices) {
            EXPECT_EQ(get("out.indices"), "earlier indices");
        }
        // The index name remains as either the earlier file or the folder.
        if (c.earlierIndices || c.folderForIndices)
            expected.push_back("out.indices");
        if (c.folderForIndices) {
            EXPECT_TRUE(std::filesystem::is_directory(dir / "out.indices"));
        }
        // files() comes back sorted, so the expected list is sorted too.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files(), expected); // nothing made on the way is left behind
    }
    // And with nothing in the way both files take their places, over the earlier ones.
    script.clear();
    answer("t.obj");
    importOBJ(Winding::Reversed);
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(get("out.vertices").size(), 3u * 68);
    // 3 values are 6 bytes, left unpadded by the OBJ import.
    EXPECT_EQ(get("out.indices").size(), 6u);
    EXPECT_EQ(files(), (std::vector<std::string>{"out.indices", "out.vertices", "t.obj"}));
}
