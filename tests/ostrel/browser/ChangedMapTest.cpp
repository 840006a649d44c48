// Every use Ostrel makes of what it read of a map, tried after another
// program changed the map: nothing changed, or new times over the same bytes,
// works as before; an Append by Brenvo, another map in its place, a tag's
// offset moved with the time put back, or the map gone from its path gets
// the one message, and nothing is written.
#include "ostrel/browser/batchextractwindow.h"
#include "ostrel/browser/injectWindow.h"
#include "ostrel/browser/previewWindow.h"
#include "ostrel/textures/TexturePage.h"
#include "platform/core/BinaryStream.h"
#include "platform/ui/Application.h"
#include "platform/ui/PictureDrop.h"
#include "platform/ui/Thread.h"
#include "tests/ostrel/browser/WindowFixture.h"
#include "tests/support/BitmapFixtures.h"
#include "tests/support/MapChanges.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace ostrel;
using namespace browser_test;
using fixtures::MapChange;
namespace fs = std::filesystem;

namespace {

const std::string kChanged = "\u201Cm.map\u201D has changed on disk since it was loaded. Load it again.";

size_t filesUnder(const fs::path& p) {
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(p))
        n += e.is_regular_file();
    return n;
}

class ChangedMap : public OstrelWindow {
protected:
    void SetUp() override {
        OstrelWindow::SetUp();
        BitmGlobals::createArrays();
        // A scenario, its BSP, a vehicle and the weapon it carries, and a
        // bitmap; a model data block for Brenvo to append to.
        spec.bsp.assign(256, 0xB5);
        spec.vertices.assign(340, 0x0F);
        spec.indices.assign(60, 0x0E);
        spec.tags = {tag("scnr", "levels\\test\\scenario", 128), tag("sbsp", "levels\\test\\bsp"),
                     tag("vehi", "vehicles\\hog\\hog", 96), tag("weap", "weapons\\gun\\gun", 96)};
        spec.tags[3].ids = {{16, 2, true}};
        fixtures::BitmapSpec image;
        image.format = 14;
        image.width = image.height = 8;
        image.mipmaps = 2; // so that a picture has levels to go to
        image.pixels = fixtures::randomBytes(48, 7);
        bitmaps.assign(64, '\xEE');
        spec.tags.push_back(fixtures::bitmapTag("ui\\hud\\bitmap0", {image}, bitmaps));
        // A rebuilt map of the same tags, its metas 512 bytes further on.
        auto rebuilt = spec;
        rebuilt.bsp.assign(768, 0xB5);
        other = fixtures::build(rebuilt).string();
    }
    void TearDown() override {
        for (auto type : {std::type_index(typeid(class previewWindow)), std::type_index(typeid(class injectWindow)),
                          std::type_index(typeid(class batchextractwindow))})
            if (auto* win = platform::ui::detail::findImplicit(type))
                win->close();
        settle();
        ASSERT_EQ(platform::ui::runningThreads(), 0);
    }

    void loadFresh() {
        fixtures::clearChange(map);
        fs::remove_all(out);
        fs::create_directories(out);
        fs::remove(dir / "m.map.bak");
        writeMap(spec, "m.map", &built);
        fixtures::writeFile(dir / "bitmaps.map", bitmaps);
        load(map);
        script.clear();
    }
    void selectTag(const std::string& cls, const std::string& name) {
        open(cls);
        select(name);
    }
    // The weapon's meta and structure file, extracted from the map as loaded.
    void extractWeapon() {
        selectTag("weap", "weapons\\gun\\gun");
        script.chooseFolder(out);
        w->PushButton4->push();
        ASSERT_EQ(script.shown(), std::vector<std::string>{"Finished Extracting"});
        script.clear();
    }
    void runBatch() {
        class batchextractwindow& b = batchextractwindow();
        b.EditField1->setText(out.string() + "/");
        b.PushButton2->push();
        for (int i = 0; i < 100000 && platform::ui::runningThreads() > 0; ++i)
            settle();
    }
    void selectBitmap() { selectTag("bitm", "ui\\hud\\bitmap0"); }

    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    std::string bitmaps, other;
    const fs::path map = dir / "m.map", out = dir / "tree";
};

struct Use {
    const char* what;
    const char* control;          // window and control, as "Window1.PushButton6"
    std::function<void()> before; // on the map as loaded
    std::function<void()> use;    // after the change
    std::function<void()> worked; // nothing changed: what it does
};

} // namespace

TEST_F(ChangedMap, EveryUseOfWhatWasReadChecksTheMapFirst) {
    const std::string dds = (dir / "new.dds").string();
    fixtures::writeFile(dds, fixtures::ddsFile("DXT1", 8, 8, std::string(48, 'r')));
    const auto nothing = [] {};
    const Use uses[] = {
        {"Inject Meta", "Window1.PushButton6", [&] { extractWeapon(); },
         [&] {
             script.chooseFile(out / "weapons/gun/gun.weap.meta");
             w->PushButton6->push();
         },
         [&] { EXPECT_EQ(script.shown(), std::vector<std::string>{"Meta Injected"}); }},
        {"Save Offsets", "Window1.PushButton2", [&] { selectTag("weap", "weapons\\gun\\gun"); },
         [&] { w->PushButton2->push(); },
         [&] {
             EXPECT_TRUE(script.shown().empty());
             EXPECT_TRUE(fs::exists(dir / "m.map.bak"));
         }},
        {"Save Meta", "Window1.PushButton4", [&] { selectTag("weap", "weapons\\gun\\gun"); },
         [&] {
             script.chooseFolder(out);
             w->PushButton4->push();
         },
         [&] {
             EXPECT_EQ(script.shown(), std::vector<std::string>{"Finished Extracting"});
             EXPECT_EQ(filesUnder(out), 2u);
         }},
        {"Save Meta, recursive", "Window1.PushButton4",
         [&] {
             selectTag("weap", "weapons\\gun\\gun");
             w->recursive->setValue(true);
         },
         [&] {
             script.chooseFolder(out);
             w->PushButton4->push();
         },
         [&] {
             EXPECT_EQ(script.shown(), std::vector<std::string>{"Finished Extracting"});
             EXPECT_EQ(filesUnder(out), 4u);
         }},
        {"Batch Extract", "batchextractwindow.PushButton2", nothing, [&] { runBatch(); },
         [&] {
             ASSERT_EQ(script.shown().size(), 1u);
             EXPECT_EQ(script.shown()[0].rfind("Batch Extraction Complete!", 0), 0u) << script.shown()[0];
         }},
        {"Extract Texture", "Window1.PushButton5", [&] { selectBitmap(); },
         [&] {
             script.chooseFile(dir / "out.dds");
             w->PushButton5->push();
         },
         [&] {
             EXPECT_TRUE(script.shown().empty());
             EXPECT_TRUE(fs::exists(dir / "out.dds"));
             fs::remove(dir / "out.dds");
         }},
        {"Inject Texture", "Window1.PushButton7", [&] { selectBitmap(); },
         [&] {
             script.chooseFile(dds);
             w->PushButton7->push();
         },
         [&] {
             EXPECT_TRUE(script.shown().empty());
             EXPECT_NE(fixtures::readFile(dir / "bitmaps.map"), bitmaps);
         }},
        {"Preview", "Window1.PushButton8", [&] { selectBitmap(); }, [&] { w->PushButton8->push(); },
         [&] { EXPECT_TRUE(w->PushButton9->enabled()); }},
        {"Export", "Window1.PushButton9",
         [&] {
             selectBitmap();
             w->PushButton8->push();
         },
         [&] {
             script.choosePicture(dir / "out.png", "png");
             w->PushButton9->push();
         },
         [&] {
             EXPECT_TRUE(script.shown().empty());
             EXPECT_TRUE(fs::exists(dir / "out.png"));
             fs::remove(dir / "out.png");
         }},
        {"Inject (a picture)", "injectWindow.PushButton1",
         [&] {
             selectBitmap();
             w->PushButton10->push();
             settle();
             QImage picture(8, 8, QImage::Format_RGB32);
             picture.fill(qRgb(200, 40, 90));
             ASSERT_TRUE(platform::ui::dropOnCanvas(*injectWindow().newTextureCanvas, &picture, {}));
         },
         [&] { injectWindow().PushButton1->push(); },
         [&] {
             EXPECT_TRUE(script.shown().empty()) << ::testing::PrintToString(script.shown());
             EXPECT_NE(fixtures::readFile(dir / "bitmaps.map"), bitmaps);
         }},
        {"Select a bitmap", "Window1.ListBox1", nothing, [&] { selectBitmap(); },
         [&] {
             EXPECT_TRUE(script.shown().empty());
             EXPECT_GT(w->textureimages->ListCount(), 0);
         }},
    };
    // Every button of the windows that work on the loaded map has its row
    // here, or uses nothing read of the map's file: a new one needs either.
    const std::set<std::string> readsNothing = {
        "Window1.PushButton1",            // Load: reads a map anew
        "Window1.PushButton3",            // Swap: two offsets in memory, which Save Offsets writes
        "Window1.PushButton10",           // opens the injection window on the record in memory
        "batchextractwindow.PushButton1", // Browse
    };
    std::set<std::string> tried;
    for (const Use& u : uses)
        tried.insert(u.control);
    const auto everyButton = [&](const std::string& window, platform::ui::Window& win) {
        for (const auto& c : win.controls())
            if (dynamic_cast<platform::ui::PushButton*>(c.get())) {
                const std::string name = window + "." + c->name();
                EXPECT_TRUE(tried.count(name) + readsNothing.count(name) == 1) << name << ": no row, or two";
            }
    };
    everyButton("Window1", *w);
    everyButton("injectWindow", injectWindow());
    everyButton("batchextractwindow", batchextractwindow());
    for (const Use& u : uses) {
        for (MapChange c : fixtures::kMapChanges) {
            SCOPED_TRACE(std::string(u.what) + ", " + fixtures::nameOf(c));
            loadFresh();
            w->recursive->setValue(false);
            u.before();
            fixtures::changeMap(map, c, other);
            const std::string onDisk = fixtures::readFile(map);
            const size_t files = filesUnder(out);
            script.clear();
            u.use();
            if (!fixtures::changesWhatWasRead(c)) {
                u.worked();
                continue;
            }
            EXPECT_EQ(script.shown(), std::vector<std::string>{kChanged});
            EXPECT_EQ(fixtures::readFile(map), onDisk);
            EXPECT_EQ(fixtures::readFile(dir / "bitmaps.map"), bitmaps);
            EXPECT_EQ(filesUnder(out), files);
            EXPECT_FALSE(fs::exists(dir / "m.map.bak"));
            EXPECT_FALSE(fs::exists(dir / "out.dds"));
            EXPECT_FALSE(fs::exists(dir / "out.png"));
        }
    }
}

TEST_F(ChangedMap, OstrelsOwnWritesAreNotTakenForAnotherProgramsChange) {
    loadFresh();
    extractWeapon();
    script.chooseFile(out / "weapons/gun/gun.weap.meta");
    w->PushButton6->push();
    w->PushButton2->push();
    selectBitmap();
    script.chooseFile(dir / "none.dds");
    fixtures::writeFile(dir / "none.dds", fixtures::ddsFile("DXT1", 8, 8, std::string(48, 'q')));
    w->PushButton7->push();
    selectTag("weap", "weapons\\gun\\gun");
    script.chooseFile(out / "weapons/gun/gun.weap.meta");
    w->PushButton6->push();
    script.chooseFolder(out);
    w->PushButton4->push();
    EXPECT_EQ(script.shown(), (std::vector<std::string>{"Meta Injected", "Meta Injected", "Finished Extracting"}));
}

// The first meta lies just after the tag names: a meta of its own injected
// there is Ostrel's write, not another program's, for the uses after it.
TEST_F(ChangedMap, AMetaInjectedJustAfterTheNamesIsOstrelsOwnWrite) {
    loadFresh();
    selectTag("scnr", "levels\\test\\scenario");
    script.chooseFolder(out);
    w->PushButton4->push();
    const fs::path meta = out / "levels/test/scenario.scnr.meta";
    ASSERT_TRUE(fs::exists(meta));
    std::string edited = fixtures::readFile(meta);
    ASSERT_GE(edited.size(), 16u);
    edited[8] = '\x11'; // a byte of the meta's own, near its start
    fixtures::writeFile(meta, edited);
    script.clear();
    for (int i = 0; i < 2; ++i) {
        script.chooseFile(meta);
        w->PushButton6->push();
    }
    script.chooseFolder(out);
    w->PushButton4->push();
    EXPECT_EQ(script.shown(), (std::vector<std::string>{"Meta Injected", "Meta Injected", "Finished Extracting"}));
    EXPECT_EQ(fixtures::readFile(map).substr(built.tags[0].metaOffset + 8, 1), "\x11");
}

TEST_F(ChangedMap, ABatchExtractionStopsAtTheNextTagOnceTheMapHasChanged) {
    loadFresh();
    // Made before the run: an Append hands over to the event loop, where the
    // run would go on from the map not yet replaced.
    const auto append = fixtures::changeReady(map, MapChange::Append, other);
    class batchextractwindow& b = batchextractwindow();
    b.EditField1->setText(out.string() + "/");
    b.PushButton2->push();
    ASSERT_EQ(platform::ui::runningThreads(), 1);
    platform::ui::runThreadTurns(1); // the first tag
    ASSERT_EQ(filesUnder(out), 2u);
    append();
    for (int i = 0; i < 100000 && platform::ui::runningThreads() > 0; ++i)
        settle();
    EXPECT_EQ(script.shown(), std::vector<std::string>{kChanged});
    ASSERT_FALSE(script.requests().empty());
    EXPECT_EQ(script.requests().back().informativeText,
              "The batch extraction stopped after 1 of its 5 tags. The files written so far are whole.");
    // About the main window's map: a sheet on it.
    EXPECT_EQ(script.requests().back().kind, platform::ui::ModalKind::Alert);
    EXPECT_EQ(script.requests().back().parent, w);
    EXPECT_EQ(filesUnder(out), 2u);
}

TEST_F(ChangedMap, ARecursiveSaveMetaStopsAtTheNextTagOnceTheMapHasChanged) {
    loadFresh();
    selectTag("weap", "weapons\\gun\\gun");
    bool changed = false;
    // Asked between two tags whether the window still holds the map: the map changes just then.
    const ExtractionSource source{*w->myMap, w->myRealMap, w->mapname->text(), [&] {
                                      if (!std::exchange(changed, true))
                                          fixtures::changeMap(map, MapChange::Append, other);
                                      return true;
                                  }};
    const auto report = MetaExtraction(source).saveMeta(w->currentTag(), true, out.string() + "/", 0, 0);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(report.abandoned);
    EXPECT_EQ(report.written, std::vector<std::string>{"weapons\\gun\\gun"});
    EXPECT_EQ(report.problems, std::vector<std::string>{kChanged});
    EXPECT_EQ(filesUnder(out), 2u);
}

// Another program's save while Save Offsets copies the map would be undone by
// the copy taking the map's name: it is looked for again just before.
TEST_F(ChangedMap, SaveOffsetsDoesNotUndoAChangeMadeWhileItCopiesTheMap) {
    for (const MapChange c : {MapChange::Append, MapChange::Replaced, MapChange::IndexMovedTimePutBack}) {
        SCOPED_TRACE(fixtures::nameOf(c));
        loadFresh();
        selectTag("weap", "weapons\\gun\\gun");
        std::string theirs;
        {
            fixtures::AtFirstHandOver save(
                [&, change = fixtures::changeReady(map, c, other)] {
                    change();
                    theirs = fixtures::readFile(map);
                },
                platform::ui::pumpEvents);
            w->PushButton2->push();
            ASSERT_TRUE(save.happened());
        }
        EXPECT_EQ(script.shown(), std::vector<std::string>{kChanged});
        // Said as when it had changed before: a warning sheet on the window.
        ASSERT_FALSE(script.requests().empty());
        EXPECT_EQ(script.requests().back().kind, platform::ui::ModalKind::Alert);
        EXPECT_EQ(script.requests().back().parent, w);
        EXPECT_EQ(w->lastSaveError, kChanged);
        EXPECT_EQ(fixtures::readFile(map), theirs);
        EXPECT_FALSE(fs::exists(dir / "m.map.bak"));
        EXPECT_FALSE(fs::exists(dir / "m.map.oStrel.\u221E\u221E\u221E")) << "the copy is removed";
    }
}

// Another Ostrel's BSP injected in place while Save Offsets copies the map,
// into a part already copied, is not undone; a touch then is no change.
TEST_F(ChangedMap, SaveOffsetsDoesNotUndoAWriteInPlaceMadeWhileItCopiesTheMap) {
    for (const bool touchedOnly : {false, true}) {
        SCOPED_TRACE(touchedOnly ? "touched" : "a BSP written in place");
        loadFresh();
        selectTag("weap", "weapons\\gun\\gun");
        std::string theirs;
        {
            fixtures::AtFirstHandOver save(
                [&] {
                    if (touchedOnly) {
                        fixtures::changeMap(map, MapChange::Touched, other);
                    } else {
                        std::string bytes = fixtures::readFile(map);
                        bytes.replace(0x800, 16, std::string(16, '\x42'));
                        fixtures::writeFile(map, bytes);
                    }
                    theirs = fixtures::readFile(map);
                },
                platform::ui::pumpEvents);
            w->PushButton2->push();
            ASSERT_TRUE(save.happened());
        }
        if (touchedOnly) {
            EXPECT_TRUE(script.shown().empty());
            EXPECT_EQ(w->lastSaveError, "");
            EXPECT_EQ(fixtures::readFile(dir / "m.map.bak"), theirs);
            continue;
        }
        EXPECT_EQ(script.shown(), std::vector<std::string>{kChanged});
        EXPECT_EQ(w->lastSaveError, kChanged);
        EXPECT_EQ(fixtures::readFile(map), theirs);
        EXPECT_FALSE(fs::exists(dir / "m.map.bak"));
    }
}

// The image record reaches the map, then the pixels fail to reach bitmaps.map:
// the map holds Ostrel's own write, which is no other program's change.
TEST_F(ChangedMap, ATextureWhosePixelsFailAfterItsRecordLeavesTheMapOstrelsOwn) {
    loadFresh();
    // Noted a while ago: the record's write gives the map a time of its own.
    fs::last_write_time(map, fs::last_write_time(map) - std::chrono::seconds(10));
    load(map);
    selectBitmap();
    const fs::path dds = dir / "new.dds";
    fixtures::writeFile(dds, fixtures::ddsFile("DXT1", 8, 8, std::string(48, 'r')));
    script.chooseFile(dds);
    platform::BinaryStream::setWriteFaultHook(
        [](const fs::path& p, int64_t, size_t n) { return p.filename() == "bitmaps.map" ? 0 : n; });
    w->PushButton7->push();
    platform::BinaryStream::setWriteFaultHook(nullptr);
    EXPECT_EQ(script.shown(), std::vector<std::string>{"The pixel data could not be written into bitmaps.map."});
    script.clear();
    w->PushButton8->push();
    EXPECT_TRUE(script.shown().empty()) << ::testing::PrintToString(script.shown());
    EXPECT_TRUE(w->PushButton9->enabled());
}

// A change that lands after the check by name: before the map is opened for
// writing, nothing is written into it; just after, the write goes into the
// file that was checked, and the next use is refused.
TEST_F(ChangedMap, AnInPlaceWriteChecksTheFileItWritesInto) {
    const fs::path dds = dir / "new.dds";
    fixtures::writeFile(dds, fixtures::ddsFile("DXT1", 8, 8, std::string(48, 'r')));
    struct Write {
        const char* what;
        std::function<void()> arrange; // on the map as loaded
        std::function<void()> write;   // straight past the check by name
        std::function<void()> use;     // the button (the window's method)
    };
    const Write writes[] = {
        {"Inject Meta", [&] { extractWeapon(); },
         [&] {
             const auto r = w->myRealMap->injectMeta(platform::FolderItem(out / "weapons/gun/gun.weap.meta"),
                                                     w->currentTag(), 0);
             EXPECT_TRUE(r.changedOnDisk);
             EXPECT_FALSE(r.written);
         },
         [&] {
             script.chooseFile(out / "weapons/gun/gun.weap.meta");
             w->PushButton6->push();
         }},
        {"Inject Texture", [&] { selectBitmap(); },
         [&] {
             const auto r = TexturePage::injectTexture(*w->myMap, *BitmGlobals::second[1], platform::FolderItem(dds),
                                                       w->myRealMap.get());
             EXPECT_TRUE(r.changedOnDisk);
             EXPECT_FALSE(r.recordWritten);
         },
         [&] {
             script.chooseFile(dds);
             w->PushButton7->push();
         }},
        {"the pointer fix-up", [&] { extractWeapon(); },
         [&] {
             const ExtractionSource source{*w->myMap, w->myRealMap, w->mapname->text(), {}};
             EXPECT_FALSE(fixUpPointers(source, platform::FolderItem(out / "weapons/gun/gun.weap.meta"),
                                        w->currentTag()));
         },
         [&] { w->injectMeta(platform::FolderItem(out / "weapons/gun/gun.weap.meta"), w->currentTag()); }},
    };
    for (const Write& u : writes)
        for (const MapChange c : {MapChange::Append, MapChange::Replaced, MapChange::IndexMovedTimePutBack}) {
            SCOPED_TRACE(std::string(u.what) + ", " + fixtures::nameOf(c));
            loadFresh();
            u.arrange();
            script.clear();
            fixtures::changeMap(map, c, other);
            const std::string theirs = fixtures::readFile(map);
            u.write();
            EXPECT_EQ(fixtures::readFile(map), theirs) << "between the check and the open";
            EXPECT_EQ(fixtures::readFile(dir / "bitmaps.map"), bitmaps);
            EXPECT_TRUE(script.shown().empty());

            loadFresh();
            u.arrange();
            auto change = fixtures::changeReady(map, c, other);
            bool changed = false;
            platform::BinaryStream::setWriteFaultHook([&](const fs::path& p, int64_t, size_t n) {
                if (p == map && !std::exchange(changed, true))
                    change(); // just after the open, at the first byte
                return n;
            });
            u.use();
            platform::BinaryStream::setWriteFaultHook(nullptr);
            ASSERT_TRUE(changed);
            script.clear();
            script.chooseFolder(out);
            w->PushButton4->push();
            EXPECT_EQ(script.shown(), std::vector<std::string>{kChanged}) << "the next use, after the open";
        }
}
