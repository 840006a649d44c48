// "Append" and "Export to OBJ" after another program changed the open map:
// nothing changed works as before; an Append by another Brenvo, another map
// in its place, or the same bytes written again gets "Open it again", and
// nothing is written.
#include "ConverterFixture.h"

#include "brenvo/converter/AppendModels.h"
#include "brenvo/converter/OpenedMap.h"
#include "tests/support/MapChanges.h"

#include <functional>
#include <string>

using namespace brenvo;
using fixtures::MapChange;

namespace {

const std::string kAgain =
    "The map \"m.map\" on disk no longer matches the map that was opened: it has changed since. Open it again.";

struct ChangedMapTest : ConverterTest {
    std::filesystem::path mapPath = dir / "m.map";
    fixtures::MapSpec spec;
    typeMod2FileStructure model;

    ChangedMapTest() {
        spec.bsp.assign(64, 7);
        for (int i = 0; i < 3; ++i)
            spec.vertices.resize(spec.vertices.size() + 68, uint8_t(i + 1));
        const std::string strip = fixtures::strip({0, 1, 2});
        spec.indices.assign(strip.begin(), strip.end());
        fixtures::TagSpec t;
        t.cls = "mod2";
        t.name = "models\\thing";
        t.meta.assign(64, 0);
        spec.tags = {t};
        Geometries g;
        g.Geometries.parts.chunkCount = 1;
        g.Parts.resize(1);
        g.Parts[0].VertexPointer.Count = 3;
        g.Parts[0].IndicesPointer.Count = 2;
        model.Geometries.push_back(g);
        put("n.vertices", std::string(68, 'v'));
        put("n.indices", std::string(4, 'i'));
    }
    ~ChangedMapTest() override { forgetOpenedMap(); }

    // As the window opens a map.
    void open() {
        noteOpenedMap(platform::FolderItem(mapPath));
        Globals::readInMap(platform::FolderItem(mapPath));
        Globals::myMapFile = platform::FolderItem(mapPath);
    }
    void append() { appendModelsAction(platform::FolderItem(dir / "n.vertices"), platform::FolderItem(dir / "n.indices")); }
    void exportObj() {
        script.chooseFile(dir / "e.obj");
        exportOBJ(&model, 0);
    }
};

} // namespace

TEST_F(ChangedMapTest, AppendAndExportCheckTheMapFirst) {
    auto rebuilt = spec;
    rebuilt.bsp.assign(576, 7);
    const std::string other = fixtures::build(rebuilt).string();
    struct Use {
        const char* what;
        std::function<void()> use;
        std::function<void(const std::string& before)> worked;
        const char* says; // after the message when refused
    };
    const Use uses[] = {
        {"Append", [&] { append(); },
         [&](const std::string& before) {
             EXPECT_TRUE(script.shown().empty());
             EXPECT_EQ(get("m.map").size(), before.size() + 72);
             // Brenvo's own append is not taken for another program's.
             append();
             EXPECT_TRUE(script.shown().empty());
             EXPECT_EQ(get("m.map").size(), before.size() + 144);
         },
         " The map was not changed."},
        {"Export to OBJ", [&] { exportObj(); },
         [&](const std::string&) {
             EXPECT_TRUE(script.shown().empty());
             EXPECT_TRUE(has("e.obj"));
         },
         " Nothing was exported."},
    };
    for (const Use& u : uses)
        for (const MapChange c : fixtures::kMapChanges) {
            SCOPED_TRACE(std::string(u.what) + ", " + fixtures::nameOf(c));
            std::filesystem::remove(dir / "e.obj");
            fixtures::clearChange(mapPath);
            fixtures::build(spec).writeTo(mapPath);
            open();
            if (c == MapChange::Append) {
                // Another Brenvo's: made on a copy, then put in place as its Append does.
                const std::string appended = fixtures::appendedByBrenvo(mapPath);
                open();
                fixtures::changeMap(mapPath, MapChange::Replaced, appended);
            } else {
                fixtures::changeMap(mapPath, c, other);
            }
            const std::string onDisk = get("m.map");
            script.clear();
            u.use();
            // Brenvo relies on the index offset and the model data block's, not a tag's.
            if (!fixtures::changesWhatWasRead(c) || c == MapChange::IndexMovedTimePutBack) {
                u.worked(onDisk);
                continue;
            }
            const bool gone = c == MapChange::MovedAway || c == MapChange::LinkLoop;
            // The Append finds no map to append to before it looks at what was read.
            if (gone && std::string(u.what) == "Append")
                EXPECT_EQ(script.shown(),
                          std::vector<std::string>{"No map is open to append the model data to." + std::string(u.says)});
            else
                EXPECT_EQ(script.shown(), std::vector<std::string>{kAgain + u.says});
            EXPECT_EQ(get("m.map"), onDisk);
            EXPECT_FALSE(has("e.obj"));
        }
}

// Another program's save while the Append copies the map would be undone by
// the grown copy taking the map's name: it is looked for again just before.
TEST_F(ChangedMapTest, AnAppendDoesNotUndoAChangeMadeWhileItCopiesTheMap) {
    auto rebuilt = spec;
    rebuilt.bsp.assign(576, 7);
    const std::string other = fixtures::build(rebuilt).string();
    for (const MapChange c : {MapChange::Append, MapChange::Replaced}) {
        SCOPED_TRACE(fixtures::nameOf(c));
        fixtures::build(spec).writeTo(mapPath);
        auto change = fixtures::changeReady(mapPath, c, other);
        open(); // the Append made ready left Brenvo's values as another Brenvo's
        std::string theirs;
        script.clear();
        {
            fixtures::AtFirstHandOver copying([&] {
                change();
                theirs = get("m.map");
            });
            append();
            ASSERT_TRUE(copying.happened());
        }
        EXPECT_EQ(script.shown(), std::vector<std::string>{kAgain + " The map was not changed."});
        EXPECT_EQ(get("m.map"), theirs);
        EXPECT_EQ(files(), (std::vector<std::string>{"m.map", "n.indices", "n.vertices"})) << "the copy is removed";
    }
}

// Another program's write in place while the Append copies the map, into a
// part already copied (its BSP), is not undone; a touch then is no change.
TEST_F(ChangedMapTest, AnAppendDoesNotUndoAWriteInPlaceMadeWhileItCopiesTheMap) {
    for (const bool touchedOnly : {false, true}) {
        SCOPED_TRACE(touchedOnly ? "touched" : "a BSP written in place");
        fixtures::build(spec).writeTo(mapPath);
        open();
        std::string theirs;
        script.clear();
        {
            fixtures::AtFirstHandOver copying([&] {
                if (touchedOnly) {
                    fixtures::changeMap(mapPath, MapChange::Touched, "");
                } else {
                    std::string bytes = get("m.map");
                    bytes.replace(0x800, 16, std::string(16, '\x42'));
                    put("m.map", bytes);
                }
                theirs = get("m.map");
            });
            append();
            ASSERT_TRUE(copying.happened());
        }
        if (touchedOnly) {
            EXPECT_TRUE(script.shown().empty());
            EXPECT_EQ(get("m.map").size(), theirs.size() + 72) << "appended";
            continue;
        }
        EXPECT_EQ(script.shown(), std::vector<std::string>{kAgain + " The map was not changed."});
        EXPECT_EQ(get("m.map"), theirs);
        EXPECT_EQ(files(), (std::vector<std::string>{"m.map", "n.indices", "n.vertices"})) << "the copy is removed";
    }
}
