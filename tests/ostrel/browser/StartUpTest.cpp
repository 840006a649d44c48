/*
 * Tests for the Ostrel main window, run through the OstrelWindow fixture and the w, script, dir,
 * settle, load, open, select, column and writeMap it provides. They cover the file types and menus
 * registered at start-up, and the Batch Extract and Map Rebuild windows, which each command key
 * shows as one instance at a time. They check that quitting or closing the main window ends the
 * event loop, and that the designed layout grows with the window. Maps are loaded by the button,
 * by a drop and from the command line; these loads must refuse files that are not maps, keep the
 * open map, and leave every file's bytes as they were.
 */
#include "WindowFixture.h"

#include "ostrel/browser/batchextractwindow.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "ostrel/mapfile/Map.h"
#include "platform/core/FileTypes.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Application.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/ByteNames.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QWindow>
#include <QMenu>
#include <QTimer>

#include <filesystem>

using namespace browser_test;
using platform::ui::Rect;
namespace fs = std::filesystem;

TEST_F(OstrelWindow, StartUpRegistersTheNineFileTypesInOrder) {
    std::vector<std::string> names;
    for (const auto& t : platform::FileTypes::all())
        names.push_back(t.name);
    // "special/any" is registered twice; the registry keeps it once, at its first place.
    const std::vector<std::string> expected{"text", "map", "special/folder", "special/any", "meta",
                                            "xml",  "dds", "image/x-tiff"};
    EXPECT_EQ(names, expected);
    auto meta = platform::FileTypes::find("meta");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->macCreator, "TnWk");
    EXPECT_EQ(meta->macType, "MeTa");
    // The upper-case extension is expected to match the type as well.
    EXPECT_TRUE(platform::FileTypes::matches("image/x-tiff", "a.TIFF"));
    // Start-up also makes the main window the receiver of map info; the test at 573 expects it to
    // be cleared once that window closes.
    EXPECT_EQ(ostrel::Map::infoReceiver(), w);
}

TEST_F(OstrelWindow, MenusCarryTheirCaptionsCommandKeysAndHandlers) {
    struct Row {
        const char* name;
        const char* caption;
        char key;
    };
    const Row rows[] = {{"FileBatchExtract", "Batch Extract\u2026", 'B'}, {"FileMapRebuild", "Map Rebuild\u2026", 'M'},
                        {"FileQuit", "Quit", 'Q'},  {"EditUndo", "Undo", 'Z'}, {"EditCut", "Cut", 'X'},
                        {"EditCopy", "Copy", 'C'},  {"EditPaste", "Paste", 'V'}, {"EditClear", "Clear", 0}};
    for (const auto& r : rows) {
        auto* item = w->menuBar()->item(r.name);
        ASSERT_NE(item, nullptr) << r.name;
        EXPECT_EQ(item->caption(), r.caption);
        EXPECT_EQ(item->commandKey(), r.key) << r.name;
    }
    EXPECT_EQ(w->FileMenu()->caption(), "&File");
    // The six items are Undo, a separator, Cut, Copy, Paste and Clear, which is why index 1 is the
    // separator (see the test at 629).
    EXPECT_EQ(w->EditMenu()->items().size(), 6u);
    EXPECT_TRUE(w->EditMenu()->items()[1]->isSeparator());
    EXPECT_EQ(w->FileQuit(), w->menuBar()->item("FileQuit"));
    EXPECT_EQ(w->EditClear()->name(), "EditClear");
    EXPECT_EQ(w->FileBatchExtract()->name(), "FileBatchExtract");
    // The window's bar is the application's single MenuBar1, which is why its keys still act while
    // other windows are in front.
    EXPECT_EQ(w->menuBar(), &ostrel::MenuBar1());
}

TEST_F(OstrelWindow, FileCommandsShowTheSameWindowEachTime) {
    auto* bar = w->menuBar();
    // The call returns false and still shows the window, as the next lines check.
    EXPECT_FALSE(bar->commandKey('B'));
    class ostrel::batchextractwindow& batch = ostrel::batchextractwindow();
    EXPECT_TRUE(batch.isVisible());
    EXPECT_EQ(batch.title(), "Batch Extract");
    bar->commandKey('B');
    // While the window lives, each call returns the same instance instead of making a second one.
    EXPECT_EQ(&ostrel::batchextractwindow(), &batch);
    batch.widget()->close(); // the close box ends it; the next use makes a new one
    // The settle lets the closed window's deletion run, so the next 'B' makes a new window whose
    // progress bar starts at 0.
    settle();
    bar->commandKey('B');
    settle();
    class ostrel::batchextractwindow& again = ostrel::batchextractwindow();
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(again.ProgressBar1->value(), 0);

    // Triggering the menu item and pressing 'M' reach the same window.
    w->FileMapRebuild()->trigger();
    class ostrel::maprebuildwindow& rebuild = ostrel::maprebuildwindow();
    EXPECT_TRUE(rebuild.isVisible());
    EXPECT_EQ(rebuild.title(), "Map Rebuild");
    bar->commandKey('M');
    EXPECT_EQ(&ostrel::maprebuildwindow(), &rebuild);
    // Both are left hidden rather than closed.
    again.hide();
    rebuild.hide();
}

// The menu bar is the application's: with the Batch Extract window in
// front, which shows no bar, its command keys still act.
TEST_F(OstrelWindow, TheMenuKeysActWithTheBatchExtractWindowInFront) {
    // A rebuild window still visible from an earlier test would let the check at 319 pass without
    // Ctrl+M, so it is hidden first.
    if (auto* earlier = platform::ui::existingInstance<class ostrel::maprebuildwindow>())
        earlier->hide();
    ASSERT_TRUE(uitest::bringToFront(*w));
    // The tests treat an empty result from pressKeys as every key having been delivered.
    EXPECT_EQ(uitest::pressKeys("Ctrl+B"), "");
    class ostrel::batchextractwindow& batch = ostrel::batchextractwindow();
    ASSERT_TRUE(uitest::bringToFront(batch));
    EXPECT_EQ(uitest::pressKeys("Ctrl+M"), "");
    auto* rebuild = platform::ui::existingInstance<class ostrel::maprebuildwindow>();
    ASSERT_NE(rebuild, nullptr) << "Ctrl+M";
    EXPECT_TRUE(rebuild->isVisible());
    rebuild->hide();
    // Ctrl+Q from the batch window must end the event loop, just as it does from the main window.
    EXPECT_TRUE(uitest::endsTheEventLoop([&] {
        uitest::bringToFront(batch);
        uitest::pressKeys("Ctrl+Q");
    })) << "Ctrl+Q";
    // Hides the batch window if it outlived the quit, so it does not show in later tests.
    if (auto* still = platform::ui::existingInstance<class ostrel::batchextractwindow>())
        still->hide();
}

// A window shown again by its menu key comes to the front with the
// keyboard: what the user types goes into the window they see.
TEST_F(OstrelWindow, AWindowShownAgainByItsKeyTakesTheKeyboard) {
    ASSERT_TRUE(uitest::bringToFront(*w));
    EXPECT_EQ(uitest::pressKeys("Ctrl+B, Ctrl+M"), "");
    class ostrel::batchextractwindow& batch = ostrel::batchextractwindow();
    class ostrel::maprebuildwindow& rebuild = ostrel::maprebuildwindow();
    const struct {
        const char* key;
        platform::ui::Window& shown;
        platform::ui::Window& behind;
    } cases[] = {{"Ctrl+B", batch, rebuild}, {"Ctrl+M", rebuild, batch}, {"Ctrl+B", batch, *w}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " over " + c.behind.title());
        ASSERT_TRUE(uitest::bringToFront(c.behind));
        EXPECT_EQ(uitest::pressKeys(c.key), "");
        // Activation comes from the window system and can lag, so this waits up to 2000 ms before
        // the checks.
        EXPECT_TRUE(QTest::qWaitForWindowActive(c.shown.widget(), 2000));
        EXPECT_EQ(QApplication::activeWindow(), c.shown.widget());
        // The keys that follow go there.
        EXPECT_EQ(QGuiApplication::focusWindow(), c.shown.widget()->windowHandle());
    }
    batch.hide();
    rebuild.hide();
}

TEST_F(OstrelWindow, F10OpensTheFileMenu) {
    ASSERT_TRUE(uitest::bringToFront(*w));
    EXPECT_EQ(uitest::menuOpenedBy("F10"), "FileMenu");
}

// Closing the main window ends the program as it does when it is the only
// window: none of the others is left to live on without it.
TEST_F(OstrelWindow, ClosingTheMainWindowClosesTheOthers) {
    struct Row {
        const char* name;
        // A factory per row lets both window kinds go through the same steps.
        platform::ui::Window& (*make)();
    };
    const Row rows[] = {
        {"batch", []() -> platform::ui::Window& { return ostrel::batchextractwindow(); }},
        {"rebuild", []() -> platform::ui::Window& { return ostrel::maprebuildwindow(); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        platform::ui::Window& other = r.make();
        other.show();
        w->widget()->close();
        // The other window must already be hidden when the main window closes, before any deletion
        // has run.
        EXPECT_FALSE(other.isVisible()); // before the settle that deletes a closed one
        settle();
        // Once settled, no Window1 instance remains on record and no modal was shown on the way
        // out.
        EXPECT_EQ(platform::ui::detail::findImplicit(std::type_index(typeid(class ostrel::Window1))), nullptr);
        EXPECT_TRUE(script.shown().empty());
        // With no map, startUp makes a fresh main window, and w is pointed at it so the next row
        // works on a live window.
        ostrel::startUp({});
        w = &ostrel::Window1();
    }
}

namespace {
// Ends an event loop that does not end by itself; it goes with its test, so
// it cannot fire into a later one.
struct LoopGuard {
    QTimer timer;
    bool fired = false;
    LoopGuard() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            fired = true;
            // This runs only if nothing else ended the loop within 5000 ms; fired then tells the
            // test that the guard, not the code under test, stopped run().
            platform::ui::Application::quit();
        });
        timer.start(5000);
    }
};
} // namespace

TEST_F(OstrelWindow, QuitEndsTheEventLoop) {
    LoopGuard guard;
    // The zero-delay timer queues the key until run() has started the loop; sent earlier, there
    // would be no loop to end.
    QTimer::singleShot(0, [&] { w->menuBar()->commandKey('Q'); });
    platform::ui::Application::current()->run();
    // Still false means the 'Q' key ended the loop on its own.
    EXPECT_FALSE(guard.fired);
}

TEST_F(OstrelWindow, TheMainWindowsCloseBoxEndsTheEventLoopWithAnotherWindowOpen) {
    // An open batch window must not keep the program alive once the main window's close box is
    // used.
    ostrel::batchextractwindow().show();
    LoopGuard guard;
    QTimer::singleShot(0, [&] { w->widget()->close(); });
    platform::ui::Application::current()->run();
    EXPECT_FALSE(guard.fired);
}

TEST_F(OstrelWindow, TheFormPlacesItsControlsAsDesigned) {
    EXPECT_EQ(w->title(), "Ostrel");
    // 546 × 511 is the designed size that the rects below are given at.
    EXPECT_EQ(w->width(), 546);
    EXPECT_EQ(w->height(), 511);
    struct Row {
        const char* name;
        Rect at;
    };
    const Row rows[] = {
        {"PushButton1", {202, 14, 69, 20}},   {"mapname", {20, 14, 192, 20}},
        {"ListBox1", {20, 46, 346, 263}},     {"magictext", {283, 14, 126, 20}},
        {"tagCountField", {398, 14, 126, 20}}, {"statictext111", {398, 66, 30, 20}},
        {"metatext", {440, 65, 80, 22}},      {"PushButton2", {398, 131, 77, 20}},
        {"PushButton3", {398, 99, 59, 20}},   {"metasize", {398, 39, 126, 20}},
        {"PushButton4", {398, 163, 77, 20}},  {"recursive", {398, 195, 80, 20}},
        {"PushButton6", {398, 227, 77, 20}},  {"GroupBox1", {20, 321, 504, 170}},
        {"PagePanel1", {30, 345, 484, 130}},  {"PushButton5", {43, 397, 97, 20}},
        {"StaticText1", {69, 384, 406, 35}},  {"textureformatfield", {181, 365, 119, 20}},
        {"textureimages", {43, 365, 106, 20}}, {"PushButton7", {43, 431, 97, 20}},
        {"PushButton8", {181, 397, 69, 20}},  {"previewcanvas", {380, 346, 128, 128}},
        {"PushButton9", {181, 431, 69, 20}},  {"PushButton10", {262, 431, 69, 20}},
        {"EditField1", {398, 287, 126, 22}},  {"StaticText2", {398, 259, 100, 20}},
    };
    // Equal counts mean the window made no control beyond the table.
    ASSERT_EQ(w->controls().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(w->controls()[i]->name(), rows[i].name) << "made in table order";
        EXPECT_EQ(static_cast<platform::ui::Control*>(w->controls()[i].get())->rect(), rows[i].at) << rows[i].name;
    }
    EXPECT_EQ(w->ListBox1->heading(2), "Meaning");
    EXPECT_EQ(w->metatext->maximumLength(), 8);
    EXPECT_EQ(w->PagePanel1->value(), 2);
    EXPECT_EQ(w->mapname->text(), "Map:");
    EXPECT_EQ(w->magictext->text(), "Magic:");
    EXPECT_EQ(w->tagCountField->text(), "Tag Count:");
    EXPECT_EQ(w->metasize->text(), "Meta Size:");
    EXPECT_EQ(w->textureformatfield->text(), "Format:");
    EXPECT_FALSE(w->myMap);
    EXPECT_FALSE(w->myRealMap);

    // Growing the window: the list stretches, the right column moves, the box moves down.
    w->setSize(646, 611);
    settle();
    EXPECT_EQ(w->ListBox1->rect(), (Rect{20, 46, 446, 363}));
    EXPECT_EQ(w->metatext->rect(), (Rect{540, 65, 80, 22}));
    EXPECT_EQ(w->GroupBox1->rect(), (Rect{20, 421, 604, 170}));
    EXPECT_EQ(w->PushButton1->rect(), (Rect{202, 14, 69, 20}));
    EXPECT_EQ(w->PushButton5->rect(), (Rect{43, 497, 97, 20}));
}

TEST_F(OstrelWindow, LoadAsksForAMapAndDoesNothingWhenCancelled) {
    const auto path = writeMap(smallMap(), "one.map");
    // The script answers the three dialogs in order: a cancel, a file that does not exist, then
    // the real map; only the third push loads anything.
    script.cancel().chooseFile(dir / "gone.map").chooseFile(path);
    w->PushButton1->push();
    w->PushButton1->push();
    EXPECT_FALSE(w->myMap);
    EXPECT_EQ(w->ListBox1->ListCount(), 0);
    w->PushButton1->push();
    ASSERT_TRUE(w->myMap);
    EXPECT_EQ(w->myMap->path(), path);
    EXPECT_EQ(w->myRealMap->file, *w->myMap);
    // The open dialog offers only the "map" type.
    EXPECT_EQ(script.requests()[0].fileTypes, std::vector<std::string>{"map"});
    EXPECT_TRUE(script.unexpected().empty());
    // The caption does not show the stored name: it goes through a table, which shows "carousel"
    // as Derelict (see 606) and shows a name it does not know as empty (557).
    EXPECT_EQ(w->mapname->text(), "Map: Blood Gulch");
    EXPECT_EQ(w->tagCountField->text(), "Tag Count: 9");
}

TEST_F(OstrelWindow, ADropLoadsTheFirstMapAndRefusesOtherFiles) {
    auto a = smallMap();
    auto b = smallMap();
    b.name = "carousel";
    const auto pa = writeMap(a, "a.map"), pb = writeMap(b, "b.map"), pc = writeMap(b, "c.map");
    fixtures::writeFile(dir / "notes.txt", "x");
    // A drop of no map file is refused, and false is returned.
    EXPECT_FALSE(w->dropFiles({dir / "notes.txt"}));
    EXPECT_FALSE(w->myMap);
    // Of several maps only the first is loaded, and the drop is accepted.
    EXPECT_TRUE(w->dropFiles({pa, pb, pc}));
    ASSERT_TRUE(w->myMap);
    EXPECT_EQ(w->myMap->path(), pa);
    // A dropped map that is gone by the time it arrives does nothing.
    EXPECT_TRUE(w->dropFiles({dir / "missing.map"}));
    EXPECT_EQ(w->myMap->path(), pa);
}

// The system takes a name as ending at a NUL: a drop of "notmap%00.map"
// passes as a map by its type and would load "notmap".
TEST_F(OstrelWindow, ADroppedNameWithANulInItIsNoFileAndLoadsNothing) {
    writeMap(smallMap(), "notmap");
    // The explicit length of 11 keeps the NUL inside the string; the one-argument constructor
    // would stop at it and give "notmap".
    EXPECT_FALSE(w->dropFiles({dir / std::string("notmap\0.map", 11)}));
    EXPECT_FALSE(w->myMap);
    // Besides loading nothing, the refusal shows no modal.
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(OstrelWindow, AMapOnTheCommandLineLoadsAsADrop) {
    const auto path = writeMap(smallMap(), "cli.map");
    // startUp loads into the main window the fixture already holds, so w shows the result.
    ostrel::startUp({path.string()});
    ASSERT_TRUE(w->myMap);
    EXPECT_EQ(w->myMap->path(), path);
    EXPECT_GT(w->ListBox1->ListCount(), 0);
}

// Names are bytes: a folder named in Latin-1 is not its twin named with U+FFFD.
TEST_F(OstrelWindow, AMapOnTheCommandLineIsTheOneItsBytesNameNeverItsTwin) {
    const fs::path given = dir / fixtures::kLatin1Folder / "x.map";
    const fs::path twin = dir / fixtures::kTwinFolder / "x.map";
    auto other = smallMap();
    other.tags = {tag("scnr", "other\\scenario", 128), tag("snd!", "other\\sound")};
    // Four runs: the map present or gone, with or without the twin; the twin holds a two-tag map,
    // so loading it instead would show in the tag count.
    for (bool withTwin : {true, false}) {
        for (bool there : {true, false}) {
            SCOPED_TRACE(std::string(withTwin ? "with" : "without") + " a twin, the map " + (there ? "there" : "gone"));
            fs::remove_all(dir / fixtures::kLatin1Folder);
            fs::remove_all(dir / fixtures::kTwinFolder);
            fs::create_directories(given.parent_path());
            if (there)
                fixtures::build(smallMap()).writeTo(given);
            if (withTwin) {
                fs::create_directories(twin.parent_path());
                fixtures::build(other).writeTo(twin);
            }
            // stderr is captured because a command-line load that fails reports on stderr, not in
            // a dialog.
            testing::internal::CaptureStderr();
            ostrel::startUp({given.string()});
            const std::string said = testing::internal::GetCapturedStderr();
            if (there) {
                EXPECT_EQ(said, "");
                ASSERT_TRUE(w->myMap);
                EXPECT_EQ(w->myMap->path(), given);
                EXPECT_EQ(w->tagCountField->text(), "Tag Count: " + std::to_string(smallMap().tags.size()));
            } else {
                EXPECT_EQ(said, "ostrel: no such file: " + given.string() + "\n");
                // myMap may still hold the map from an earlier run; it must never be the twin.
                EXPECT_TRUE(!w->myMap || w->myMap->path() != twin);
            }
        }
    }
}

TEST_F(OstrelWindow, ASecondMapReplacesTheFirst) {
    auto second = smallMap();
    second.name = "nowhere";
    second.tags = {tag("scnr", "other\\scenario", 128), tag("snd!", "other\\sound")};
    // The "weap" entry opened here must be gone after the second load: the first map's tags do not
    // carry over.
    load(writeMap(smallMap(), "a.map"));
    open("weap");
    load(writeMap(second, "b.map"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"scnr", "snd!"}));
    EXPECT_EQ(w->mapname->text(), "Map: ") << "a name the table does not know";
    EXPECT_EQ(w->tagCountField->text(), "Tag Count: 2");
    EXPECT_EQ(ostrel::HexToDecimal::tagDict->count("weap"), 0u);
}

TEST_F(OstrelWindow, CaptionsShowMagicInHexWithoutLeadingZeros) {
    const std::pair<double, const char*> cases[] = {
        {0x1F, "Magic: 1F"}, {0, "Magic: 0"}, {2147483648.0, "Magic: 80000000"}, {4294967295.0, "Magic: FFFFFFFF"}};
    for (auto [magic, caption] : cases) {
        w->showMapInfo("Derelict", magic, 12);
        EXPECT_EQ(w->magictext->text(), caption);
    }
    EXPECT_EQ(w->mapname->text(), "Map: Derelict");
    EXPECT_EQ(w->tagCountField->text(), "Tag Count: 12");
}

TEST_F(OstrelWindow, AClosedWindowIsMadeAnewAndStopsReceivingMapInfo) {
    class ostrel::Window1* first = w;
    first->close();
    settle();
    // Once the closed window is deleted, Map::infoReceiver is null rather than still pointing at
    // it.
    EXPECT_EQ(ostrel::Map::infoReceiver(), nullptr);
    // Calling Window1() again makes a new visible window.
    EXPECT_NE(&ostrel::Window1(), nullptr);
    EXPECT_TRUE(ostrel::Window1().isVisible());
}

TEST_F(OstrelWindow, WorkThatYieldsIsNotStartedAgainMeanwhile) {
    auto other = smallMap();
    other.name = "carousel";
    const auto first = writeMap(smallMap(), "first.map"), second = writeMap(other, "second.map");
    // While the load hands control to the event loop, the user drops another
    // map and presses "Save Offsets": both are refused with a beep.
    int tries = 0;
    platform::setPumpInterval(0);
    // The replacement pump acts only on its first call: during the load it drops the second map
    // and pushes Save Offsets.
    platform::setEventPump([&] {
        if (tries++ == 0) {
            w->dropFiles({second});
            w->PushButton2->push();
        }
    });
    load(first);
    // The usual pump and interval are put back so that later loads pump as before.
    platform::setEventPump(platform::ui::pumpEvents);
    platform::setPumpInterval(10'000);
    ASSERT_GT(tries, 0);
    EXPECT_EQ(w->myMap->path(), first);
    EXPECT_EQ(w->mapname->text(), "Map: Blood Gulch");
    // One beep for each refused action.
    EXPECT_EQ(script.beeps(), 2);
    // No .bak file is left beside the first map, so the refused save wrote nothing.
    EXPECT_FALSE(std::filesystem::exists(first.string() + ".bak"));
    // Afterwards both work again.
    load(second);
    EXPECT_EQ(w->mapname->text(), "Map: Derelict");
}

TEST_F(OstrelWindow, AnyFileLoadsWithoutHarmAndKeepsItsBytes) {
    const std::string map = fixtures::build(smallMap()).string();
    // 64 KiB from a fixed formula, so every run gets the same bytes.
    std::string noise(1 << 16, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7 + (i >> 8) * 13) & 0xFF);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""}, {"ten bytes", "0123456789"}, {"noise", noise}, {"cut in its index", map.substr(0, map.size() / 2)}};
    for (const auto& [what, bytes] : cases) {
        const auto path = dir / (std::string(what) + ".map");
        fixtures::writeFile(path, bytes);
        load(path);
        // Up to 50 rows are expanded and selected, to run the page code on whatever rows a broken
        // file yields.
        for (int r = 0; r < w->ListBox1->ListCount() && r < 50; ++r) {
            w->ListBox1->setExpanded(r, true);
            w->ListBox1->setListIndex(r);
        }
        w->PushButton2->push();
        // Neither the load, the selections nor Save Offsets may change the file.
        EXPECT_EQ(fixtures::readFile(path), bytes) << what;
    }
}

TEST_F(OstrelWindow, TheEditMenuShowsALineBetweenUndoAndCut) {
    auto* edit = w->widget()->findChild<QMenu*>("EditMenu");
    ASSERT_NE(edit, nullptr);
    std::vector<std::string> shown;
    for (QAction* a : edit->actions())
        shown.push_back(a->isSeparator() ? "[line]" + a->text().toStdString() : a->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"Undo", "[line]", "Cut", "Copy", "Paste", "Clear"}));
}

namespace {

std::string withWord(std::string bytes, size_t at, const char* four) {
    // Overwrites the four bytes at `at`; std::string::replace throws std::out_of_range if `at` is
    // past the end.
    bytes.replace(at, 4, four, 4);
    return bytes;
}

} // namespace

// Files that are no map, by every way a file is loaded. Each is refused with
// a warning that names it, and the map that was open stays open.
TEST_F(OstrelWindow, AFileThatIsNoMapIsRefusedAndTheOpenMapStays) {
    const auto good = writeMap(smallMap(), "good.map");
    const std::string map = fixtures::build(smallMap()).string();
    std::string text;
    // Repeated lines until the text is at least 4096 bytes.
    while (text.size() < 4096)
        text += "This is a note about maps, not a map.\n";
    std::string noise(1 << 16, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7 + (i >> 8) * 13) & 0xFF);
    // The built header is 2048 bytes, with one mark in its first four bytes and one at offset
    // 2044; each case cuts the header short or spoils these marks.
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"text", text},
        {"noise", noise},
        {"one byte short of a header", map.substr(0, 2047)},
        {"no head mark", withWord(map, 0, "HEAD")},
        {"no foot mark", withWord(map, 2044, "FOOT")},
        {"marks in big-endian order", withWord(withWord(map, 0, "head"), 2044, "foot")},
    };
    enum Way { Button, Drop, CommandLine };
    for (const auto& [what, bytes] : files) {
        const auto path = dir / (std::string(what) + ".map");
        fixtures::writeFile(path, bytes);
        for (Way way : {Button, Drop, CommandLine}) {
            SCOPED_TRACE(std::string(what) + " by " + (way == Button ? "button" : way == Drop ? "drop" : "command line"));
            // Each run starts from the good map with "weap" open, so a refused load that changed
            // anything would show in the checks below.
            load(good);
            open("weap");
            const auto rows = column(0);
            script.clear();
            if (way == Button) {
                script.chooseFile(path);
                w->PushButton1->push();
            } else if (way == Drop) {
                EXPECT_TRUE(w->dropFiles({path}));
            } else {
                ostrel::startUp({path.string()});
            }
            // A button load records the open dialog before the warning; a drop or a command line
            // records only the warning.
            ASSERT_EQ(script.requests().size(), way == Button ? 2u : 1u);
            const auto& warning = script.requests().back();
            EXPECT_EQ(warning.kind, platform::ui::ModalKind::Warning);
            // The warning names the file between curly quotes.
            EXPECT_NE(warning.text.find("\u201C" + path.filename().string() + "\u201D"), std::string::npos)
                << warning.text;
            ASSERT_TRUE(w->myMap);
            EXPECT_EQ(w->myMap->path(), good);
            EXPECT_EQ(w->myRealMap->file.path(), good);
            EXPECT_EQ(column(0), rows);
            EXPECT_EQ(w->mapname->text(), "Map: Blood Gulch");
            EXPECT_EQ(w->tagCountField->text(), "Tag Count: 9");
            EXPECT_EQ(ostrel::HexToDecimal::tagDict->count("weap"), 1u);
            // The refused file keeps its bytes.
            EXPECT_EQ(fixtures::readFile(path), bytes);
        }
    }
    // A header with both marks loads, whatever follows it.
    const auto header = dir / "header only.map";
    // Exactly the 2048-byte header, with both marks intact, loads and shows no modal.
    fixtures::writeFile(header, map.substr(0, 2048));
    script.clear();
    load(header);
    EXPECT_EQ(w->myMap->path(), header);
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(OstrelWindow, TheCommandLineSaysWhatIsWrongWithAFileItCannotLoad) {
    const auto good = writeMap(smallMap(), "good.map");
    load(good);
    // A folder whose name ends in .map, so it passes the name check and fails as a folder.
    fs::create_directory(dir / "folder.map");
    fixtures::writeFile(dir / "notes.txt", "x");
    const struct {
        fs::path path;
        std::string said;
    } cases[] = {
        {dir / "missing.map", "ostrel: no such file: " + (dir / "missing.map").string() + "\n"},
        {dir / "folder.map", "ostrel: " + (dir / "folder.map").string() + " is a folder\n"},
        {dir / "notes.txt",
         "ostrel: " + (dir / "notes.txt").string() + " is not a map file (its name does not end in .map)\n"},
        {good, ""},
    };
    // Each bad path prints one line on stderr and shows no dialog, and the good map stays loaded;
    // loading the good map again prints nothing.
    for (const auto& c : cases) {
        script.clear();
        testing::internal::CaptureStderr();
        ostrel::startUp({c.path.string()});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_TRUE(script.shown().empty()) << c.path;
        ASSERT_TRUE(w->myMap);
        EXPECT_EQ(w->myMap->path(), good);
    }
}

TEST_F(OstrelWindow, TheTextOfThePageForOtherTagsStaysOnItsPage) {
    load(writeMap(smallMap(), "m.map"));
    open("mod2");
    select("weapons\\pistol\\fp");
    ASSERT_EQ(w->PagePanel1->value(), 2);
    const auto inside = [](Rect inner, Rect outer) {
        return inner.left >= outer.left && inner.top >= outer.top &&
               inner.left + inner.width <= outer.left + outer.width && inner.top + inner.height <= outer.top + outer.height;
    };
    // The designed size, two larger ones, and one that only grows taller.
    const std::pair<int, int> sizes[] = {{546, 511}, {646, 611}, {900, 800}, {546, 700}};
    for (auto [width, height] : sizes) {
        w->setSize(width, height);
        settle();
        const Rect text = w->StaticText1->rect(), page = w->PagePanel1->rect(), list = w->ListBox1->rect();
        EXPECT_TRUE(inside(text, page)) << width << " x " << height;
        EXPECT_GE(text.top, list.top + list.height) << "below the tag list at " << width << " x " << height;
        // A fixed 39-pixel offset from the page's corner at every size: the text moves with the
        // page and is not placed by the window's edges.
        EXPECT_EQ(text.left - page.left, 39);
        EXPECT_EQ(text.top - page.top, 39);
    }
}
