// "Export to OBJ": the lines written for a geometry read from a map's model
// data block, the bounds checked before anything is read, and an export
// imported back.
#include "ConverterFixture.h"

#include "brenvo/converter/ObjExport.h"
#include "brenvo/converter/ObjImport.h"

#include <charconv>
#include <cstring>
#include <sstream>

using namespace brenvo;

namespace {

typeParts part(int32_t vertCount, int32_t vertOffset, int32_t indexCount, int32_t indexOffset) {
    typeParts p;
    p.VertexPointer.Count = vertCount;
    p.VertexPointer.rawPointer = vertOffset;
    p.IndicesPointer.Count = indexCount;
    p.IndicesPointer.RawPointer = {indexOffset, indexOffset};
    return p;
}

typeMod2FileStructure modelOf(std::vector<std::vector<typeParts>> geometries) {
    typeMod2FileStructure m;
    for (auto& parts : geometries) {
        Geometries g;
        g.Geometries.parts.chunkCount = int32_t(parts.size());
        g.Parts = std::move(parts);
        m.Geometries.push_back(std::move(g));
    }
    return m;
}

std::string verticesOf(size_t n, float base = 0) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const float f = base + float(i);
        out += fixtures::vertexRecord({f, f + 0.5f, -f}, {0, 0, 1}, {f / 8, 1 - f / 8});
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::vector<std::string> faceLines(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& l : lines(text))
        if (l.rfind("f ", 0) == 0)
            out.push_back(l);
    return out;
}

// The OBJ text of one geometry worked out straight from the map's bytes: a
// part's records at the block's offset + its vertex offset, its strip at the
// block's offset + the vertex data size + its index offset.
std::string objFromBytes(const std::vector<uint8_t>& b, int64_t blockAt, int64_t vertexSize, int32_t row,
                         const std::vector<typeParts>& parts) {
    auto u16 = [&](int64_t at) { return uint32_t(b.at(size_t(at))) | uint32_t(b.at(size_t(at + 1))) << 8; };
    auto number = [&](int64_t at) {
        const uint32_t w = u16(at) | u16(at + 2) << 16;
        float f;
        std::memcpy(&f, &w, 4);
        char buf[32];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, f).ptr);
    };
    std::string out = "#Brenvo Version 1.1\n#\n# Geometry Number " + std::to_string(row) + "\n";
    for (size_t i = 0; i < parts.size(); ++i) {
        const int64_t n = parts[i].getVertCount(), at = blockAt + parts[i].getVertOffset();
        out += "#Now for part number " + std::to_string(i + 1) + "\n";
        for (int64_t k = 0; k < n; ++k)
            out += "v " + number(at + 68 * k) + " " + number(at + 68 * k + 4) + " " + number(at + 68 * k + 8) + "\n";
        for (int64_t k = 0; k < n; ++k)
            out += "vt " + number(at + 68 * k + 48) + " " + number(at + 68 * k + 52) + "\n";
        for (int64_t k = 0; k < n; ++k)
            out += "vn " + number(at + 68 * k + 12) + " " + number(at + 68 * k + 16) + " " + number(at + 68 * k + 20) +
                   "\n";
        const int64_t strip = blockAt + vertexSize + parts[i].getIndexOffset();
        for (int64_t j = 0; j + 1 < parts[i].getIndexCount(); ++j) {
            out += "f";
            for (int64_t c = 0; c < 3; ++c) {
                const std::string r = std::to_string(int64_t(u16(strip + 2 * (j + c))) - n);
                out += " " + r + "/" + r + "/" + r;
            }
            out += "\n";
        }
    }
    return out;
}

} // namespace

struct ExportTest : ConverterTest {
    fixtures::BuiltMap built;
    std::filesystem::path mapPath = dir / "m.map";

    // The mod2 tag's meta, the last bytes of the map, is `meta` (64 zero bytes when empty).
    void makeMap(const std::string& vertices, const std::string& indices, const std::string& meta = "") {
        fixtures::MapSpec spec;
        spec.bsp.assign(64, 7);
        spec.vertices.assign(vertices.begin(), vertices.end());
        spec.indices.assign(indices.begin(), indices.end());
        fixtures::TagSpec t;
        t.cls = "mod2";
        t.name = "models\\thing";
        if (meta.empty())
            t.meta.assign(64, 0);
        else
            t.meta.assign(meta.begin(), meta.end());
        spec.tags = {t};
        built = fixtures::build(spec);
        built.writeTo(mapPath);
        Globals::readInMap(platform::FolderItem(mapPath));
        Globals::myMapFile = platform::FolderItem(mapPath);
    }

    std::string exported(const typeMod2FileStructure& m, int32_t row) {
        script.chooseFile(dir / "e.obj");
        exportOBJ(&m, row);
        return has("e.obj") ? get("e.obj") : "";
    }
};

TEST_F(ExportTest, LinesOfTwoPartsWithRelativeFaceNumbers) {
    makeMap(verticesOf(7), fixtures::strip({0, 1, 2, 3, 0, 1, 2, 0, 0}));
    auto m = modelOf({{}, {part(4, 0, 3, 0), part(3, 4 * 68, 2, 10)}});
    const std::string text = exported(m, 1);
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(script.requests()[0].defaultName, "myModel.obj");
    EXPECT_EQ(script.requests()[0].fileTypes, std::vector<std::string>{"obj"});
    auto ls = lines(text);
    ASSERT_GE(ls.size(), 5u);
    EXPECT_EQ(ls[0], "#Brenvo Version 1.1");
    EXPECT_EQ(ls[1], "#");
    EXPECT_EQ(ls[2], "# Geometry Number 1");
    EXPECT_EQ(ls[3], "#Now for part number 1");
    EXPECT_EQ(ls[4], "v 0 0.5 -0");
    EXPECT_EQ(ls[8], "vt 0 1");
    EXPECT_EQ(ls[13], "vn 0 0 1");
    // Part 1: strip 0 1 2 3, index count 3: two triangles, the last reading the value after them.
    // Part 2: its strip at index offset 10 (value 5 on): 1 2 0, index count 2: one triangle.
    EXPECT_EQ(faceLines(text), (std::vector<std::string>{"f -4/-4/-4 -3/-3/-3 -2/-2/-2", "f -3/-3/-3 -2/-2/-2 -1/-1/-1",
                                                         "f -2/-2/-2 -1/-1/-1 -3/-3/-3"}));
    EXPECT_NE(text.find("#Now for part number 2\nv 4 4.5 -4\n"), std::string::npos);
}

TEST_F(ExportTest, EdgeCases) {
    struct Case {
        const char* what;
        std::string vertices, indices;
        std::vector<typeParts> parts;
        std::vector<std::string> faces;
        size_t lineCount;
    };
    std::string wide = verticesOf(40001);
    const Case cases[] = {
        {"a geometry without parts", verticesOf(1), "", {}, {}, 3},
        {"three vertices, index count 2", verticesOf(3), fixtures::strip({0, 1, 2}), {part(3, 0, 2, 0)},
         {"f -3/-3/-3 -2/-2/-2 -1/-1/-1"}, 14},
        {"index count 0", verticesOf(3), fixtures::strip({0, 1, 2}), {part(3, 0, 0, 0)}, {}, 13},
        {"index count 1", verticesOf(3), fixtures::strip({0, 1, 2}), {part(3, 0, 1, 0)}, {}, 13},
        {"every triangle as it comes", verticesOf(4), fixtures::strip({2, 1, 0, 0, 2, 2, 1, 3}), {part(4, 0, 7, 0)},
         {"f -2/-2/-2 -3/-3/-3 -4/-4/-4", "f -3/-3/-3 -4/-4/-4 -4/-4/-4", "f -4/-4/-4 -4/-4/-4 -2/-2/-2",
          "f -4/-4/-4 -2/-2/-2 -2/-2/-2", "f -2/-2/-2 -2/-2/-2 -3/-3/-3", "f -2/-2/-2 -3/-3/-3 -1/-1/-1"},
         0},
        {"0x9C40 is 40000", wide, fixtures::strip({0, 1, 0x9C40}), {part(40001, 0, 2, 0)},
         {"f -40001/-40001/-40001 -40000/-40000/-40000 -1/-1/-1"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        std::filesystem::remove(dir / "e.obj");
        makeMap(c.vertices, c.indices);
        const std::string text = exported(modelOf({c.parts}), 0);
        EXPECT_TRUE(script.shown().empty()) << (script.shown().empty() ? "" : script.shown()[0]);
        EXPECT_EQ(faceLines(text), c.faces);
        if (c.lineCount) {
            EXPECT_EQ(lines(text).size(), c.lineCount);
        }
    }
}

TEST_F(ExportTest, OffsetsAndCountsOutsideTheFileAreRefusedBeforeReading) {
    makeMap(verticesOf(4), fixtures::strip({0, 1, 2, 3}));
    // Values from the index data to the end of the file.
    const int32_t stripToFileEnd = int32_t((built.bytes.size() - (built.modelOffset + 4 * 68)) / 2);
    // Bytes from the block to the end of the file.
    const int32_t toFileEnd = int32_t(built.bytes.size() - built.modelOffset);
    const int32_t toFileStart = -int32_t(built.modelOffset);
    struct Case {
        const char* what;
        typeParts p;
        const char* says;
    };
    const Case cases[] = {
        {"last vertex one byte past the end of the file", part(1, toFileEnd - 67, 2, 0), "vertex data outside"},
        {"vertices past the end of the file", part(toFileEnd / 68 + 1, 0, 2, 0), "vertex data outside"},
        {"vertices before the start of the file", part(1, toFileStart - 1, 2, 0), "vertex data outside"},
        {"negative vertex count", part(-1, 0, 2, 0), "vertex data outside"},
        {"huge vertex count", part(INT32_MAX, 0, 2, 0), "vertex data outside"},
        {"strip past the end of the file", part(4, 0, stripToFileEnd + 1, 0), "index data outside the map file"},
        {"strip before the start of the file", part(4, 0, 2, toFileStart - 4 * 68 - 2),
         "index data outside the map file"},
        {"huge index count", part(4, 0, INT32_MAX, 0), "index data outside the map file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        std::filesystem::remove(dir / "e.obj");
        exported(modelOf({{part(4, 0, 2, 0), c.p}}), 0);
        ASSERT_EQ(script.shown().size(), 1u);
        // Named as the parts list shows it.
        EXPECT_NE(script.shown()[0].find("Part 1 of the geometry names"), std::string::npos);
        EXPECT_NE(script.shown()[0].find(c.says), std::string::npos) << script.shown()[0];
        EXPECT_EQ(files(), (std::vector<std::string>{"m.map"}));
    }
    // A block whose stated size runs past the end of the map: its parts are still read where they lie.
    script.clear();
    Globals::modelsize = int32_t(built.bytes.size());
    auto grown = built;
    grown.setWord(built.indexOffset + 32, uint32_t(Globals::modelsize));
    grown.writeTo(mapPath);
    const auto parts = std::vector<typeParts>{part(4, 0, 2, 0)};
    const std::string text = exported(modelOf({parts}), 0);
    EXPECT_TRUE(script.shown().empty()) << (script.shown().empty() ? "" : script.shown()[0]);
    EXPECT_EQ(text, objFromBytes(grown.bytes, Globals::vertex_offset, Globals::vertex_size, 0, parts));
}

// Vertex data are read wherever the map file holds them, past the model data
// block too, as the strip is; only what runs past the file's end is refused.
TEST_F(ExportTest, VerticesAreReadPastTheBlockAsFarAsTheFileGoes) {
    // The tag's meta, the last bytes of the map, holds four vertex records more.
    makeMap(verticesOf(3), fixtures::strip({0, 1, 2, 0, 2, 3, 0, 1, 0}), verticesOf(4, 10));
    const int32_t inMeta = int32_t(built.tags[0].metaOffset - built.modelOffset);
    ASSERT_EQ(size_t(inMeta) + 4 * 68, built.bytes.size() - built.modelOffset);
    ASSERT_GT(inMeta, Globals::modelsize);
    struct Case {
        const char* what;
        std::vector<typeParts> parts;
    };
    const Case cases[] = {
        {"in the tag's meta, behind the block", {part(4, inMeta, 5, 0)}},
        {"ending at the file's end", {part(2, inMeta + 2 * 68, 2, 12)}},
        {"one part in the block, one behind it", {part(3, 0, 3, 0), part(4, inMeta, 4, 4)}},
        {"in the tag index behind the block", {part(1, Globals::modelsize, 0, 0)}},
        {"before the block", {part(2, -2 * 68, 2, 12)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        std::filesystem::remove(dir / "e.obj");
        const std::string text = exported(modelOf({c.parts}), 0);
        EXPECT_TRUE(script.shown().empty()) << (script.shown().empty() ? "" : script.shown()[0]);
        EXPECT_EQ(text, objFromBytes(built.bytes, Globals::vertex_offset, Globals::vertex_size, 0, c.parts));
    }
    // The records in the meta are the ones written.
    const std::string text = exported(modelOf({{part(4, inMeta, 5, 0)}}), 0);
    EXPECT_NE(text.find("#Now for part number 1\nv 10 10.5 -10\nv 11 11.5 -11\n"), std::string::npos) << text;
    EXPECT_NE(text.find("vt 1.25 -0.25\n"), std::string::npos) << text;

    // One record more than the file holds: refused, nothing written.
    script.clear();
    std::filesystem::remove(dir / "e.obj");
    exported(modelOf({{part(5, inMeta, 5, 0)}}), 0);
    EXPECT_EQ(script.shown(), std::vector<std::string>{
                                  "Part 0 of the geometry names vertex data outside the map file. Nothing was exported."});
    EXPECT_EQ(files(), (std::vector<std::string>{"m.map"}));
}

// The strip is read wherever the map file holds it: past the block's end
// (into the tag index header behind it) as far as the file goes, the last
// triangle too; only a strip that runs past the file's end is refused.
TEST_F(ExportTest, StripsAreReadPastTheBlockAsFarAsTheFileGoes) {
    makeMap(verticesOf(3), fixtures::strip({0, 1, 2}));
    const size_t blockEnd = size_t(Globals::vertex_offset) + size_t(Globals::modelsize);
    ASSERT_EQ(blockEnd, built.modelOffset + 3 * 68 + 6);
    ASSERT_LT(blockEnd, built.indexOffset + 40); // the index header lies behind the block
    auto valueAt = [&](size_t at) { return int(built.bytes[at]) | int(built.bytes[at + 1]) << 8; };
    auto r = [](int value) {
        const std::string n = std::to_string(value - 3);
        return n + "/" + n + "/" + n;
    };
    // Index count 4: triangles (0 1 2), (1 2 x), (2 x y), with x and y the index header's first two values.
    const int x = valueAt(blockEnd), y = valueAt(blockEnd + 2);
    std::string text = exported(modelOf({{part(3, 0, 4, 0)}}), 0);
    EXPECT_EQ(faceLines(text), (std::vector<std::string>{"f -3/-3/-3 -2/-2/-2 -1/-1/-1",
                                                         "f -2/-2/-2 -1/-1/-1 " + r(x),
                                                         "f -1/-1/-1 " + r(x) + " " + r(y)}));
    // Values past the strip that name no vertex are told, as any stray value is.
    if (const int stray = (x >= 3) + (y >= 3))
        EXPECT_EQ(script.shown(), std::vector<std::string>{"Part 0: " + std::to_string(stray) +
                                                           " of the 5 strip values its faces read name no vertex of "
                                                           "its 3."});
    else
        EXPECT_TRUE(script.shown().empty());

    // A strip that ends at the file's end: its last triangle, which would read the value after it, is left out.
    const std::string block = verticesOf(3) + fixtures::strip({0, 1, 2, 1});
    put("block.map", block);
    std::string atEnd;
    auto report = exportGeometryText(modelOf({{part(3, 0, 4, 0)}}), 0, platform::FolderItem(dir / "block.map"),
                                     {0, 3 * 68}, atEnd);
    ASSERT_TRUE(report.outcome.ok) << report.outcome.message;
    EXPECT_EQ(faceLines(atEnd), (std::vector<std::string>{"f -3/-3/-3 -2/-2/-2 -1/-1/-1",
                                                          "f -2/-2/-2 -1/-1/-1 -2/-2/-2"}));
    // One value more than the file holds: refused, nothing read.
    report = exportGeometryText(modelOf({{part(3, 0, 5, 0)}}), 0, platform::FolderItem(dir / "block.map"),
                                {0, 3 * 68}, atEnd);
    EXPECT_FALSE(report.outcome.ok);
    EXPECT_EQ(report.outcome.message,
              "Part 0 of the geometry names index data outside the map file. Nothing was exported.");
    EXPECT_TRUE(atEnd.empty());
}

TEST_F(ExportTest, StrayStripValuesAreReportedOncePerPart) {
    makeMap(verticesOf(6), fixtures::strip({0, 1, 7, 9, 2, 0, 1, 2, 5, 0}));
    // Part 0: values 0 1 7 9 (count 4) and the value after them, 2, that its last face reads, of 3 vertices.
    // Part 1: values 0 1 2 5 and 0 of 3 vertices. Part 2: clean.
    auto m = modelOf({{part(3, 0, 4, 0), part(3, 3 * 68, 4, 10), part(3, 0, 2, 10)}});
    const std::string text = exported(m, 0);
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[0], "Part 0: 2 of the 5 strip values its faces read name no vertex of its 3.");
    EXPECT_EQ(script.shown()[1], "Part 1: 1 of the 5 strip values its faces read name no vertex of its 3.");
    EXPECT_EQ(faceLines(text).size(), 3u + 3u + 1u); // still written as the map holds them
}

// The note counts the values the faces read: index count + 1 of them, the
// last triangle's one past the index count included, or index count when the
// file ends before that value and the last triangle is left out.
TEST_F(ExportTest, StrayStripValuesAreCountedAsTheFacesReadThem) {
    std::vector<uint16_t> allStray;
    for (uint16_t k = 0; k < 31; ++k)
        allStray.push_back(uint16_t(12 + k));
    struct Case {
        const char* what;
        size_t vertices;
        std::vector<uint16_t> strip; // to the end of the file
        typeParts p;
        std::string note; // empty: none
        size_t faces;
    };
    const Case cases[] = {
        {"31 values read, all stray", 12, allStray, part(12, 0, 30, 0),
         "Part 0: 31 of the 31 strip values its faces read name no vertex of its 12.", 29},
        {"only the value after the strip is stray", 4, {0, 1, 2, 3, 4}, part(4, 0, 4, 0),
         "Part 0: 1 of the 5 strip values its faces read name no vertex of its 4.", 3},
        {"a stray value after the one the last face reads", 4, {0, 1, 2, 3, 4}, part(4, 0, 3, 0), "", 2},
        {"the file ends at the strip's end", 3, {0, 1, 2, 5}, part(3, 0, 4, 0),
         "Part 0: 1 of the 4 strip values its faces read name no vertex of its 3.", 2},
        {"index count 1: no face, nothing read", 3, {7, 7}, part(3, 0, 1, 0), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("block.map", verticesOf(c.vertices) + fixtures::strip(c.strip));
        std::string text;
        const auto report = exportGeometryText(modelOf({{c.p}}), 0, platform::FolderItem(dir / "block.map"),
                                               {0, int64_t(c.vertices) * 68}, text);
        ASSERT_TRUE(report.outcome.ok) << report.outcome.message;
        EXPECT_EQ(faceLines(text).size(), c.faces);
        EXPECT_EQ(report.warnings, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
}

TEST_F(ExportTest, NoMapOpenIsReported) {
    Globals::myMapFile = platform::FolderItem();
    exported(modelOf({{part(1, 0, 0, 0)}}), 0);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].find("No map is open"), std::string::npos);
    EXPECT_FALSE(has("e.obj"));
}

TEST_F(ExportTest, NoModelNoRowOrCancelledDialogEndsSilently) {
    makeMap(verticesOf(3), fixtures::strip({0, 1, 2}));
    auto m = modelOf({{part(3, 0, 2, 0)}});
    exportOBJ(nullptr, 0);
    exportOBJ(&m, -1);
    // A row the lists still showed of an earlier model names no geometry of this one.
    exportOBJ(&m, 1);
    const typeMod2FileStructure empty;
    exportOBJ(&empty, 0);
    EXPECT_TRUE(script.requests().empty());
    script.cancel();
    exportOBJ(&m, 0);
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(files(), (std::vector<std::string>{"m.map"}));
}

// The exported lines read by the "Other OBJ" import: positions, texture
// coordinates and faces come back.
TEST_F(ExportTest, ExportThenImportGivesBackTheGeometry) {
    const std::vector<uint16_t> strip = {0, 1, 2, 2, 3, 3, 1, 2, 4, 5, 3};
    makeMap(verticesOf(6, 0.125f), fixtures::strip(strip));
    auto m = modelOf({{part(6, 0, 10, 0)}});
    const std::string text = exported(m, 0);
    ObjModel back;
    auto read = readObj(text, back);
    ASSERT_TRUE(read.ok) << read.message << text;
    ASSERT_EQ(back.vertices.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        const float f = 0.125f + float(i);
        EXPECT_EQ(back.vertices[i + 1]->x, f);
        EXPECT_EQ(back.vertices[i + 1]->y, f + 0.5f);
        EXPECT_EQ(back.vertices[i + 1]->z, -f);
        EXPECT_EQ(back.uvs[i + 1]->u, double(f / 8));
        EXPECT_EQ(float(back.uvs[i + 1]->v), 1 - f / 8);
    }
    // Every strip triangle as the map holds it, repeated values and all, is a face line;
    // the import keeps each as a face of the same three vertices.
    ASSERT_EQ(back.faces.size(), 9u); // index count 10: 9 triangles, the last reading value 10
    for (size_t j = 0; j < back.faces.size(); ++j)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(back.faces[j]->v[k + 1]->index - 1, strip[j + k]) << j;
    // And written again, the triangles that the strip draws are there.
    script.clear();
    answer("e.obj");
    importOBJ(Winding::Stored);
    const auto drawn = fixtures::decodeStrip(fixtures::strip16(get("out.indices")));
    for (size_t j = 0; j + 2 < strip.size(); ++j) {
        std::array<uint16_t, 3> t{strip[j], strip[j + 1], strip[j + 2]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), t), drawn.end()) << j;
    }
}
