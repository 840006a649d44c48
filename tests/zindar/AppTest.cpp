/*
 * Drives Zindar's whole application through its menus, keys, outlines and drawer, over maps built
 * from fixture specs in the fixture's folder. Most tests answer dialogs through a ModalScript:
 * answers queued with chooseFile, chooseFolder, cancel and pressButton meet the dialogs in the
 * order they come, requests() keeps every dialog asked for, and unexpected() and pendingAnswers()
 * show dialogs nobody answered and answers nobody used. A few tests type into the real file panels
 * instead, with Qt's settings redirected into the test folder. Others check the loading panel's
 * painting, menu enabling, where panels start, and that texts and windows fit at various font and
 * screen sizes.
 */
#include "zindar/App.h"

#include "platform/ui/Application.h"
#include "platform/ui/ModalScript.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/ByteNames.h"
#include "tests/support/TestScreens.h"
#include "tests/support/FileSteps.h"
#include "tests/support/TextFit.h"
#include "tests/support/UserLocale.h"
#include "tests/ui/FileDialogUser.h"
#include "tests/zindar/AppFixture.h"
#include "tests/zindar/ExchangeSupport.h"
#include "tests/zindar/ZindarFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QHeaderView>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <functional>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using zindar::MapDocument;
namespace pu = platform::ui;
namespace pd = platform::docapp;

struct AppTest : ztest::AppFixture {
    AppTest() : AppFixture("zindar-app") {}
    // Writes the map built from spec, renamed to name, as dir/name.map and returns that path.
    fs::path mapFile(const std::string& name, fixtures::MapSpec spec = ztest::smallSpec()) {
        spec.name = name;
        fixtures::build(spec).writeTo(dir / (name + ".map"));
        return dir / (name + ".map");
    }
    // The value column of an info panel row; row 0 holds the front map's name, or No map open.
    std::string info(int row) { return app->infoPanel().getInfoField()->cell(row, "value"); }
    bool enabled(const std::string& item) { return app->menuBar().item(item)->enabled(); }
    // Opens through the application as a user would; null when the open fails, as for a file that
    // is not a map.
    MapDocument* open(const std::string& name, fixtures::MapSpec spec = ztest::smallSpec()) {
        return static_cast<MapDocument*>(app->openDocument(mapFile(name, spec)));
    }
    static zindar::Index* entry(MapDocument* d, const std::string& name) { return findEntry(d, name); }
    // As selectEntry, and the row is selected.
    static void pick(MapDocument* d, platform::docapp::OutlineView* view, const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(selectEntry(d, view, name));
        ASSERT_GE(view->selectedRow(), 0);
    }
    // A reference into the entry's meta, good only while that meta lives; callers copy it to keep
    // a value to compare against.
    static const std::vector<uint8_t>& metaBytes(MapDocument* d, const std::string& name) {
        return entry(d, name)->value().meta->data();
    }
};

TEST_F(AppTest, OpensFromTheCommandLineAndTheMenuAndFollowsTheFrontWindow) {
    // A start with no file opens no untitled document, and the info panel names no map while still
    // listing its row names.
    EXPECT_TRUE(app->documents().empty()) << "no untitled document";
    EXPECT_EQ(info(0), "No map open");
    EXPECT_EQ(app->infoPanel().getInfoField()->cell(5, "name"), "File Size");

    app->openFiles({mapFile("alpha").string()});
    ASSERT_EQ(app->documents().size(), 1u);
    EXPECT_EQ(info(0), "alpha");
    EXPECT_EQ(info(4), "5");

    // Two answers for two Opens: the second picks alpha again, already open, so it comes to the
    // front instead of opening twice.
    platform::ui::ModalScript script;
    script.chooseFile(mapFile("beta")).chooseFile(dir / "alpha.map");
    app->menuBar().item("FileOpen")->trigger();
    EXPECT_EQ(info(0), "beta");
    app->menuBar().item("FileOpen")->trigger();
    EXPECT_EQ(app->documents().size(), 2u) << "the same map opens once";
    EXPECT_EQ(info(0), "alpha");

    // The front window goes away: the panel shows the one left, never the freed map.
    app->currentMapDocument()->window()->close();
    EXPECT_EQ(app->documents().size(), 1u);
    EXPECT_EQ(info(0), "beta");
    // With the last map closed, No map open is seen only after events have run.
    app->currentMapDocument()->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(info(0), "No map open");
    EXPECT_TRUE(script.unexpected().empty());
}

// Each row gives an item's expected enabled state in five states, checked in column order: no
// document, a map with nothing selected, a drawer row only, rows in both outlines, and row 0 of
// the tag outline only.
TEST_F(AppTest, MenuItemsFollowTheirBits) {
    struct Case {
        std::string item;
        bool noDocument, noRow, drawerRowOnly, bothRows, classRowOnly;
    };
    const std::vector<Case> table = {
        {"FileOpen", true, true, true, true, true},       {"FileSave", false, true, true, true, true},
        {"FileSaveAs", false, true, true, true, true},
        {"RawExport", false, false, false, true, true},   {"SafeInject", false, false, false, true, true},
        {"BatchExport", false, true, true, true, true},   {"ImportMeta", false, true, true, true, true},
        {"SwapOffsets", false, false, false, true, false}, {"CopyMeta", false, false, false, true, false},
        {"ToggleSwapDrawer", false, true, true, true, true}, {"ShowInfo", true, true, true, true, true},
    };
    MapDocument* d = nullptr;
    // Each state is read as the menus show it: every menu of the front window opened in turn.
    auto check = [&](bool Case::*state, const char* label) {
        if (d)
            for (QMenu* q : d->window()->widget()->findChildren<QMenu*>()) {
                q->popup(QPoint(0, 0));
                q->hide();
            }
        for (const auto& k : table)
            EXPECT_EQ(enabled(k.item), k.*state) << k.item << " " << label;
    };
    check(&Case::noDocument, "no document");
    d = static_cast<MapDocument*>(app->openDocument(mapFile("alpha")));
    ASSERT_NE(d, nullptr);
    check(&Case::noRow, "no row");
    // Row 0 of the tag outline, once selected below, stays selected; the later states differ only
    // by the drawer outline's selection, cleared with -1.
    d->swapDrawerTagSelect()->selectRow(1);
    check(&Case::drawerRowOnly, "a drawer row only");
    d->tagSelect()->selectRow(0);
    check(&Case::bothRows, "both outlines");
    d->swapDrawerTagSelect()->selectRow(-1);
    check(&Case::classRowOnly, "a class row of the tag outline only");
    // Both outlines selected again, and RawExport, enabled here, is triggered: with row 0 it finds
    // no tag, shows one error alert and no save panel.
    d->swapDrawerTagSelect()->selectRow(1);

    // Reached anyway with a class row: the action refuses and changes nothing.
    platform::ui::ModalScript script;
    app->menuBar().item("RawExport")->trigger();
    ASSERT_EQ(script.requests().size(), 1u) << "no save panel";
    EXPECT_EQ(script.requests()[0].informativeText, "No tag selected.");

    // Each trigger flips the drawer between open and closed.
    app->menuBar().item("ToggleSwapDrawer")->trigger();
    EXPECT_TRUE(d->getDrawer()->isOpen());
    app->menuBar().item("ToggleSwapDrawer")->trigger();
    EXPECT_FALSE(d->getDrawer()->isOpen());

    // The drawer goes with its window.
    app->menuBar().item("ToggleSwapDrawer")->trigger();
    ASSERT_TRUE(d->getDrawer()->isOpen());
    // Closing the window by its menu closes its open drawer with it.
    app->menuBar().item("FileClose")->trigger();
    EXPECT_FALSE(d->getDrawer()->isOpen());
}

TEST_F(AppTest, TheMenusAreWithinReachWithNoMapOpen) {
    auto& info = app->infoPanel();
    info.show();
    // The info panel carries the menu bar when no map is open, so the menus stay in reach.
    auto* qbar = info.widget()->findChild<QMenuBar*>();
    ASSERT_NE(qbar, nullptr) << "started without a map";
    std::vector<std::string> titles;
    for (QAction* a : qbar->actions())
        titles.push_back(QString(a->text()).remove('&').toStdString()); // as read: the & marks the Alt key
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Meta", "Window"}));
    EXPECT_TRUE(enabled("FileOpen"));
    EXPECT_TRUE(enabled("ShowInfo"));
    for (const char* item : {"FileClose", "FileSave", "RawExport", "BatchExport", "ImportMeta", "SwapOffsets"})
        EXPECT_FALSE(enabled(item)) << item;

    // The command keys act in the info panel as in a map's window.
    QApplication::setActiveWindow(info.widget());
    // Ctrl+O sent to the info panel as the active window opens the scripted map and enables
    // FileSave.
    pu::ModalScript script;
    script.chooseFile(mapFile("alpha"));
    QTest::keyClick(info.widget(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(app->documents().size(), 1u) << "Ctrl+O";
    EXPECT_TRUE(enabled("FileSave"));

    // The last map closed by its menu while the info panel was put away:
    // the panel comes back with the menus.
    info.hide();
    // Closing the last map by its menu while the panel is hidden shows the panel again and
    // disables the document items.
    app->menuBar().item("FileClose")->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->documents().empty());
    EXPECT_TRUE(info.isVisible());
    EXPECT_FALSE(enabled("FileSave"));

    // Each of these ends the program: Ctrl+Q, and the info panel's close box
    // with no map open, as the last window there is.
    const std::vector<std::pair<std::string, std::function<void()>>> endings = {
        {"Ctrl+Q", [&] {
             QApplication::setActiveWindow(info.widget());
             QTest::keyClick(info.widget(), Qt::Key_Q, Qt::ControlModifier);
         }},
        {"close box", [&] {
             // As the window system sends it to the window.
             QCloseEvent close;
             QCoreApplication::sendEvent(info.widget()->windowHandle(), &close);
         }},
    };
    // Each ending runs the application's loop anew, with the panel shown first as the close box
    // may have hidden it; a 5 s failsafe quits and flags a timeout if the ending does not end the
    // loop.
    for (const auto& [how, act] : endings) {
        info.show();
        QTimer::singleShot(0, act);
        bool timedOut = false;
        QTimer failsafe;
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, [&] {
            timedOut = true;
            QApplication::quit();
        });
        failsafe.start(5000);
        pu::Application::current()->run();
        EXPECT_FALSE(timedOut) << how;
    }
    EXPECT_TRUE(script.unexpected().empty());

    // With a map open the close box only puts the panel away.
    ASSERT_NE(open("beta"), nullptr);
    // With a map open the same close event only hides the panel and the document stays.
    info.show();
    QCloseEvent close;
    QCoreApplication::sendEvent(info.widget()->windowHandle(), &close);
    EXPECT_FALSE(info.isVisible());
    EXPECT_EQ(app->documents().size(), 1u);
}

// 400 extra bitmaps make the load long enough for more than ten redraws; afterwards both the panel
// window and the core's panel are hidden.
TEST_F(AppTest, LoadingPanelRunsThroughALoadAndAnAlertHidesIt) {
    auto spec = ztest::smallSpec();
    for (int i = 0; i < 400; ++i)
        spec.tags.push_back(ztest::tagSpec("bitm", "bitmaps\\b" + std::to_string(i), 32, 0x05));
    ASSERT_NE(app->openDocument(mapFile("big", spec)), nullptr);
    EXPECT_GT(app->loadingPanelWindow().redraws(), 10);
    EXPECT_FALSE(app->loadingPanelWindow().isVisible());
    EXPECT_FALSE(core.getLoadingPanel().visible());

    // 3000 bytes of x are not a map: the open fails with one alert, the loading panel hides, and
    // one document stays open.
    std::ofstream(dir / "bad.map") << std::string(3000, 'x');
    platform::ui::ModalScript script;
    EXPECT_EQ(app->openDocument(dir / "bad.map"), nullptr);
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].kind, platform::ui::ModalKind::Alert);
    EXPECT_EQ(script.requests()[0].text, "An error ocurred.");
    EXPECT_FALSE(core.getLoadingPanel().visible());
    EXPECT_EQ(app->documents().size(), 1u);
}

TEST_F(AppTest, TheBarShowsItsModeEvenWhenItIsNotRedrawn) {
    struct Step {
        double p;
        bool indeterminate; // as the window's bar shows it afterwards
        int value;
    };
    // From indeterminate back to a value within 7 steps of the held one:
    // the bar is determinate again though nothing is redrawn.
    const std::vector<Step> steps = {{0.5, false, 500}, {-1, true, 500}, {0.502, false, 500},
                                     {-1, true, 500},   {0.6, false, 600}};
    // Traced: 0.5 shows 500; -1 is indeterminate, a maximum of 0; 0.502 would be 502, two steps
    // from the held 500, so the value stays 500 yet the bar turns determinate; -1 again; 0.6 moves
    // a hundred steps and shows 600.
    auto& panel = core.getLoadingPanel();
    auto* bar = app->loadingPanelWindow().progressBar();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.p);
        panel.setProgress(s.p);
        EXPECT_EQ(bar->maximum() == 0, s.indeterminate);
        if (!s.indeterminate) {
            EXPECT_EQ(bar->value(), s.value);
        }
    }
}

// Counts the paint events a widget receives.
struct Paints : QObject {
    // Counts paint events on the watched widget; returning false lets the widget paint as usual.
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++n;
        return false;
    }
};

TEST_F(AppTest, EachStepOfTheLoadingPanelReachesTheScreenInsideOneEvent) {
    // A window left with drawing to do, as one is where a file panel just closed.
    pu::Window behind;
    behind.setSize(200, 60);
    auto* label = behind.add<pu::StaticText>("label", pu::Rect{8, 8, 180, 20}, pu::AnchorLeft, "behind");
    behind.show();
    QCoreApplication::processEvents();
    Paints behindPaints, msgPaints, barPaints;
    label->widget()->installEventFilter(&behindPaints);
    auto& window = app->loadingPanelWindow();
    window.control("msg")->widget()->installEventFilter(&msgPaints);
    window.progressBar()->widget()->installEventFilter(&barPaints);

    // From here on nothing returns to the event loop, as in a long task.
    label->widget()->update();
    // The label was marked for repaint and no event loop runs after this, so each call below must
    // get its window drawn by itself, the window behind included.
    auto& panel = core.getLoadingPanel();
    panel.setTitle("Loading");
    panel.setAction("Loading the map into RAM.");
    panel.setProgress(0);
    panel.show();
    ASSERT_NE(window.widget()->windowHandle(), nullptr);
    EXPECT_TRUE(window.widget()->windowHandle()->isExposed()) << "on screen as soon as it is shown";
    EXPECT_GT(msgPaints.n, 0);
    EXPECT_GT(behindPaints.n, 0) << "the window behind is drawn too";

    const int msgBefore = msgPaints.n;
    panel.setAction("Slicing the map.");
    EXPECT_GT(msgPaints.n, msgBefore) << "a message";
    const int barBefore = barPaints.n;
    panel.setProgress(0.5);
    EXPECT_GT(barPaints.n, barBefore) << "a step of the bar";
    const int barHeld = barPaints.n;
    panel.setProgress(0.502);
    EXPECT_EQ(barPaints.n, barHeld) << "a move of fewer than 7 steps draws nothing";
    panel.hide();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.widget()->windowHandle()->isExposed()) << "off the screen as soon as it is hidden";
}

// Saving keeps a backup at the path MyDocument::backupPath gives for the map; the saved file
// reopened lists the same entry names in the same order.
TEST_F(AppTest, SaveThenReload) {
    auto* d = static_cast<MapDocument*>(app->openDocument(mapFile("alpha")));
    ASSERT_NE(d, nullptr);
    const auto names = [](MapDocument* m) {
        std::vector<std::string> out;
        for (const auto& e : m->document().getIndex())
            out.push_back(e->value().name);
        return out;
    };
    const auto before = names(d);
    app->menuBar().item("FileSave")->trigger();
    EXPECT_TRUE(fs::exists(zindar::MyDocument::backupPath(dir / "alpha.map")));
    // Closed and events run first, so openDocument reads the file instead of finding the open
    // document.
    d->window()->close();
    QCoreApplication::processEvents();
    auto* again = static_cast<MapDocument*>(app->openDocument(dir / "alpha.map"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(names(again), before);
}

TEST_F(AppTest, SaveAsWritesTheNewFileWhichBecomesTheDocumentsOwn) {
    auto* d = open("alpha");
    ASSERT_NE(d, nullptr);
    const auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto original = bytes(dir / "alpha.map");

    // A cancelled Save As writes nothing; the next, answered with copy.map, writes the copy and
    // leaves alpha.map's bytes as they were.
    pu::ModalScript script;
    script.cancel();
    app->menuBar().item("FileSaveAs")->trigger();
    EXPECT_FALSE(fs::exists(dir / "copy.map")) << "cancelled";

    script.chooseFile(dir / "copy.map");
    app->menuBar().item("FileSaveAs")->trigger();
    ASSERT_TRUE(fs::exists(dir / "copy.map"));
    EXPECT_EQ(bytes(dir / "alpha.map"), original) << "the old file stays as it was";
    // The document is now copy.map: its file name and window title follow, and opening copy.map
    // finds it instead of making a second document.
    EXPECT_EQ(d->fileName().filename(), "copy.map");
    EXPECT_EQ(d->window()->title(), "copy.map");
    EXPECT_EQ(app->openDocument(dir / "copy.map"), d) << "the new file is the document's own";
    EXPECT_EQ(app->documents().size(), 1u);
    EXPECT_TRUE(script.unexpected().empty());

    d->window()->close();
    QCoreApplication::processEvents();
    auto* again = static_cast<MapDocument*>(app->openDocument(dir / "copy.map"));
    ASSERT_NE(again, nullptr);
    // Reopened from disk the copy holds the small spec's five entries.
    EXPECT_EQ(again->document().getIndex().size(), 5u);
}

// Save As and Open start beside the map opened last or where the last file or
// folder was chosen, whichever came last; Open before either in its own choice.
TEST_F(AppTest, SaveAsAndOpenStartBesideTheMapOrWhereTheLastChoiceWasMade) {
    const fs::path maps = dir / "maps", copies = dir / "copies", out = dir / "out";
    // Where a map opened from its name is: its document names it canonically.
    const fs::path canonicalMaps = fs::weakly_canonical(maps);

    // Each state is a way to reach a situation from a fresh start, with the folder both panels are
    // expected to start in.
    struct State {
        const char* name;
        std::function<void(pu::ModalScript&)> reach;
        fs::path expected; // empty: the dialog's own choice
    };
    const State states[] = {
        {"nothing open", [](pu::ModalScript&) {}, {}},
        {"a map opened from the command line",
         [&](pu::ModalScript&) { app->openFiles({(maps / "alpha.map").string()}); }, canonicalMaps},
        {"a map chosen in Open",
         [&](pu::ModalScript& s) {
             s.chooseFile(maps / "alpha.map");
             app->menuBar().item("FileOpen")->trigger();
         },
         canonicalMaps},
        {"a map opened, then saved as elsewhere",
         [&](pu::ModalScript& s) {
             app->openFiles({(maps / "alpha.map").string()});
             s.chooseFile(copies / "copy.map");
             app->menuBar().item("FileSaveAs")->trigger();
         },
         copies},
        {"a map opened, then a meta exported elsewhere",
         [&](pu::ModalScript& s) {
             auto* d = static_cast<MapDocument*>(app->openDocument(maps / "alpha.map"));
             pick(d, d->tagSelect(), "bitmaps\\grass");
             // A RawExport into out moves the start there; opening another map afterwards moves it
             // back beside that map.
             s.chooseFile(out / "grass");
             app->menuBar().item("RawExport")->trigger();
         },
         out},
        {"a meta exported, then another map opened",
         [&](pu::ModalScript& s) {
             auto* d = static_cast<MapDocument*>(app->openDocument(maps / "alpha.map"));
             pick(d, d->tagSelect(), "bitmaps\\grass");
             s.chooseFile(out / "grass");
             app->menuBar().item("RawExport")->trigger();
             app->openFiles({(maps / "beta.map").string()});
         },
         canonicalMaps},
        {"a map opened, then Save As cancelled",
         [&](pu::ModalScript& s) {
             app->openFiles({(maps / "alpha.map").string()});
             s.cancel();
             // A cancelled Save As is no choice: the start stays beside the opened map.
             app->menuBar().item("FileSaveAs")->trigger();
         },
         canonicalMaps},
    };
    // Each state starts from a fresh application and an emptied folder, made by calling the
    // fixture's TearDown and SetUp.
    for (const State& st : states) {
        // The program as just started, with two maps in a folder of their own.
        TearDown();
        SetUp();
        // maps holds alpha and beta; copies and out are empty destinations.
        for (const auto& d : {maps, copies, out})
            fs::create_directories(d);
        fixtures::MapSpec spec = ztest::smallSpec();
        for (const char* name : {"alpha", "beta"}) {
            spec.name = name;
            fixtures::build(spec).writeTo(maps / (std::string(name) + ".map"));
        }
        pu::ModalScript script;
        st.reach(script);
        // Every answer reach queued must be used, or a dialog it expected never came; clear then
        // drops its requests so only the dialogs below are compared.
        ASSERT_EQ(script.pendingAnswers(), 0u) << st.name;
        script.clear();
        // Two cancels, for Save As, asked only with a map open, and for Open; both must start in
        // the expected folder, Save As first.
        script.cancel().cancel();
        if (app->currentMapDocument())
            app->menuBar().item("FileSaveAs")->trigger();
        app->menuBar().item("FileOpen")->trigger();
        ASSERT_EQ(script.requests().size(), app->currentMapDocument() ? 2u : 1u) << st.name;
        for (const auto& r : script.requests()) {
            const std::string what = r.kind == pu::ModalKind::SaveFile ? "Save As, " : "Open, ";
            EXPECT_EQ(r.directory, st.expected) << what << st.name;
        }
        if (app->currentMapDocument()) {
            EXPECT_EQ(script.requests()[0].kind, pu::ModalKind::SaveFile) << st.name;
        }
    }
}

TEST_F(AppTest, EveryAlertShowsItsTextsAndCaptionsAndEachAnswerLeadsWhereItSays) {
    struct Shown {
        std::string message, informative;
        std::vector<std::string> buttons;
        pu::AlertStyle style;
        int press; // the button the user presses
    };
    // In goOn and the Yes! pair, button 0 goes on and button 1 stops.
    const std::vector<std::string> ok = {"OK"}, goOn = {"Continue anyway", "Aah! Stop!"};
    const std::string glitches = "Continuing may cause all sorts of glitches.";
    const Shown mismatch{"Those two tags do not have the same class.", glitches, goOn, pu::AlertStyle::Warning, 0};
    const Shown extension{"That file's extension does not match the tag's.", glitches, goOn, pu::AlertStyle::Warning, 0};
    const Shown replace{"Are you sure you want to replace the meta?",
                        "Back up the map, if you haven't already. The meta you selected in the swap drawer will "
                        "replace the meta you selected in the map window.",
                        {"Yes!", "Aah! Stop!"},
                        pu::AlertStyle::Warning,
                        0};
    // A copy of an alert with another button pressed.
    auto pressed = [](Shown s, int press) {
        s.press = press;
        return s;
    };
    // An error alert: critical, one OK button, the reason as its informative text.
    auto error = [&](const std::string& text) { return Shown{"An error ocurred.", text, ok, pu::AlertStyle::Critical, 0}; };

    MapDocument* d = nullptr;
    std::vector<uint8_t> grass, rock;
    // Opens a map, selects grass in the tag outline and, with drawer set, rock in the drawer
    // outline, and keeps both metas' bytes to compare against.
    auto openPicked = [&](const std::string& name, bool drawer) {
        d = open(name);
        ASSERT_NE(d, nullptr);
        pick(d, d->tagSelect(), "bitmaps\\grass");
        if (drawer)
            pick(d, d->swapDrawerTagSelect(), "models\\rock");
        grass = metaBytes(d, "bitmaps\\grass");
        rock = metaBytes(d, "models\\rock");
    };
    auto menu = [&](const char* item) { return [this, item] { app->menuBar().item(item)->trigger(); }; };
    // d is captured by reference, so the button is found on the document the case's setUp opened,
    // not on the null d seen when the table is built.
    auto drawerButton = [&](const char* name) {
        return [&d, name] { static_cast<pu::PushButton*>(d->getDrawer()->control(name))->push(); };
    };
    // Runs while the table is built, so every inject file exists before the first case; only the
    // returned function, which queues the file's choice, runs with its case.
    auto injectFile = [&](const std::string& file) {
        ztest::writeBytes(dir / file, std::vector<uint8_t>(8, 0x5A));
        return [this, file](pu::ModalScript& s) { s.chooseFile(dir / file); };
    };
    // Both metas hold the bytes they had after openPicked.
    auto unchanged = [&] {
        EXPECT_EQ(metaBytes(d, "bitmaps\\grass"), grass);
        EXPECT_EQ(metaBytes(d, "models\\rock"), rock);
    };
    // setUp opens or prepares a map, act is the item, button or open under test, alerts lists the
    // alerts in order with the button pressed on each, and check inspects the result.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::function<void(pu::ModalScript&)> panels; // answered before the alerts
        std::function<void()> act;
        std::vector<Shown> alerts;
        std::function<void()> check;
    };
    const std::vector<Case> table = {
        {"no tag selected", [&] { d = open("m1"); }, nullptr, menu("RawExport"), {error("No tag selected.")},
         [&] { EXPECT_FALSE(core.getLoadingPanel().visible()); }},
        {"file size in the header wrong", nullptr, nullptr,
         [&] {
             // declaredLength of 4096 makes the header state a size the written file does not
             // have: the open warns, and the header then holds the file's real size.
             auto spec = ztest::smallSpec();
             spec.declaredLength = 4096;
             d = open("m2", spec);
         },
         {{"The file size stored in the header is wrong.", "This map was probably hacked in a program other than Zindar.",
           ok, pu::AlertStyle::Warning, 0}},
         [&] {
             ASSERT_NE(d, nullptr);
             EXPECT_EQ(uint64_t(d->document().getHeader().fileSize), fs::file_size(dir / "m2.map"));
         }},
        {"swap of two classes, continue", [&] { openPicked("m3", true); }, nullptr, drawerButton("swapOffsets"),
         {mismatch},
         [&] {
             // Continuing exchanges the two metas' bytes.
             EXPECT_EQ(metaBytes(d, "bitmaps\\grass"), rock);
             EXPECT_EQ(metaBytes(d, "models\\rock"), grass);
         }},
        {"swap of two classes, stop", [&] { openPicked("m4", true); }, nullptr, menu("SwapOffsets"),
         {pressed(mismatch, 1)}, unchanged},
        {"copy, stop before any selection", [&] { d = open("m5"); }, nullptr, drawerButton("copyMeta"),
         {pressed(replace, 1)}, [] {}},
        {"copy, yes and continue", [&] { openPicked("m6", true); }, nullptr, menu("CopyMeta"), {replace, mismatch},
         [&] {
             // The copy leaves both with rock's bytes, yet each entry keeps its own meta object.
             EXPECT_EQ(metaBytes(d, "bitmaps\\grass"), rock);
             EXPECT_EQ(metaBytes(d, "models\\rock"), rock);
             EXPECT_NE(entry(d, "bitmaps\\grass")->value().meta, entry(d, "models\\rock")->value().meta);
         }},
        {"copy, yes and stop", [&] { openPicked("m7", true); }, nullptr, menu("CopyMeta"),
         {replace, pressed(mismatch, 1)}, unchanged},
        {"inject of another extension, stop", [&] { openPicked("m8", false); }, injectFile("grass.BITM"),
         menu("UnsafeInject"), {pressed(extension, 1)}, unchanged},
        {"inject of another extension, continue", [&] { openPicked("m9", false); }, injectFile("grass.BITM"),
         menu("UnsafeInject"), {extension},
         [&] { EXPECT_EQ(metaBytes(d, "bitmaps\\grass"), std::vector<uint8_t>(8, 0x5A)); }},
        {"safe inject without its reference file", [&] { openPicked("m10", false); }, injectFile("plain.bitm"),
         menu("SafeInject"), {error("Failed to open a meta reference file.")},
         [&] {
             // Bytes and markers come in together or not at all.
             unchanged();
             EXPECT_FALSE(core.getLoadingPanel().visible());
         }},
        {"import of a class the map lacks", [&] { d = open("m11"); },
         [&](pu::ModalScript& s) {
             // The meta and its reference file beside it go in dir/imp; choosing dir/imp as the
             // base makes the entry's name its path inside it, thing.
             fs::create_directories(dir / "imp");
             ztest::writeBytes(dir / "imp" / "thing.zzzz", std::vector<uint8_t>(32, 0x31));
             ztest::writeBytes(dir / "imp" / "thing.zzzz.ehmrf", ztest::RefsFile().eof().bytes);
             s.chooseFile(dir / "imp" / "thing.zzzz").chooseFolder(dir / "imp");
         },
         menu("ImportMeta"),
         {{"No tags of type zzzz already in the file.",
           "The tag superclasses will probably not be set correctly. This may cause unknown problems.", ok,
           pu::AlertStyle::Warning, 0}},
         [&] {
             // The folder chosen is the base: the tag is named from inside it.
             ASSERT_NE(entry(d, "thing"), nullptr);
             auto* view = d->tagSelect();
             // The map had no zzzz class, so its new class row is the outline's last, shown with
             // its count.
             EXPECT_EQ(view->cell(view->numberOfRows() - 1, "name"), "zzzz (1)");
         }},
    };
    // Each case runs alone: d reset, a new script, and at the end the document closed and events
    // run so the next case starts without it.
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        d = nullptr;
        if (c.setUp)
            c.setUp();
        pu::ModalScript script;
        if (c.panels)
            c.panels(script);
        // One pressButton per expected alert, queued after any panel answers, so answers meet
        // dialogs in the order they come.
        for (const auto& a : c.alerts)
            script.pressButton(a.press);
        c.act();
        std::vector<pu::ModalRequest> alerts;
        for (const auto& r : script.requests())
            if (r.kind == pu::ModalKind::Alert)
                alerts.push_back(r);
        // Only alerts are compared here; file panels are covered by unexpected and pendingAnswers
        // below.
        ASSERT_EQ(alerts.size(), c.alerts.size());
        for (size_t i = 0; i < alerts.size(); ++i) {
            EXPECT_EQ(alerts[i].text, c.alerts[i].message);
            EXPECT_EQ(alerts[i].informativeText, c.alerts[i].informative);
            EXPECT_EQ(alerts[i].buttons, c.alerts[i].buttons);
            EXPECT_EQ(alerts[i].style, c.alerts[i].style);
            EXPECT_EQ(alerts[i].parent, nullptr) << "application-modal";
        }
        EXPECT_TRUE(script.unexpected().empty());
        EXPECT_EQ(script.pendingAnswers(), 0u);
        c.check();
        if (d)
            d->window()->close();
        QCoreApplication::processEvents();
    }
}

// Names are bytes: a folder named in Latin-1 is not its twin named with U+FFFD,
// and the system's words in the alert are the C locale's under a German one.
TEST_F(AppTest, AMapOnTheCommandLineIsTheOneItsBytesNameNeverItsTwin) {
    // german.held() tells whether the German locale could be set; without it only the start of the
    // alert is compared.
    fixtures::GermanLocale german;
    const fs::path given = dir / fixtures::kLatin1Folder / "x.map";
    const fs::path twin = dir / fixtures::kTwinFolder / "x.map";
    // Four combinations of the twin existing and the given map existing; both folders are removed
    // and remade each time so no earlier combination's files remain.
    for (bool withTwin : {true, false}) {
        for (bool there : {true, false}) {
            SCOPED_TRACE(std::string(withTwin ? "with" : "without") + " a twin, the map " + (there ? "there" : "gone"));
            fs::remove_all(given.parent_path());
            fs::remove_all(twin.parent_path());
            fs::create_directories(given.parent_path());
            auto spec = ztest::smallSpec();
            spec.name = "given";
            if (there)
                fixtures::build(spec).writeTo(given);
            if (withTwin) {
                spec.name = "twin";
                fs::create_directories(twin.parent_path());
                fixtures::build(spec).writeTo(twin);
            }
            pu::ModalScript script;
            app->openFiles({given.string()});
            if (there) {
                ASSERT_EQ(app->documents().size(), 1u);
                // The document names the given bytes, and the info panel shows given, never twin.
                EXPECT_EQ(app->currentMapDocument()->fileName(), given);
                EXPECT_EQ(info(0), "given");
                app->currentMapDocument()->window()->close();
                QCoreApplication::processEvents();
            } else {
                // With the map gone an alert explains, and the twin is not opened even where it
                // holds a map.
                EXPECT_TRUE(app->documents().empty());
                ASSERT_EQ(script.requests().size(), 1u);
                // Under the German locale the system's reason must read as the C locale's words,
                // in curly quotes around the path; elsewhere only the part before the reason is
                // compared.
                if (german.held())
                    EXPECT_EQ(script.requests()[0].informativeText,
                              "Couldn't read the file \u201C" + given.string() + "\u201D: No such file or directory");
                else
                    EXPECT_EQ(script.requests()[0].informativeText.rfind("Couldn't read the file \u201C" + given.string() + "\u201D: ", 0), 0u);
            }
        }
    }
    if (!german.held())
        GTEST_SKIP() << "the paths were checked; the alert's words under a German locale were not: de_DE.UTF-8 is not installed (scripts/setup generates it)";
}

// A QFileOpenEvent sent to the application object opens the named map and shows its window at the
// front.
TEST_F(AppTest, AMapOpenedOnTheProgramBecomesTheFrontDocument) {
    const fs::path map = mapFile("dropped");
    QFileOpenEvent e(QString::fromStdString(map.string()));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &e);
    ASSERT_EQ(app->documents().size(), 1u);
    EXPECT_EQ(info(0), "dropped");
    EXPECT_TRUE(app->currentMapDocument()->window()->isVisible());
}

TEST_F(AppTest, OpeningAMenuValidatesItsItems) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    QMenu* meta = nullptr;
    for (QMenu* q : d->window()->widget()->findChildren<QMenu*>())
        if (q->objectName() == "MetaMenu")
            meta = q;
    ASSERT_NE(meta, nullptr);
    // The selection changes without a word to the menus, as a reload does.
    d->document().tagSelect().selectEntry(entry(d, "bitmaps\\grass"));
    // RawExport stays disabled until a menu opens; popping up MetaMenu validates it, enabled for
    // the selected grass, while SwapOffsets stays off with nothing in the drawer.
    EXPECT_FALSE(enabled("RawExport"));
    meta->popup(QPoint(0, 0));
    EXPECT_TRUE(enabled("RawExport"));
    EXPECT_FALSE(enabled("SwapOffsets"));
    meta->hide();
    // A deselection likewise shows only once the menu is opened again.
    d->document().tagSelect().deselectAll();
    meta->popup(QPoint(0, 0));
    EXPECT_FALSE(enabled("RawExport"));
    meta->hide();
}

// The menus are the application's: with the swap drawer in front, Ctrl+D
// (which opened it) closes it and Ctrl+Q quits, the items validated first
// there as in the document's window.
// The drawer opened from the Window menu, clicked, and closed by Ctrl+D from
// itself hands the keyboard back to its window, where the same key opens it
// again; after a click on the window's menu bar too.
TEST_F(AppTest, TheDrawerClosedFromItselfLeavesTheKeyboardToItsWindow) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    pd::Drawer& drawer = *d->getDrawer();
    QWidget* window = d->window()->widget();
    ASSERT_TRUE(uitest::bringToFront(*d->window()));
    // Alt+W then Return opens the drawer from the Window menu.
    EXPECT_EQ(uitest::pressKeys("Alt+W, Return"), "");
    ASSERT_TRUE(drawer.isOpen());
    EXPECT_TRUE(QTest::qWaitForWindowActive(drawer.widget(), 2000)) << "opened, the drawer takes the keyboard";
    // Run twice: once with Ctrl+D straight after clicking the drawer, once with a click on the
    // window's menu bar before Ctrl+D reopens it.
    for (bool clickTheBar : {false, true}) {
        SCOPED_TRACE(clickTheBar ? "a click on the window's menu bar first" : "no click");
        // The drawer's empty strip under its buttons.
        QTest::mouseClick(drawer.content(), Qt::LeftButton, {}, QPoint(100, drawer.content()->height() - 4));
        EXPECT_EQ(uitest::pressKeys("Ctrl+D"), "");
        ASSERT_FALSE(drawer.isOpen()) << "Ctrl+D from the drawer";
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
        EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
        if (clickTheBar) {
            // Clicked 8 pixels in from the bar's right end, halfway down.
            auto* bar = static_cast<QMainWindow*>(window)->menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 8, bar->height() / 2));
        }
        EXPECT_EQ(uitest::pressKeys("Ctrl+D"), "");
        EXPECT_TRUE(drawer.isOpen()) << "Ctrl+D from the window";
        EXPECT_TRUE(QTest::qWaitForWindowActive(drawer.widget(), 2000));
    }
    // Closed so the drawer does not stay open past the test.
    drawer.close_();
}

TEST_F(AppTest, TheMenuKeysActWithTheSwapDrawerInFront) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(uitest::bringToFront(*d->window()));
    EXPECT_EQ(uitest::pressKeys("Ctrl+D"), "");
    ASSERT_TRUE(d->getDrawer()->isOpen());
    ASSERT_TRUE(uitest::bringToFront(*d->getDrawer()));
    // As the menus last saw it: nothing has told them a map is open since.
    app->menuBar().item("ToggleSwapDrawer")->setEnabled(false);
    EXPECT_EQ(uitest::pressKeys("Ctrl+D"), "");
    EXPECT_FALSE(d->getDrawer()->isOpen()) << "Ctrl+D from the drawer";

    // Reopened and brought to front, Ctrl+Q from the drawer must end the application's event loop.
    d->getDrawer()->open();
    EXPECT_TRUE(uitest::endsTheEventLoop([&] {
        uitest::bringToFront(*d->getDrawer());
        uitest::pressKeys("Ctrl+Q");
    })) << "Ctrl+Q from the drawer";
}

// Each menu opens on its Alt+letter, and F10 opens the first, in a map's
// window and in the info panel alike.
TEST_F(AppTest, MenusOpenOnTheirAltKeysAndF10) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    auto& info = app->infoPanel();
    info.show();
    const std::pair<const char*, const char*> keys[] = {
        {"Alt+F", "FileMenu"}, {"Alt+M", "MetaMenu"}, {"Alt+W", "WindowMenu"}, {"F10", "FileMenu"}};
    // Both windows are tried with all four keys, each brought to front first so the key goes to
    // it.
    for (pu::Window* window : {static_cast<pu::Window*>(d->window()), static_cast<pu::Window*>(&info)})
        for (const auto& [key, menu] : keys) {
            SCOPED_TRACE(std::string(key) + " in " + window->title());
            ASSERT_TRUE(uitest::bringToFront(*window));
            EXPECT_EQ(uitest::menuOpenedBy(key), menu);
        }
}

TEST_F(AppTest, AFailedSaveShowsWhyAndLeavesTheFileAndTheDocumentAsTheyWere) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    const fs::path file = dir / "alpha.map";
    const auto before = ztest::readBytes(file);
    pick(d, d->tagSelect(), "bitmaps\\grass");
    pick(d, d->swapDrawerTagSelect(), "models\\rock");
    const auto rock = metaBytes(d, "models\\rock");
    {
        pu::ModalScript script;
        script.pressButton(0);
        d->getDrawer()->open();
        static_cast<pu::PushButton*>(d->getDrawer()->control("swapOffsets"))->push();
    }
    struct Held {
        std::string name;
        uint32_t nameoff, fileoff;
        std::vector<uint8_t> meta;
        bool operator==(const Held&) const = default;
    };
    // Snapshots each entry's name, offsets and meta bytes, empty where it has no meta, to show the
    // failed save changed nothing in memory.
    auto held = [&] {
        std::vector<Held> out;
        for (const auto& e : d->document().getIndex())
            out.push_back({e->value().name, e->value().nameoff, e->value().fileoff,
                           e->value().meta ? e->value().meta->data() : std::vector<uint8_t>{}});
        return out;
    };
    const auto inMemory = held();
    const int32_t fileSize = d->document().getHeader().fileSize;

    // Where the backup must go stands a folder that cannot be replaced.
    const fs::path backup = zindar::MyDocument::backupPath(file);
    // A non-empty folder at the backup path; pressButton(0) answers the one error alert, whose
    // reason starts with the backup failure.
    fs::create_directories(backup / "in the way");
    pu::ModalScript script;
    script.pressButton(0);
    app->menuBar().item("FileSave")->trigger();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].text, "An error ocurred.");
    EXPECT_EQ(script.requests()[0].informativeText.rfind("Couldn't keep a backup of the file: ", 0), 0u)
        << script.requests()[0].informativeText;
    // File bytes, entries, header size and both loading panels are as before the save, and no copy
    // is left beside the map.
    EXPECT_EQ(ztest::readBytes(file), before);
    EXPECT_TRUE(held() == inMemory);
    EXPECT_EQ(d->document().getHeader().fileSize, fileSize);
    EXPECT_FALSE(core.getLoadingPanel().visible());
    EXPECT_FALSE(app->loadingPanelWindow().isVisible());
    for (const auto& f : fs::directory_iterator(dir))
        EXPECT_FALSE(fixtures::isCopyBeside(f.path(), file)) << f.path();
    ASSERT_NE(app->documents().size(), 0u) << "the document stays open";

    // With the way clear the same document saves what it holds.
    fs::remove_all(backup);
    // Requests stay at one, so the second save shows no alert; the backup holds the file's bytes
    // from before the save.
    app->menuBar().item("FileSave")->trigger();
    EXPECT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(ztest::readBytes(backup), before);
    d->window()->close();
    QCoreApplication::processEvents();
    auto* again = static_cast<MapDocument*>(app->openDocument(file));
    ASSERT_NE(again, nullptr);
    // The rock's meta, which has no pointers to move, now lies under the grass.
    EXPECT_EQ(metaBytes(again, "bitmaps\\grass"), rock);
}

// 400 extra bitmaps make each job long enough for more than ten redraws; the batch export makes
// the name's backslash part a folder, so b399 lands under bitmaps.
TEST_F(AppTest, TheLoadingPanelRepaintsThroughASaveAndABatchExport) {
    auto spec = ztest::smallSpec();
    for (int i = 0; i < 400; ++i)
        spec.tags.push_back(ztest::tagSpec("bitm", "bitmaps\\b" + std::to_string(i), 32, 0x05));
    MapDocument* d = open("big", spec);
    ASSERT_NE(d, nullptr);
    auto& panel = app->loadingPanelWindow();

    int redraws = panel.redraws();
    app->menuBar().item("FileSave")->trigger();
    EXPECT_GT(panel.redraws() - redraws, 10) << "save";
    EXPECT_FALSE(panel.isVisible());

    pu::ModalScript script;
    script.chooseFolder(dir / "out");
    fs::create_directories(dir / "out");
    redraws = panel.redraws();
    app->menuBar().item("BatchExport")->trigger();
    EXPECT_GT(panel.redraws() - redraws, 10) << "batch export";
    EXPECT_EQ(panel.title(), "Exporting");
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(fs::exists(dir / "out" / "bitmaps" / "b399.bitm"));
    EXPECT_TRUE(script.unexpected().empty());
}

TEST_F(AppTest, TheExportPanelIsTitledStartsWhereTheLastOneWasAndGivesTheClassExtension) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    pick(d, d->tagSelect(), "bitmaps\\grass");
    fs::create_directories(dir / "out");
    pu::ModalScript script;
    // Three RawExports answered with grass, again.bitm and keep.txt; each panel is titled Export,
    // labelled Export meta: and filtered to bitm.
    script.chooseFile(dir / "out" / "grass");
    script.chooseFile(dir / "out" / "again.bitm").chooseFile(dir / "out" / "keep.txt");
    for (int i = 0; i < 3; ++i)
        app->menuBar().item("RawExport")->trigger();
    ASSERT_EQ(script.requests().size(), 3u);
    for (const auto& r : script.requests()) {
        EXPECT_EQ(r.kind, pu::ModalKind::SaveFile);
        EXPECT_EQ(r.text, "Export");
        EXPECT_EQ(r.nameLabel, "Export meta:");
        EXPECT_EQ(pu::dialogFilter(r), "bitm (*.bitm)");
    }
    // The first beside the map, as no panel was confirmed before it; the
    // preset name shows the extension.
    EXPECT_EQ(script.requests()[0].defaultName, (dir / "grass.bitm").string());
    // The second starts where the first was confirmed, again with grass.bitm preset.
    EXPECT_EQ(script.requests()[1].defaultName, (dir / "out" / "grass.bitm").string());
    EXPECT_EQ(ztest::readBytes(dir / "out" / "grass.bitm"), metaBytes(d, "bitmaps\\grass"));
    // An answer already ending in .bitm is kept; any other, keep.txt included, gets .bitm added.
    EXPECT_TRUE(fs::exists(dir / "out" / "again.bitm"));
    EXPECT_FALSE(fs::exists(dir / "out" / "again.bitm.bitm"));
    EXPECT_TRUE(fs::exists(dir / "out" / "keep.txt.bitm"));
    EXPECT_TRUE(script.unexpected().empty());
}

// The real export panel asks about the file it writes: a name typed with
// another dot gets the class extension before the panel asks about
// replacing, as a bare name does.
TEST_F(AppTest, TheRealExportPanelAsksBeforeReplacingTheFileItWrites) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    pick(d, d->tagSelect(), "bitmaps\\grass");
    // The real panel keeps its history in the user's settings, so both formats point into the test
    // folder.
    const QString settings = QString::fromStdString((dir / "settings").string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    // Each target exists already, holding kept, so the panel asks about replacing it; what is
    // written there must be grass's meta.
    const struct {
        const char* item;
        std::string typed;
        fs::path written;
    } cases[] = {
        {"RawExport", "keep.txt", dir / "keep.txt.bitm"},
        {"RawExport", "bare2", dir / "bare2.bitm"},
        {"Export", "keep.txt", dir / "keep.txt.bitm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + ", " + c.typed);
        std::ofstream(c.written) << "kept";
        uitest::DialogSeen seen;
        // Typed over the preset, which the panel shows selected; Yes to the question.
        const std::string fault =
            uitest::typeIntoFileDialog({c.typed, uitest::DialogFinish::Return, false, true},
                                       [&] { app->menuBar().item(c.item)->trigger(); }, &seen);
        EXPECT_EQ(fault, "");
        EXPECT_EQ(seen.nameAtStart, "grass.bitm");
        EXPECT_EQ(ztest::readBytes(c.written), metaBytes(d, "bitmaps\\grass"));
        // Only Export also writes the reference file, named with .ehmrf added.
        EXPECT_EQ(fs::exists(c.written.string() + ".ehmrf"), std::string(c.item) == "Export");
    }
    // The typed name itself, without the class extension, is never written.
    EXPECT_FALSE(fs::exists(dir / "keep.txt"));
}

TEST_F(AppTest, ABatchExportWritesIntoTheFolderTypedInTheRealPanel) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    // The panel shows F, which holds r1, r2 and r3; F's parent holds F alone.
    const fs::path shown = dir / "exports" / "F";
    for (const char* r : {"r1", "r2", "r3"})
        fs::create_directories(shown / r);
    {
        // An export into F first, so the batch export's panel starts there.
        pu::ModalScript script;
        pick(d, d->tagSelect(), "bitmaps\\grass");
        script.chooseFile(shown / "grass");
        app->menuBar().item("RawExport")->trigger();
        // Removed, so only the batch export's files are counted below.
        ASSERT_TRUE(fs::remove(shown / "grass.bitm"));
    }
    // The real panel keeps its history in the user's settings: not the runner's.
    const QString settings = QString::fromStdString((dir / "settings").string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    // The full path of r2 typed and Return: that folder is chosen whatever the panel's list shows.
    const std::string fault = uitest::typeIntoFileDialog({(shown / "r2").string(), uitest::DialogFinish::Return},
                                                           [&] { app->menuBar().item("BatchExport")->trigger(); });
    EXPECT_EQ(fault, "");
    EXPECT_TRUE(fs::exists(shown / "r2" / "bitmaps" / "grass.bitm"));
    size_t written = 0;
    // Every file written lies under r2, a meta and its reference file per entry: with the small
    // spec's five entries, ten.
    for (const auto& f : fs::recursive_directory_iterator(shown)) {
        if (!f.is_regular_file())
            continue;
        ++written;
        EXPECT_EQ(f.path().lexically_relative(shown).begin()->string(), "r2") << f.path();
    }
    EXPECT_EQ(written, 2 * d->document().getIndex().size()) << "each meta and its reference file";
}

TEST_F(AppTest, TheImportFolderPanelStartsWhereTheMetaFileWasChosen) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    pick(d, d->tagSelect(), "bitmaps\\grass");
    const fs::path tags = dir / "tags";
    fs::create_directories(tags / "bitmaps");
    pu::ModalScript script;
    script.chooseFile(tags / "bitmaps" / "grass");
    // Export writes the meta and its .ehmrf reference file into tags/bitmaps.
    app->menuBar().item("Export")->trigger();
    ASSERT_TRUE(fs::exists(tags / "bitmaps" / "grass.bitm.ehmrf"));

    // Elsewhere meanwhile, so the last panel's folder is not the file's.
    fs::create_directories(dir / "elsewhere");
    // A RawExport into elsewhere makes that the last panel's folder.
    script.chooseFile(dir / "elsewhere" / "other");
    app->menuBar().item("RawExport")->trigger();
    fs::path last = dir / "elsewhere";
    for (const char* item : {"ImportMeta", "ImportRecursive"}) {
        SCOPED_TRACE(item);
        script.clear();
        // A meta file, then a base folder: Open starts where the last panel was, the folder panel
        // where the meta file was chosen, and the import adds one entry named from inside tags.
        script.chooseFile(tags / "bitmaps" / "grass.bitm").chooseFolder(tags);
        const size_t before = d->document().getIndex().size();
        app->menuBar().item(item)->trigger();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.requests()[0].kind, pu::ModalKind::OpenFile);
        EXPECT_EQ(script.requests()[0].directory, last) << "where the last panel was";
        EXPECT_EQ(script.requests()[1].kind, pu::ModalKind::SelectFolder);
        EXPECT_EQ(script.requests()[1].directory, tags / "bitmaps") << "where the meta file was chosen";
        EXPECT_EQ(d->document().getIndex().size(), before + 1);
        EXPECT_EQ(d->document().getIndex().back()->value().name, "bitmaps\\grass");
        EXPECT_TRUE(script.unexpected().empty());
        // The folder panel confirmed at tags is the last panel for the next item.
        last = tags;
    }
}

TEST_F(AppTest, BothOutlinesShowTheirIdentifierColumnWhole) {
    auto spec = ztest::smallSpec();
    // 200 extra bitmaps give rows enough for a vertical scroll bar once every class row is
    // expanded.
    for (int i = 0; i < 200; ++i)
        spec.tags.push_back(ztest::tagSpec("bitm", "bitmaps\\b" + std::to_string(i), 32, 0x05));
    MapDocument* d = open("big", spec);
    ASSERT_NE(d, nullptr);
    d->getDrawer()->open();
    for (auto* view : {d->tagSelect(), d->swapDrawerTagSelect()}) {
        SCOPED_TRACE(view->name());
        // Expanded from the last row up, so rows added under an expanded row do not shift those
        // still to expand.
        for (int row = view->numberOfRows() - 1; row >= 0; --row)
            view->expandItem(view->itemAtRow(row));
        QCoreApplication::processEvents();
        auto* tree = static_cast<QTreeView*>(view->widget());
        ASSERT_TRUE(tree->verticalScrollBar()->isVisible()) << "rows enough to scroll";
        // Column 2 must be the identifier column.
        const int id = 2;
        ASSERT_EQ(view->columns()[id].identifier, "id");
        const QHeaderView* header = tree->header();
        EXPECT_FALSE(tree->horizontalScrollBar()->isVisible()) << "nothing is cut off at the right";
        EXPECT_LE(header->sectionPosition(id) + header->sectionSize(id), tree->viewport()->width());
        // The widest identifier text with the cell's margins on both sides.
        int widest = 0;
        // Widest of eight copies of each of the sixteen characters; the margin is the focus frame
        // margin plus one pixel, counted on each side.
        for (const char digit : std::string("0123456789ABCDEF"))
            widest = std::max(widest, tree->fontMetrics().horizontalAdvance(QString(8, QChar(digit))));
        const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
        EXPECT_GE(header->sectionSize(id), widest + 2 * margin);
    }
}

TEST_F(AppTest, BoxesCarryTheProgramsNameAndTheBarsNoText) {
    pu::ModalScript script;
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    app->menuBar().item("RawExport")->trigger(); // no tag selected: an error alert
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].informativeText, "No tag selected.");
    // Every alert carries the program's name as its title.
    for (const auto& r : script.requests())
        EXPECT_EQ(r.title, "Zindar") << r.text;

    // The loading panel has exactly two progress bars, and neither shows text.
    int bars = 0;
    for (const auto& c : app->loadingPanelWindow().controls())
        if (auto* bar = dynamic_cast<pu::ProgressBar*>(c.get())) {
            ++bars;
            EXPECT_FALSE(bar->textShown()) << bar->name();
        }
    EXPECT_EQ(bars, 2);
}

// The document window, its drawer and the two panels are laid out in
// pixels: at whatever size the desktop sets its font, every caption and
// heading shows whole.
TEST_F(AppTest, EveryTextShowsWholeAtTheDesktopsFontSizes) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    d->getDrawer()->open();
    const std::pair<const char*, pu::Window*> windows[] = {{"document", d->window()},
                                                           {"drawer", d->getDrawer()},
                                                           {"info panel", &app->infoPanel()},
                                                           {"loading panel", &app->loadingPanelWindow()}};
    // At each desktop font size each window's cut texts are listed; an empty listing means every
    // text shows whole.
    for (int points : {9, 10, 11, 12}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        fixtures::DesktopFontSize desktop(points);
        for (const auto& [name, window] : windows)
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(*window)), "") << name;
    }
}

// At large text sizes every window opens on the screen, the document with
// its drawer beside it, both whole.
TEST_F(AppTest, EveryWindowOpensOnTheScreenAtLargeTextSizes) {
    MapDocument* d = open("alpha");
    ASSERT_NE(d, nullptr);
    // For each large text size the drawer is closed before its window is placed, then opened so it
    // is placed beside it.
    fixtures::atLargeTextSizes([&](QSize screen) {
        d->getDrawer()->close_();
        fixtures::showOnScreen(*d->window(), screen);
        d->getDrawer()->open();
        QCoreApplication::processEvents();
        pu::Window* const panels[] = {&app->infoPanel(), &app->loadingPanelWindow()};
        for (pu::Window* panel : panels)
            fixtures::showOnScreen(*panel, screen);
        const std::pair<const char*, pu::Window*> windows[] = {{"document", d->window()},
                                                               {"drawer", d->getDrawer()},
                                                               {"info panel", &app->infoPanel()},
                                                               {"loading panel", &app->loadingPanelWindow()}};
        for (const auto& [name, window] : windows) {
            EXPECT_EQ(fixtures::offScreen(*window), "") << name;
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(*window)), "") << name;
        }
        // The drawer's frame lies beside the document's without overlapping it, with the same top.
        const QRect document = d->window()->widget()->frameGeometry();
        const QRect drawer = d->getDrawer()->widget()->frameGeometry();
        EXPECT_FALSE(document.intersects(drawer)) << "the drawer opens beside its window";
        EXPECT_EQ(drawer.top(), document.top());
        // Panels are hidden so the next size starts as this one did.
        for (pu::Window* panel : panels)
            panel->hide();
    });
}

} // namespace
