/*
 * Tests the menu bar wrapper, the ModalScript seam that answers dialogs in place of a user, the
 * filters and save paths built for file dialogs, and DialogFolder's choice of where each dialog
 * starts. makeBar builds a File menu whose "Thing…" item counts its runs on Ctrl+B beside a Quit
 * item, and an Edit menu of Copy, a separator and Clear; shownWith puts such a bar on a shown
 * window. A ModalScript made in a test takes queued answers such as chooseFile, answerYes,
 * pressButton and cancel, uses them in order as dialogs come up, records every request and every
 * message shown, and notes each dialog it had no answer for. Tests that register file types clear
 * the registry before and after, so none sees another's types.
 */
#include "platform/core/FileTypes.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogFolder.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/Window.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/SyntheticMap.h"
#include "tests/support/UserLocale.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace platform::ui;

namespace {
// `chosen` is captured by reference, so the caller's int must outlive the bar and its item.
std::unique_ptr<MenuBar> makeBar(int& chosen) {
    auto bar = std::make_unique<MenuBar>();
    auto& file = bar->append(std::make_unique<Menu>("FileMenu", "&File"));
    auto& item = file.append(std::make_unique<MenuItem>("FileThing", "Thing\u2026", 'B'));
    // Each run of the item adds one to the caller's count; the tests then read `chosen` to see
    // whether a key or trigger reached it.
    item.Action = [&chosen] {
        ++chosen;
        return false;
    };
    file.append(std::make_unique<QuitMenuItem>("FileQuit", "Quit", 'Q'));
    auto& edit = bar->append(std::make_unique<Menu>("EditMenu", "&Edit"));
    edit.append(std::make_unique<EditMenuItem>("EditCopy", "Copy", 'C', EditMenuItem::Copy));
    // A "-" caption makes a separator; given an empty name, it cannot be found with item("").
    edit.append(std::make_unique<MenuItem>("", "-"));
    // A command key of 0 gives Clear no shortcut; it runs only through its menu or trigger().
    edit.append(std::make_unique<EditMenuItem>("EditClear", "Clear", 0, EditMenuItem::Clear));
    return bar;
}

// A window that shows the bar, shown.
std::unique_ptr<Window> shownWith(MenuBar& bar) {
    auto w = std::make_unique<Window>();
    w->setSize(300, 200);
    w->setMenuBar(&bar);
    w->show();
    return w;
}
} // namespace

TEST(MenuTest, ItemsCarryCaptionsCommandKeysAndHandlers) {
    int chosen = 0;
    auto bar = makeBar(chosen);
    MenuItem* item = bar->item("FileThing");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->caption(), "Thing\u2026");
    // The letter 'B' becomes Ctrl+B in Qt's terms.
    EXPECT_EQ(item->action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    EXPECT_TRUE(bar->menu("EditMenu")->items()[1]->isSeparator());
    EXPECT_EQ(bar->item(""), nullptr) << "a separator has no name to find it by";

    // A lower-case 'b' runs the item too: the key matches its letter in either case.
    EXPECT_FALSE(bar->commandKey('b'));
    EXPECT_EQ(chosen, 1);
    item->action()->trigger(); // as the Qt menu would
    EXPECT_EQ(chosen, 2);
    // Disabled, the item no longer runs from its command key.
    item->setEnabled(false);
    EXPECT_FALSE(bar->commandKey('B'));
    EXPECT_EQ(chosen, 2);

    Window w;
    w.setSize(300, 200);
    w.setMenuBar(bar.get());
    // The window's height is its content's; the bar is added above it, not taken from it.
    EXPECT_EQ(w.height(), 200) << "the menu bar sits above the content";
    auto* qbar = w.widget()->findChild<QMenuBar*>();
    ASSERT_NE(qbar, nullptr);
    // The Qt bar holds one action per top-level menu: File and Edit.
    EXPECT_EQ(qbar->actions().size(), 2);
}

// A command key is the letter whatever the user's locale: a Turkish one
// would leave "i" lower case, which is no key of Qt's.
TEST(MenuTest, ACommandKeyIsItsLetterUnderATurkishLocale) {
    fixtures::TurkishLocale turkish;
    // Skips where the Turkish locale is not installed.
    SKIP_WITHOUT_TURKISH(turkish);
    int chosen = 0;
    MenuBar bar;
    auto& file = bar.append(std::make_unique<Menu>("FileMenu", "&File"));
    // A lower-case 'i' is the letter that Turkish casing does not map to 'I'.
    auto& item = file.append(std::make_unique<MenuItem>("FileInfo", "Info", 'i'));
    item.Action = [&chosen] {
        ++chosen;
        return false;
    };
    EXPECT_EQ(item.action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    // The upper-case key reaches the item registered with lower-case 'i'.
    EXPECT_FALSE(bar.commandKey('I'));
    EXPECT_EQ(chosen, 1);
}

TEST(MenuTest, ASeparatorIsALineWithoutText) {
    int chosen = 0;
    auto bar = makeBar(chosen);
    // The Edit menu's second item is the separator.
    MenuItem* separator = bar->menu("EditMenu")->items()[1].get();
    EXPECT_EQ(separator->caption(), "-");
    Window w;
    w.setMenuBar(bar.get());
    // The menu is found by the name given to it, "EditMenu".
    auto* edit = w.widget()->findChild<QMenu*>("EditMenu");
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->actions().size(), 3);
    QAction* line = edit->actions()[1];
    EXPECT_TRUE(line->isSeparator());
    // Styles draw a separator's text beside its line.
    EXPECT_TRUE(line->text().isEmpty()) << line->text().toStdString();
    EXPECT_TRUE(line->iconText().isEmpty());
}

TEST(MenuTest, QuitEndsTheEventLoop) {
    int chosen = 0;
    auto bar = makeBar(chosen);
    // Posted with a zero delay, so it runs only once run() below has started the event loop.
    QTimer::singleShot(0, [&] { bar->commandKey('Q'); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    bool timedOut = false;
    // Quits the loop after five seconds, so a Quit that fails ends the test instead of hanging it.
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::quit();
    });
    failsafe.start(5000);
    Application::current()->run();
    EXPECT_FALSE(timedOut);
}

// The bar is the application's: its keys act from a window that does not
// show it, until a modal dialog comes up, whose keys are its own.
TEST(MenuTest, CommandKeysActFromEveryWindowButNotPastAModalDialog) {
    int chosen = 0;
    auto bar = makeBar(chosen);
    auto main = shownWith(*bar);
    Window other;
    other.setSize(200, 100);
    other.show();
    ASSERT_TRUE(uitest::bringToFront(other));
    // Sent to a window without the bar, the key still reaches the bar's item.
    EXPECT_EQ(uitest::pressKeys("Ctrl+B"), "");
    EXPECT_EQ(chosen, 1) << "from a window without the bar";
    ASSERT_TRUE(uitest::bringToFront(*main));
    EXPECT_EQ(uitest::pressKeys("Ctrl+B"), "");
    EXPECT_EQ(chosen, 2);

    // A modal dialog takes the keys itself, so the bar's item must not run.
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(uitest::bringToFront(&dialog));
    EXPECT_EQ(uitest::pressKeys("Ctrl+B"), "");
    EXPECT_EQ(chosen, 2) << "past a modal dialog";
    dialog.hide();

    // Ctrl+Q from the window without the bar ends the event loop as Quit does.
    EXPECT_TRUE(uitest::endsTheEventLoop([&] {
        uitest::bringToFront(other);
        uitest::pressKeys("Ctrl+Q");
    }));
}

// F10 opens the bar at its first menu; the arrow keys go on from there.
TEST(MenuTest, F10OpensTheMenuBar) {
    int chosen = 0;
    auto bar = makeBar(chosen);
    auto w = shownWith(*bar);
    // Setting the same bar twice must still leave each command key running once.
    w->setMenuBar(bar.get()); // once more: still one key
    ASSERT_TRUE(uitest::bringToFront(*w));
    // menuOpenedBy returns the name of the menu the keys left open.
    EXPECT_EQ(uitest::menuOpenedBy("F10"), "FileMenu");
    ASSERT_TRUE(uitest::bringToFront(*w));
    EXPECT_EQ(uitest::menuOpenedBy("F10, Right"), "EditMenu");
    EXPECT_EQ(chosen, 0);
}

TEST(MenuTest, EditItemsActOnTheFocusedField) {
    int chosen = 0;
    auto bar = makeBar(chosen);
    Window w;
    w.setSize(200, 100);
    auto* f = w.add<EditField>("f", Rect{10, 10, 100, 22}, AnchorNone, "abc");
    w.show();
    QApplication::setActiveWindow(w.widget());
    f->widget()->setFocus();
    auto* line = static_cast<QLineEdit*>(f->widget());
    // Everything selected, so Clear empties the field.
    line->selectAll();
    // Where the platform gives no focus, Clear has no field to act on and the test cannot check
    // it.
    if (QApplication::focusWidget() != line)
        GTEST_SKIP() << "no focus on this platform";
    EXPECT_TRUE(bar->item("EditClear")->trigger());
    EXPECT_EQ(f->text(), "");
}

TEST(ModalTest, TheScriptAnswersDialogsAndRecordsWhatWasShown) {
    ModalScript script;
    // Answers are used in order: the file goes to the open dialog, Yes to the question, the cancel
    // to the folder dialog; messages take none.
    script.chooseFile("/tmp/x.map").answerYes().cancel();
    platform::messageBox("from the core");
    MsgBox("from the window");
    auto f = GetOpenFolderItem({"map"});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->absolutePath(), "/tmp/x.map");
    EXPECT_TRUE(askYesNo("Sure?"));
    EXPECT_FALSE(SelectFolder().has_value());
    EXPECT_EQ(script.shown(), (std::vector<std::string>{"from the core", "from the window", "Sure?"}));
    // The open dialog is the third request, after the two messages.
    EXPECT_EQ(script.requests()[2].fileTypes, std::vector<std::string>{"map"});
    EXPECT_TRUE(script.unexpected().empty());

    // Nothing left to answer: the dialog is cancelled and noted, never waited on.
    EXPECT_FALSE(GetSaveFolderItem({"map"}, "a.map").has_value());
    ASSERT_EQ(script.unexpected().size(), 1u);
    EXPECT_EQ(script.unexpected()[0].defaultName, "a.map");

    platform::beep();
    EXPECT_EQ(script.beeps(), 1);
}

TEST(ModalTest, WarningsAreMessagesOfTheirOwnKind) {
    ModalScript script;
    script.answerYes();
    // A warning is recorded as shown but leaves the queued Yes unused, as the pending count shows.
    WarningBox("That went wrong.");
    MsgBox("Done.");
    EXPECT_EQ(script.shown(), (std::vector<std::string>{"That went wrong.", "Done."}));
    ASSERT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.requests()[0].kind, ModalKind::Warning);
    EXPECT_EQ(script.requests()[1].kind, ModalKind::Message);
    EXPECT_EQ(script.pendingAnswers(), 1u) << "a warning takes no scripted answer";
    EXPECT_TRUE(script.unexpected().empty());
}

TEST(ModalTest, AlertsCarryTheirCaptionsAndAnswerWithTheButtonPressed) {
    ModalScript script;
    // Button 2 is "Don't Save"; No answers with index 1 and Yes with index 0, as the next two
    // alerts show.
    script.pressButton(2).answerNo().answerYes();
    Window w;
    const std::vector<std::string> three{"Save", "Cancel", "Don't Save"};
    EXPECT_EQ(showAlert("Close?", "Changes are lost.", three, AlertStyle::Critical, &w), 2);
    EXPECT_EQ(showAlert("Replace?", "", {"Replace", "Keep"}), 1);
    EXPECT_EQ(showAlert("Go on?", "", {"Go", "Stop"}), 0);
    ASSERT_EQ(script.requests().size(), 3u);
    const ModalRequest& first = script.requests()[0];
    EXPECT_EQ(first.kind, ModalKind::Alert);
    EXPECT_EQ(first.buttons, three);
    EXPECT_EQ(first.informativeText, "Changes are lost.");
    EXPECT_EQ(first.style, AlertStyle::Critical);
    // The parent window passed to the alert is recorded with it.
    EXPECT_EQ(first.parent, &w);
    EXPECT_EQ(script.shown(), (std::vector<std::string>{"Close?", "Replace?", "Go on?"}));

    // An alert nobody scripted gets its default button and is noted.
    EXPECT_EQ(showAlert("Unscripted", "", {"A", "B"}), 0);
    EXPECT_EQ(script.unexpected().size(), 1u);
}

// The filter of an open or save dialog names each type as it was registered,
// whatever case the program asks for it in; a type without extensions, or
// one never registered, shows every file.
TEST(ModalTest, TheFilterNamesEachTypeAsRegistered) {
    // The registry starts empty so only these four types are known.
    platform::FileTypes::clear();
    platform::FileTypes::add({"OBJ", "", "", {"obj"}});
    platform::FileTypes::add({"map", "", "", {"map"}});
    platform::FileTypes::add({"image/x-tiff", "ogle", "TIFF", {"tif", "tiff"}});
    platform::FileTypes::add({"text", "R*ch", "TEXT", {}});
    // Each case's expected filter: a type's registered name with its extensions, several types
    // joined by ";;".
    const struct {
        std::vector<std::string> types;
        std::string filter;
    } cases[] = {
        {{"obj"}, "OBJ (*.obj)"},
        {{"OBJ"}, "OBJ (*.obj)"},
        {{"MAP"}, "map (*.map)"},
        {{"image/x-tiff"}, "image/x-tiff (*.tif *.tiff)"},
        {{"text"}, "text (*)"},
        {{"nothing"}, "nothing (*)"},
        {{"obj", "map"}, "OBJ (*.obj);;map (*.map)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialogFilter(c.types), c.filter) << c.types.front();
    platform::FileTypes::clear();
}

// Where a name typed in a save dialog lands and the extension it gets, as
// the real dialog takes it (saveChoice) and as an answer through the seam
// comes back: a type's extension goes to a name without a dot, a required
// type's to any name not ending in it; a folder is gone into as typed.
TEST(ModalTest, ASaveDialogSavesWhereTheTypedNameLandsWithItsTypesExtension) {
    namespace fs = std::filesystem;
    // OBJ and mod2 have extensions; text has none, so its filter shows every file.
    platform::FileTypes::clear();
    platform::FileTypes::add({"OBJ", "", "", {"obj"}});
    platform::FileTypes::add({"mod2", "", "", {"meta"}});
    platform::FileTypes::add({"text", "R*ch", "TEXT", {}});
    fixtures::TempDir dir{"save-choice"};
    const fs::path shown = dir / "shown";
    fs::create_directories(shown / "sub");
    fs::create_directories(dir / "elsewhere");
    const fs::path home = QDir::homePath().toStdString();
    // `saved` is a path the loop joins onto the shown folder; an absolute one stands on its own
    // under filesystem::path's operator/.
    const struct {
        std::vector<std::string> types;
        std::string required;
        std::string typed;  // in the folder shown unless a full path
        fs::path saved;     // relative: in the folder shown
        bool folder;
        std::string filter;
    } cases[] = {
        {{"obj"}, "", "handexport", "handexport.obj", false, "OBJ (*.obj)"},
        {{"obj"}, "", "hand.export", "hand.export", false, "OBJ (*.obj)"},
        {{"obj"}, "", "hand.OBJ", "hand.OBJ", false, "OBJ (*.obj)"},
        {{"obj"}, "", "sub", "sub", true, "OBJ (*.obj)"},
        {{"obj"}, "", "sub/handexport", "sub/handexport.obj", false, "OBJ (*.obj)"},
        {{"obj"}, "", (dir / "elsewhere" / "h").string(), dir / "elsewhere" / "h.obj", false, "OBJ (*.obj)"},
        {{"obj"}, "", "~", home, true, "OBJ (*.obj)"},
        {{"mod2"}, "", "temp", "temp.meta", false, "mod2 (*.meta)"},
        {{"text"}, "", "notes", "notes", false, "text (*)"},
        {{"special/any"}, "", "notes", "notes", false, "special/any (*)"},
        {{"special/any"}, "weap", "rifle", "rifle.weap", false, "weap (*.weap)"},
        {{"special/any"}, "weap", "rifle.weap", "rifle.weap", false, "weap (*.weap)"},
        {{"special/any"}, "weap", "keep.txt", "keep.txt.weap", false, "weap (*.weap)"},
        {{"special/any"}, "weap", "rifle.WEAP", "rifle.WEAP.weap", false, "weap (*.weap)"},
        {{"special/any"}, "weap", "sub", "sub", true, "weap (*.weap)"},
        {{"special/any"}, "weap", (dir / "elsewhere").string(), dir / "elsewhere", true, "weap (*.weap)"},
        {{}, "snd!", "fire", "fire.snd!", false, "snd! (*.snd!)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed + " as " + (c.required.empty() ? c.types.front() : c.required));
        ModalRequest r;
        r.kind = ModalKind::SaveFile;
        r.fileTypes = c.types;
        r.requiredType = c.required;
        r.directory = shown;
        const fs::path saved = shown / c.saved;
        // saveChoice gives the path a name typed in the shown folder saves to, and whether that
        // name leads into a folder instead.
        const SaveChoice choice = saveChoice(r, {}, shown, c.typed);
        EXPECT_EQ(choice.path, saved);
        EXPECT_EQ(choice.folder, c.folder);
        EXPECT_EQ(dialogFilter(r), c.filter);
        // The script answers with the name typed, as the dialog would take it.
        ModalScript script;
        script.chooseFile(c.typed);
        // runModal answered by the script must land on the same path the real dialog would.
        EXPECT_EQ(runModal(r).path, saved) << "through the seam";
        // GetSaveFolderItem takes no required type, so only those cases run through it.
        if (c.required.empty()) {
            script.chooseFile(c.typed);
            const auto item = GetSaveFolderItem(c.types, "x", shown);
            ASSERT_TRUE(item.has_value());
            EXPECT_EQ(item->path(), saved);
        }
    }
    // An open dialog takes the name as typed.
    ModalScript script;
    script.chooseFile("/d/handexport");
    // Unlike a save dialog, no extension is added.
    EXPECT_EQ(GetOpenFolderItem({"obj"})->path(), "/d/handexport");
    platform::FileTypes::clear();
}

// A save dialog for a required type shows its preset name with that type's
// extension, as it will save it.
TEST(ModalTest, ASaveDialogForARequiredTypeShowsItsExtensionInThePresetName) {
    const struct {
        std::string preset;
        std::string shown;
    } cases[] = {
        {"weap109", "weap109.weap"},
        {"/d/weap109", "/d/weap109.weap"},
        {"/d/rifle.weap", "/d/rifle.weap"},
        {"/d/keep.txt", "/d/keep.txt.weap"},
    };
    for (const auto& c : cases) {
        ModalScript script;
        // Cancelled, so runModal returns at once; what is checked is the preset name the request
        // carried.
        script.cancel();
        ModalRequest r;
        r.kind = ModalKind::SaveFile;
        r.requiredType = "weap";
        r.defaultName = c.preset;
        runModal(r);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.requests()[0].defaultName, c.shown) << c.preset;
    }
}

// Each dialog starts in the folder of the file last loaded or chosen (a chosen
// folder is that folder itself), whichever came last; before either, in its own choice.
TEST(DialogFolderTest, EachDialogStartsWhereTheLastLoadOrChoiceWas) {
    namespace fs = std::filesystem;
    fixtures::TempDir dir{"dialog-folder"};
    const fs::path maps = dir / "maps", chosen = dir / "chosen", picked = dir / "picked", pictures = dir / "pictures";
    for (const auto& d : {maps, chosen, picked, pictures})
        fs::create_directories(d);
    // A 2 × 2 picture is enough for an export to write a file.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const Picture picture(image);

    // A DialogFolder of the test's own, so the program-wide one is not changed.
    DialogFolder folder;
    ModalScript script;
    struct Step {
        const char* what;
        std::function<void()> take;
        fs::path expected; // empty: the dialog's own choice
    };
    // Steps run in order, each leaving the folder for the next; after each, all four dialogs are
    // opened and cancelled to see where they start.
    const Step steps[] = {
        {"nothing loaded or chosen", [] {}, {}},
        {"a map loaded", [&] { folder.loaded(maps / "m.map"); }, maps},
        {"a file opened",
         [&] {
             script.chooseFile(chosen / "a.meta");
             folder.chooseOpenFile({"meta"});
         },
         chosen},
        {"a map loaded after a choice", [&] { folder.loaded(maps / "m.map"); }, maps},
        {"a file saved",
         [&] {
             script.chooseFile(chosen / "b.meta");
             folder.chooseSaveFile({"meta"}, "b.meta");
         },
         chosen},
        {"a folder chosen",
         [&] {
             script.chooseFolder(picked);
             folder.chooseFolder();
         },
         picked},
        {"a picture exported",
         [&] {
             script.chooseFile(pictures / "p.png");
             EXPECT_EQ(folder.choosePictureExport(picture, "p"), PictureExport::Saved);
         },
         pictures},
        {"every dialog cancelled",
         [&] {
             // Cancelled dialogs leave the folder where the picture export put it.
             script.cancel().cancel().cancel().cancel();
             folder.chooseOpenFile({"meta"});
             folder.chooseSaveFile({"meta"}, "c.meta");
             folder.chooseFolder();
             folder.choosePictureExport(picture, "q");
         },
         pictures},
        {"a file chosen in a dialog of the program's own", [&] { folder.fileChosen(chosen / "c.meta"); }, chosen},
        {"a folder chosen in a dialog of the program's own", [&] { folder.folderChosen(picked); }, picked},
        {"a map named relative to the working folder", [&] { folder.loaded("m.map"); }, fs::current_path()},
        {"start-up", [&] { folder.forget(); }, {}},
    };
    for (const Step& s : steps) {
        s.take();
        EXPECT_EQ(folder.folder(), s.expected) << s.what;
        // Cleared first, so only the four requests below are counted and no answer is left from
        // the step.
        script.clear();
        script.cancel().cancel().cancel().cancel();
        folder.chooseOpenFile({"meta"});
        folder.chooseSaveFile({"meta"}, "d.meta");
        folder.chooseFolder();
        folder.choosePictureExport(picture, "r");
        const ModalKind kinds[] = {ModalKind::OpenFile, ModalKind::SaveFile, ModalKind::SelectFolder,
                                   ModalKind::ExportPicture};
        ASSERT_EQ(script.requests().size(), 4u) << s.what;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(script.requests()[i].kind, kinds[i]) << s.what;
            EXPECT_EQ(script.requests()[i].directory, s.expected) << s.what << ", dialog " << i;
        }
        // Every queued cancel was used: each of the four dialogs came up once.
        EXPECT_EQ(script.pendingAnswers(), 0u) << s.what;
    }
    // The export step wrote its file where the script chose.
    EXPECT_TRUE(fs::exists(pictures / "p.png"));
    // program() hands back the same DialogFolder on every call.
    EXPECT_EQ(&DialogFolder::program(), &DialogFolder::program());
}
