// The Append Models window on a map opened in the converter window: its
// pickers, "Append" and "Cancel", and a map changed on disk since it was
// opened, which neither "Append" nor "Export to OBJ" may use.
#include "WindowFixture.h"

#include "tests/support/ModelFiles.h"
#include "tests/support/RefusedFifo.h"

#include <sstream>

using namespace window_test;

namespace {

uint32_t wordAt(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

std::string pattern(size_t n, uint8_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(uint8_t(seed + i * 7));
    return s;
}

} // namespace

struct AppendWindow : BrenvoWindow {
    void SetUp() override {
        // A block of 340 bytes of vertex data and 60 of index data.
        mapSpec.vertices.assign(340, 0x31);
        mapSpec.indices.assign(60, 0x13);
        BrenvoWindow::SetUp();
        put("n.vertices", pattern(136, 200));
        put("n.indices", pattern(20, 250));
    }
    class brenvo::AppendModelsWindow& showAppend() {
        w->TabPanel1->clickTab(2);
        w->PushButton4->push();
        return brenvo::AppendModelsWindow();
    }
    // Both "Browse" buttons answered, then "Append".
    void append(class brenvo::AppendModelsWindow& a, const std::string& v = "n.vertices",
                const std::string& i = "n.indices") {
        script.chooseFile(dir / v).chooseFile(dir / i);
        a.PushButton1->push();
        a.PushButton2->push();
        a.PushButton3->push();
    }
    std::optional<class brenvo::AppendModelsWindow*> openAppend() {
        auto* a = platform::ui::detail::findImplicit(std::type_index(typeid(class brenvo::AppendModelsWindow)));
        if (!a)
            return std::nullopt;
        return static_cast<class brenvo::AppendModelsWindow*>(a);
    }
};

TEST_F(AppendWindow, AppendPutsBothFilesIntoTheBlockAndClosesTheWindow) {
    openModel();
    const std::string before = fixtures::readFile(mapPath);
    auto& a = showAppend();
    append(a);
    EXPECT_EQ(a.StaticText2->text(), "n.vertices");
    EXPECT_EQ(a.StaticText4->text(), "n.indices");
    EXPECT_TRUE(script.shown().empty()) << script.shown().front();
    EXPECT_TRUE(a.isClosed());
    const std::string after = fixtures::readFile(mapPath);
    ASSERT_EQ(after.size(), before.size() + 156);
    const size_t block = map.modelOffset, index = map.indexOffset;
    EXPECT_EQ(after.substr(block + 340, 136), pattern(136, 200));
    EXPECT_EQ(after.substr(block + 476, 60), before.substr(block + 340, 60));
    EXPECT_EQ(after.substr(block + 536, 20), pattern(20, 250));
    EXPECT_EQ(wordAt(after, 16), index + 156);
    EXPECT_EQ(wordAt(after, index + 156 + 28), 476u);
    EXPECT_EQ(wordAt(after, index + 156 + 32), 556u);
    EXPECT_EQ(brenvo::Globals::offsettoindexdecomp, int32_t(index + 156));
    EXPECT_EQ(brenvo::Globals::vertex_size, 476);
    EXPECT_EQ(brenvo::Globals::modelsize, 556);
    settle();
    EXPECT_FALSE(openAppend());
}

TEST_F(AppendWindow, UpdateOffsetsBeforeAnAppendNamesWhereItsDataLands) {
    openModel();
    selectPart(0, 0);
    w->PushButton12->push();
    const auto& p = w->mymod2->Geometries[0].Parts[0];
    EXPECT_EQ(p.VertexPointer.rawPointer, 340);
    EXPECT_EQ(p.IndicesPointer.RawPointer[0], 60);
    append(showAppend());
    // Pressed again, it names the place behind the appended data.
    w->PushButton12->push();
    EXPECT_EQ(p.VertexPointer.rawPointer, 476);
    EXPECT_EQ(p.IndicesPointer.RawPointer[0], 80);
}

// The pages' own workflow: "Update Offsets" points the part at the end of the
// block's data, "Attach" takes the counts from the files (two more indices
// than the file holds), "Append" puts the files there, and "Export to OBJ"
// writes them back, its last triangles reading the values that follow the
// block in the map.
TEST_F(AppendWindow, UpdateOffsetsAttachAppendThenExportWritesTheAppendedModel) {
    openModel();
    std::string vertices;
    for (int i = 0; i < 4; ++i)
        vertices += fixtures::vertexRecord({float(i), 1, 2}, {0, 0, 1}, {0.25f * float(i), 0.5f});
    std::vector<uint16_t> values = {0, 1, 2, 3, 0, 1};
    put("q.vertices", vertices);
    put("q.indices", fixtures::strip(values));
    selectPart(2, 0); // the one part of geometry 2
    w->PushButton12->push();
    script.chooseFile(dir / "q.vertices").chooseFile(dir / "q.indices");
    w->PushButton9->push();
    const auto& p = w->mymod2->Geometries[2].Parts[0];
    ASSERT_EQ(p.getVertCount(), 4);
    ASSERT_EQ(p.getIndexCount(), 8);
    append(showAppend(), "q.vertices", "q.indices");
    ASSERT_TRUE(script.shown().empty()) << script.shown().front();
    settle();

    // Index count 8: triangles 0 to 6, the last reading value 8; the three values after the
    // strip are the first bytes behind the block.
    const std::string after = fixtures::readFile(mapPath);
    const size_t blockEnd = size_t(brenvo::Globals::vertex_offset) + size_t(brenvo::Globals::modelsize);
    ASSERT_EQ(blockEnd, map.modelOffset + 340 + 272 + 60 + 12);
    for (size_t at : {blockEnd, blockEnd + 2, blockEnd + 4})
        values.push_back(uint16_t(uint8_t(after[at]) | uint8_t(after[at + 1]) << 8));
    std::vector<std::string> faces;
    size_t strays = 0;
    auto r = [](int v) { return std::to_string(v - 4) + "/" + std::to_string(v - 4) + "/" + std::to_string(v - 4); };
    for (size_t j = 0; j + 2 < values.size(); ++j)
        faces.push_back("f " + r(values[j]) + " " + r(values[j + 1]) + " " + r(values[j + 2]));
    // The faces read the 8 values and the one after them.
    for (size_t j = 0; j < 9; ++j)
        strays += values[j] >= 4;

    script.chooseFile(dir / "out.obj");
    w->GeometriesList->setListIndex(2);
    w->OBJExport->push();
    std::vector<std::string> told;
    if (strays)
        told.push_back("Part 0: " + std::to_string(strays) + " of the 9 strip values its faces read name no vertex of "
                       "its 4.");
    EXPECT_EQ(script.shown(), told);
    ASSERT_TRUE(fs::exists(dir / "out.obj"));
    std::istringstream text(get("out.obj"));
    std::vector<std::string> lines, faceLines;
    for (std::string l; std::getline(text, l);) {
        lines.push_back(l);
        if (l.rfind("f ", 0) == 0)
            faceLines.push_back(l);
    }
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[2], "# Geometry Number 2");
    EXPECT_EQ(lines[3], "#Now for part number 1");
    EXPECT_EQ(lines[4], "v 0 1 2");
    EXPECT_EQ(lines[7], "v 3 1 2");
    EXPECT_EQ(lines[9], "vt 0.25 0.5");
    EXPECT_EQ(faceLines, faces); // 7 triangles: the strip's 4 and 3 reaching past the block's end
    EXPECT_EQ(faceLines.size(), 7u);
}

TEST_F(AppendWindow, ASecondAppendGoesBehindTheFirst) {
    openModel();
    append(showAppend());
    settle();
    put("m.vertices", pattern(68, 9));
    put("m.indices", pattern(4, 90));
    append(showAppend(), "m.vertices", "m.indices");
    EXPECT_TRUE(script.shown().empty()) << script.shown().front();
    const std::string after = fixtures::readFile(mapPath);
    const size_t block = map.modelOffset;
    EXPECT_EQ(after.substr(block + 340, 136), pattern(136, 200));
    EXPECT_EQ(after.substr(block + 476, 68), pattern(68, 9));
    EXPECT_EQ(after.substr(block + 544 + 60, 20), pattern(20, 250));
    EXPECT_EQ(after.substr(block + 544 + 80, 4), pattern(4, 90));
    EXPECT_EQ(brenvo::Globals::vertex_size, 544);
    EXPECT_EQ(brenvo::Globals::modelsize, 628);
    // Brenvo's own appends are no change on disk: the export still reads the map.
    for (auto& p : w->mymod2->Geometries[0].Parts) {
        p.setVertexCount(2);
        p.VertexPointer.rawPointer = 340;
        p.setIndexCount(2);
        p.IndicesPointer.RawPointer = {60, 60};
    }
    script.chooseFile(dir / "out.obj");
    w->GeometriesList->setListIndex(0);
    w->OBJExport->push();
    for (const auto& m : script.shown()) // the appended bytes are no strip: warnings only
        EXPECT_EQ(m.find("Open it again"), std::string::npos) << m;
    EXPECT_TRUE(fs::exists(dir / "out.obj"));
}

TEST_F(AppendWindow, AMapChangedOnDiskSinceItWasOpenedIsNotUsed) {
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
    } cases[] = {
        {"grown at its end", [](std::string& b) { b += std::string(4096, '\0'); }},
        {"cut short", [](std::string& b) { b.resize(b.size() - 64); }},
        {"index moved", [&](std::string& b) {
             // Someone else's append of 8 bytes: the index header moves and the sizes change.
             const uint32_t index = wordAt(b, 16);
             b.insert(map.modelOffset + 340, std::string(8, '\x55'));
             auto put32 = [&](size_t at, uint32_t v) {
                 for (int k = 0; k < 4; ++k)
                     b[at + k] = char(v >> (8 * k));
             };
             put32(16, index + 8);
             put32(index + 8 + 28, 348);
             put32(index + 8 + 32, 408);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        map.writeTo(mapPath);
        openModel();
        std::string changed = fixtures::readFile(mapPath);
        c.change(changed);
        fixtures::writeFile(mapPath, changed);
        script.clear();

        auto& a = showAppend();
        append(a);
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find("Open it again"), std::string::npos) << script.shown()[0];
        EXPECT_NE(script.shown()[0].find("The map was not changed."), std::string::npos);
        EXPECT_EQ(fixtures::readFile(mapPath), changed);
        EXPECT_FALSE(a.isClosed()); // the choices stay for another try

        script.clear();
        script.chooseFile(dir / "out.obj");
        w->GeometriesList->setListIndex(0);
        w->OBJExport->push();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find("Open it again"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "out.obj"));
        a.close();
        settle();
    }
    // Opened again, the changed map is appended to.
    script.clear();
    openModel();
    append(showAppend());
    EXPECT_TRUE(script.shown().empty()) << script.shown().front();
}

TEST_F(AppendWindow, CancelAndCancelledPickersLeaveTheMapAndTheChoices) {
    openModel();
    const std::string before = fixtures::readFile(mapPath);
    auto& a = showAppend();
    script.chooseFile(dir / "n.vertices").cancel();
    a.PushButton1->push();
    a.PushButton1->push(); // cancelled: the earlier choice stays
    EXPECT_EQ(a.StaticText2->text(), "n.vertices");
    ASSERT_TRUE(a.vertfolder);
    EXPECT_EQ(a.vertfolder->path(), dir / "n.vertices");
    // "Append" with only one file chosen is refused and touches nothing.
    a.PushButton3->push();
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_FALSE(a.isClosed());
    a.PushButton4->push();
    EXPECT_TRUE(a.isClosed());
    EXPECT_EQ(fixtures::readFile(mapPath), before);
}

TEST_F(AppendWindow, AppendWithNoMapOpenTouchesNothing) {
    put("warthog.meta", fixtures::buildMod2(model()).bytes);
    script.cancel().chooseFile(dir / "warthog.meta");
    w->PushButton1->push();
    const std::string before = fixtures::readFile(mapPath);
    auto& a = showAppend();
    append(a);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].find("No map is open"), std::string::npos);
    EXPECT_EQ(fixtures::readFile(mapPath), before);
}

// A FIFO where Brenvo reads a file is refused at once, naming it: its open
// would wait for a writer. A watcher lets a waiting reader go, so a read
// that waits fails the test rather than hangs it.
TEST_F(AppendWindow, AFifoWhereAFileIsReadIsRefusedAtOnceByName) {
    const struct {
        const char* what;
        const char* fifo;
        std::function<void(const fs::path& fifo)> read;
        std::string shown;
    } cases[] = {
        {"the map chosen in Open", "pipe.map",
         [&](const fs::path& fifo) {
             script.chooseFile(fifo).cancel();
             w->PushButton1->push();
         },
         "\u201Cpipe.map\u201D is not a file: it is a pipe or a device."},
        {"the vertex file of an Append", "pipe.vertices",
         [&](const fs::path&) {
             openModel();
             script.clear();
             append(showAppend(), "pipe.vertices", "n.indices");
         },
         "The file \"pipe.vertices\" could not be opened. The map was not changed."},
        {"the index file of an Append", "pipe.indices",
         [&](const fs::path&) {
             openModel();
             script.clear();
             append(showAppend(), "n.vertices", "pipe.indices");
         },
         "The file \"pipe.indices\" could not be opened. The map was not changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = fixtures::readFile(mapPath);
        ASSERT_NO_FATAL_FAILURE(
            fixtures::expectFifoRefused(script, dir / c.fifo, [&] { c.read(dir / c.fifo); }, c.shown));
        EXPECT_EQ(fixtures::readFile(mapPath), before);
        if (auto a = openAppend())
            (*a)->close();
        settle();
    }
}

// Opened through a link of the user's, the map the link names grows and the
// link stays a link.
TEST_F(AppendWindow, AMapOpenedThroughALinkGrowsWhereTheLinkLeads) {
    fs::create_directory(dir / "real");
    fs::rename(mapPath, dir / "real/test.map");
    fs::create_symlink("real/test.map", mapPath);
    const std::string before = fixtures::readFile(mapPath);
    openModel();
    append(showAppend());
    EXPECT_TRUE(script.shown().empty()) << script.shown().front();
    EXPECT_TRUE(fs::is_symlink(mapPath));
    EXPECT_EQ(fs::read_symlink(mapPath), "real/test.map");
    EXPECT_EQ(fixtures::readFile(dir / "real/test.map").size(), before.size() + 156);
    // What was read of it is what is there now: a second Append goes on.
    script.clear();
    append(showAppend());
    EXPECT_TRUE(script.shown().empty()) << script.shown().front();
    EXPECT_EQ(fixtures::readFile(dir / "real/test.map").size(), before.size() + 312);
}
