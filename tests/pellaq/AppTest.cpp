// Pellaq's window, driven through the platform layer offscreen: choosing
// files, the patch check, every refusal, runs through the sheet with the
// warnings answered, the sheet's views and frames, and quitting mid-run.
#include "pellaq/Controller.h"
#include "pellaq/GUIWrapper.h"
#include "pellaq/Localization.h"
#include "pellaq/PPFEngine.h"
#include "pellaq/ProgressSheetWindow.h"
#include "platform/ui/ModalScript.h"
#include "tests/pellaq/PpfWriter.h"
#include "tests/pellaq/RunDriver.h"
#include "tests/pellaq/UnwrittenFifo.h"
#include "tests/support/ByteNames.h"
#include "tests/support/SyntheticMap.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/TestScreens.h"
#include "tests/support/QuestionUser.h"
#include "platform/ui/Application.h"
#include "tests/support/TextFit.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace ppftest;
using platform::ui::AlertStyle;
using platform::ui::ModalKind;
using platform::ui::ModalScript;
using platform::ui::Window;
using pellaq::ProgressSheetWindow;
using View = pellaq::ProgressSheet::View;

namespace {

// Copies the bytes one for one into a std::string, so file contents read back as strings can be
// compared with a Bytes value; an empty Bytes gives an empty string.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Hands events and notifications to the main thread until `done` holds.
bool pumpUntil(const std::function<bool()>& done, double seconds = 30) {
    // The deadline is fixed once, before the loop; the bound is a double, so callers can pass
    // shorter waits, as the minimise steps do with 5 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is checked before any event is run, so one that already holds returns true at
    // once without touching the event queue.
    while (!done()) {
        // Past the deadline the result is false rather than an endless wait; callers wrap it in
        // ASSERT_TRUE or keep it as a flag, so a view that never comes fails the case instead of
        // hanging it.
        if (std::chrono::steady_clock::now() > until)
            return false;
        // Runs the main thread's queued events, which is where updates posted by a run's worker
        // thread are delivered to the sheet.
        QCoreApplication::processEvents();
        // Checked again after the events, so a condition those events just made true does not cost
        // a further wait; otherwise the wait for the next notification is bounded at 10 ms before
        // the loop looks again.
        if (!done())
            pellaq::guiWaitForNotification(std::chrono::milliseconds(10));
    }
    // Reached only when done() held, at the latest on the check made just before the deadline
    // passed.
    return true;
}

// Members are built in declaration order, so the temporary folder and the modal script exist
// before the controller is made and outlive it when the fixture is torn down.
class App : public ::testing::Test {
protected:
    // Every case starts from the same clock, an empty translation table and a quit count of zero,
    // so results do not depend on the cases that ran before.
    void SetUp() override {
        // Timings shown by the sheet, such as the time left, are read from this clock, which the
        // cases move on with advanceClock.
        freshFakeClock();
        // With an empty table every text shows as written, which is what the expected strings
        // throughout assume.
        pellaq::setTranslations({});
        quits = 0;
        // Counts quits instead of ending the process, so a case can quit the controller and still
        // go on to check what is left behind.
        controller.onQuit = [this] { ++quits; };
    }
    // Emptied again on the way out, so a case that installs translations leaves none behind for
    // the next case.
    void TearDown() override { pellaq::setTranslations({}); }

    // Overwrites a file of the same name, which the looping cases rely on to restore the image
    // before each run; the full path is returned for choosing or comparing.
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        fixtures::writeFile(dir / name, str(bytes));
        return dir / name;
    }
    // Chooses the image through its open panel.
    void chooseImage(const std::filesystem::path& p, pellaq::Controller* c = nullptr) {
        // The answer is queued before the button is pushed, because the push opens the panel
        // straight away and the script must already hold the choice; with no controller given, the
        // fixture's own is used.
        script.chooseFile(p);
        (c ? *c : controller).mainWindow().selectImageButton->push();
    }
    // Same order as for the image: answer queued, then the patch button pushed, so the chosen file
    // goes through the same checks as one picked by hand.
    void choosePatch(const std::filesystem::path& p, pellaq::Controller* c = nullptr) {
        script.chooseFile(p);
        (c ? *c : controller).mainWindow().selectPatchButton->push();
    }
    // Scans the recorded requests newest first and returns the latest alert, or nullptr when none
    // was raised; the pointer refers into the script's record, so callers ask again after each
    // action instead of keeping it.
    const platform::ui::ModalRequest* lastAlert() const {
        for (auto it = script.requests().rbegin(); it != script.requests().rend(); ++it)
            if (it->kind == ModalKind::Alert)
                return &*it;
        return nullptr;
    }
    // Counts every sheet the script was asked to show; zero proves a refusal never started a run,
    // and one proves that presses made mid-run did not start a second.
    size_t sheetsShown() const {
        size_t n = 0;
        for (const auto& r : script.requests())
            n += r.kind == ModalKind::Sheet;
        return n;
    }
    // Dereferences the progress sheet without a check, so it is only called once a run or
    // showProcessSheet has made it.
    ProgressSheetWindow& sheet() { return *controller.progressSheet(); }
    // Checks that the sheet exists first, so pumpUntil can poll it from the very start of a run;
    // the sheet must also be up and showing the given view.
    bool sheetShows(View v) { return controller.progressSheet() && sheet().up() && sheet().contentView() == v; }
    int warningNumber() {
        // The warning number belongs to the run's engine state and is read under gPatchMutex,
        // since the worker thread is still alive while the sheet waits on a warning.
        std::lock_guard lock(pellaq::gPatchMutex);
        return pellaq::gWarningNumber;
    }

    // Every file a case writes goes in this folder, so paths and names stay apart from other
    // cases.
    fixtures::TempDir dir{"pellaq-app"};
    ModalScript script;
    pellaq::Controller controller;
    // Set to zero again in SetUp and raised by the controller's onQuit.
    int quits = 0;
};

// ---- Choosing the patch

TEST_F(App, PreflightShowsVersionUndoAndText) {
    // Built with an explicit length and a NUL appended before "hidden", so the string holds 15
    // bytes with the NUL inside it; a plain literal would end at the first NUL.
    std::string withNul("Halo fix", 8);
    withNul += '\0';
    withNul += "hidden";
    // Each case names the file it is written to, the version and undo labels the window must show,
    // and the expected text. Plain descriptions come back padded with spaces to 50 characters, for
    // example "Version one patch" is 17 characters plus 33 spaces, and "fallback" is 8 plus 42; a
    // FILE_ID.DIZ text comes back unpadded, with its CR LF line ends shown as single line feeds.
    struct Case {
        const char* name;
        Patch patch;
        const char* version;
        const char* undo;
        std::string text;
    } cases[] = {
        {"v1", {.version = 1, .description = "Version one patch"}, "1.0", "No",
         "Version one patch" + std::string(33, ' ')},
        {"v2 plain", {.version = 2, .description = "Version two"}, "2.0", "No", "Version two" + std::string(39, ' ')},
        {"v2 diz", {.version = 2, .fileIdDiz = "HALO 2.0 FIX\r\nby someone"}, "2.0", "No", "HALO 2.0 FIX\nby someone"},
        {"v3 undo diz", {.version = 3, .undo = true, .fileIdDiz = "Undo me"}, "3.0", "Yes", "Undo me"},
        {"v3 undo plain", {.version = 3, .description = "three", .undo = true}, "3.0", "Yes",
         "three" + std::string(45, ' ')},
        {"v3 no undo diz", {.version = 3, .fileIdDiz = "<b>bold</b> %s%n &amp;"}, "3.0", "No",
         "<b>bold</b> %s%n &amp;"},
        {"v3 no undo plain", {.version = 3, .description = "plain three"}, "3.0", "No",
         "plain three" + std::string(39, ' ')},
        // The text ends at its first NUL.
        {"v3 description with NUL", {.version = 3, .description = withNul}, "3.0", "No", "Halo fix"},
        {"v2 diz with NUL", {.version = 2, .fileIdDiz = std::string("top\0rest", 8)}, "2.0", "No", "top"},
        // A stored text is the text, even one that starts with its NUL.
        {"v3 diz starting with NUL", {.version = 3, .description = "not shown", .fileIdDiz = std::string("\0art", 4)},
         "3.0", "No", ""},
        // A trailer of length 0 has no text: the description stands.
        {"v3 empty diz", {.version = 3, .description = "fallback", .fileIdDiz = ""}, "3.0", "No",
         "fallback" + std::string(42, ' ')},
        // UTF-8, every byte that does not decode shown as U+FFFD.
        {"v3 diz bytes", {.version = 3, .fileIdDiz = "Caf\xC3\xA9 \xFF\xC3 \xE2\x82"}, "3.0", "No",
         "Caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD"},
    };
    // All cases go through one controller, so each choice replaces the patch chosen before it; the
    // fields checked below must therefore all be refreshed on every choice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so the name field can be compared with it directly.
        auto path = write(std::string(c.name) + ".ppf", writePpf(c.patch));
        choosePatch(path);
        auto& w = controller.mainWindow();
        // The newest request is the open panel itself, since a patch that opens raises no alert
        // after it; its prompt is the text checked here.
        EXPECT_EQ(script.requests().back().text, "Select a patch file [.PPF]:");
        EXPECT_EQ(w.gPatchVersion->text(), c.version);
        EXPECT_EQ(w.gPatchCanUndo->text(), c.undo);
        EXPECT_EQ(w.gFileID->text(), c.text);
        // Only the file's own name is shown, not its folder.
        EXPECT_EQ(w.gPatchName->text(), std::string(c.name) + ".ppf");
        EXPECT_EQ(controller.patchPath(), path);
    }
    // No request came that the script had no answer for, and not one of the twelve patches raised
    // an alert.
    EXPECT_TRUE(script.unexpected().empty());
    EXPECT_EQ(lastAlert(), nullptr);
}

// The patch's text takes a Tab stop, so a long text can be read by the
// keyboard alone: with the focus it shows it has it, and its keys move
// through the text.
TEST_F(App, TheTextViewShowsTheFocusItTakes) {
    // Sixty CR LF lines are far more than the view shows at once, so the scroll bar must move when
    // the end of the text is reached by keyboard.
    std::string diz;
    for (int i = 0; i < 60; ++i)
        diz += "line " + std::to_string(i) + " of the patch's FILE_ID.DIZ\r\n";
    auto patch = write("long.ppf", writePpf({.version = 3, .records = {}, .fileIdDiz = diz}));
    // Opened as the application opens a file it is given, not through the panel; true means the
    // patch was accepted and its fields filled.
    ASSERT_TRUE(controller.applicationOpenFile(patch));
    pellaq::MainWindow& main = controller.mainWindow();
    // The view's widget is grabbed before and after it takes the focus, so a visible focus mark
    // shows up as a difference between the two images.
    QWidget* view = main.gFileID->widget();
    ASSERT_TRUE(uitest::bringToFront(main));
    // The focus starts on the patch button so that one Tab must land on the text view; the
    // expected tab order is button, then view.
    main.selectPatchButton->widget()->setFocus();
    QCoreApplication::processEvents();
    // Taken while the focus is still on the button, as the image to compare against.
    const QImage unfocused = view->grab().toImage();
    EXPECT_EQ(uitest::pressKeys("Tab"), "");
    ASSERT_EQ(uitest::focused(), view) << "the view is the stop after the patch's button";
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->grab().toImage() != unfocused) << "the focus shows";
    // The text view's widget is taken as a scroll area to reach its vertical scroll bar; a value
    // of 0 is the top of the text.
    auto* scroll = static_cast<QAbstractScrollArea*>(view)->verticalScrollBar();
    EXPECT_EQ(scroll->value(), 0);
    // Ctrl+End must reach the view itself and scroll it; a value above 0 proves the keys went to
    // the text and not to another widget.
    EXPECT_EQ(uitest::pressKeys("Ctrl+End"), "");
    EXPECT_GT(scroll->value(), 0) << "its keys reach the end of the text";
    EXPECT_EQ(uitest::pressKeys("Tab"), "");
    EXPECT_NE(uitest::focused(), view) << "Tab goes on from it";
}

TEST_F(App, FileNamesShowAsPlainText) {
    // A name made of markup-like tags; were the label to read it as rich text, the tags would be
    // taken away and the name shown changed.
    auto path = write("<i>fix<i>.ppf", writePpf({.version = 1}));
    EXPECT_TRUE(controller.applicationOpenFile(path));
    EXPECT_EQ(controller.mainWindow().gPatchName->text(), "<i>fix<i>.ppf");
    auto* label = controller.mainWindow().gPatchName->widget();
    // The label's textFormat property must say plain text, so no file name is ever read as markup.
    EXPECT_EQ(label->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(App, ImageIsChosenWithoutOpeningIt) {
    // The file does not exist: choosing an image stores its path without opening it, and any
    // failure to open it shows only when a run starts, as the EveryAlert cases show.
    chooseImage(dir / "not there yet.iso");
    EXPECT_EQ(script.requests().back().text, "Select an image file:");
    EXPECT_EQ(controller.imagePath(), dir / "not there yet.iso");
    EXPECT_EQ(controller.mainWindow().gImageName->text(), "not there yet.iso");
    // Cancel in either panel changes nothing.
    script.cancel();
    controller.mainWindow().selectImageButton->push();
    script.cancel();
    controller.mainWindow().selectPatchButton->push();
    // Both paths keep their earlier values, including no patch at all, and no alert was raised.
    EXPECT_EQ(controller.imagePath(), dir / "not there yet.iso");
    EXPECT_FALSE(controller.patchPath());
    EXPECT_EQ(lastAlert(), nullptr);
}

TEST_F(App, DroppedFileIsTakenAsPatch) {
    auto patch = write("drop.ppf", writePpf({.version = 3, .undo = true}));
    // A dropped file is taken as the patch and read like a chosen one, so its undo flag shows
    // straight away.
    EXPECT_TRUE(controller.mainWindow().dropFiles({patch}));
    EXPECT_EQ(controller.patchPath(), patch);
    EXPECT_EQ(controller.mainWindow().gPatchCanUndo->text(), "Yes");
}

// Names are bytes: a folder named in Latin-1 is not its twin named with U+FFFD,
// whether the patch comes from the command line or a drop.
TEST_F(App, APatchIsTheOneItsBytesNameNeverItsTwin) {
    // The two folder names come from the fixtures and are kept as given; the patch under the first
    // is a 3.0 patch with undo, the one under the twin is 1.0, so the undo label tells which file
    // was actually read.
    const std::filesystem::path given = dir / fixtures::kLatin1Folder / "x.ppf";
    const std::filesystem::path twin = dir / fixtures::kTwinFolder / "x.ppf";
    // Four layouts on disk, each tried once opened and once dropped, eight controllers in all.
    for (bool withTwin : {true, false}) {
        for (bool there : {true, false}) {
            SCOPED_TRACE(std::string(withTwin ? "with" : "without") + " a twin, the patch " + (there ? "there" : "gone"));
            // Both folders are removed and made again for each layout, so a file from an earlier
            // layout never stands in for the one under test.
            std::filesystem::remove_all(given.parent_path());
            std::filesystem::remove_all(twin.parent_path());
            std::filesystem::create_directories(given.parent_path());
            if (there)
                fixtures::writeFile(given, str(writePpf({.version = 3, .undo = true})));
            if (withTwin) {
                std::filesystem::create_directories(twin.parent_path());
                fixtures::writeFile(twin, str(writePpf({.version = 1})));
            }
            for (bool dropped : {false, true}) {
                SCOPED_TRACE(dropped ? "dropped" : "opened");
                // A new controller for each way in, so an earlier accepted patch cannot make the
                // check below pass.
                pellaq::Controller c;
                script.clear();
                if (dropped)
                    c.mainWindow().dropFiles({given});
                else
                    c.applicationOpenFile(given);
                // When the file is there, the chosen path is the given one and its 3.0 undo flag
                // shows.
                if (there) {
                    EXPECT_EQ(c.patchPath(), given);
                    EXPECT_EQ(c.mainWindow().gPatchCanUndo->text(), "Yes");
                } else {
                    // When the file is gone, the twin must never be taken in its place; only the
                    // opened way is held to raising the alert, the dropped way is not checked for
                    // one.
                    EXPECT_NE(c.patchPath(), std::optional<std::filesystem::path>(twin));
                    if (!dropped) {
                        ASSERT_NE(lastAlert(), nullptr);
                        EXPECT_EQ(lastAlert()->text, "Can't open the selected file.");
                    }
                }
            }
        }
    }
}

// ---- Every refusal

TEST_F(App, EveryAlert) {
    // A 64 KiB image of 0x11 bytes; it is compared again after all cases, so no refusal may have
    // written to it.
    auto image = write("disc.iso", Bytes(64 * 1024, 0x11));
    // A 1.0 patch with one record, two bytes at offset 10.
    auto v1 = write("one.ppf", writePpf({.version = 1, .records = {{10, {1, 2}}}}));
    // A 2.0 patch whose recorded image size matches the image, so its undo refusal comes from its
    // version alone.
    auto v2 = write("two.ppf", writePpf({.version = 2, .imageSize = 64 * 1024}));
    auto v3plain = write("three.ppf", writePpf({.version = 3}));
    auto v3undo = write("undo.ppf", writePpf({.version = 3, .undo = true}));
    // Five bytes of plain text, not a patch.
    auto notPpf = write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'});

    // The choose step runs before the script is cleared, so its panels stay out of the alert scan;
    // the act step is the one action that must raise exactly the alert named by title and message.
    struct Case {
        const char* name;
        std::function<void()> choose; // files chosen before
        std::function<void()> act;
        std::string title, message;
    };
    // Each case on a controller of its own, as at launch.
    std::unique_ptr<pellaq::Controller> fresh;
    // Points at the current case's controller; the lambdas below capture it by reference, so they
    // follow it when the loop sets it anew.
    pellaq::Controller* cur = nullptr;
    // These shadow the fixture's helpers so every panel of a case goes to that case's controller
    // rather than the fixture's.
    auto chooseImage = [&](const std::filesystem::path& p) { App::chooseImage(p, cur); };
    auto choosePatch = [&](const std::filesystem::path& p) { App::choosePatch(p, cur); };
    // Gives a step that chooses the image and a valid patch, then overwrites the patch file with
    // other bytes, so the checks at apply or undo meet contents the preflight never saw.
    auto patchThenReplace = [&](const std::filesystem::path& p, const Bytes& with) {
        // The path and the bytes are captured by value because the outer lambda's parameters are
        // gone by the time the step runs; the rest is captured by reference.
        return [&, p, with] {
            chooseImage(image);
            choosePatch(p);
            fixtures::writeFile(p, str(with));
        };
    };
    // One valid 1.0 patch, written under three names below so that each passes preflight before
    // being changed.
    const Bytes v1bytes = writePpf({.version = 1});
    // Opening one for reading would wait for ever: it is refused unread.
    UnwrittenFifos fifos;
    // The FIFO has no writer; the cases choose and open it, and the final check expects
    // readersLetGo to be 0.
    ASSERT_TRUE(fifos.add(dir / "fifo.ppf"));
    fifos.watch();
    // Shared by every refusal that meets something other than a patch file: a FIFO, a device, an
    // image or plain text.
    const std::string unsupportedTitle = "Pellaq supports only PPF v1.0, v2.0 and v3.0 patch files.";
    const std::string unsupportedMessage = "The selected file is not supported.";
    Case cases[] = {
        {"FIFO chosen as patch", [] {}, [&] { choosePatch(dir / "fifo.ppf"); }, unsupportedTitle,
         unsupportedMessage},
        {"FIFO opened as patch", [] {}, [&] { cur->applicationOpenFile(dir / "fifo.ppf"); }, unsupportedTitle,
         unsupportedMessage},
        {"device chosen as patch", [] {}, [&] { choosePatch("/dev/zero"); }, unsupportedTitle, unsupportedMessage},
        {"patch become a FIFO",
         [&] {
             // The patch passes preflight as a regular file, then its name is made a link to the
             // FIFO, so the apply meets a FIFO where a patch used to be and must refuse to open
             // it.
             chooseImage(image);
             fixtures::writeFile(dir / "become.ppf", str(v1bytes));
             choosePatch(dir / "become.ppf");
             std::filesystem::remove(dir / "become.ppf");
             std::filesystem::create_symlink(dir / "fifo.ppf", dir / "become.ppf");
         },
         [&] { cur->mainWindow().applyButton->push(); }, "Error while opening the patch file!",
         "Please check your privileges!"},
        {"FIFO chosen as image",
         [&] {
             // Choosing an image does not open it, so the FIFO is only met when apply opens the
             // image.
             chooseImage(dir / "fifo.ppf");
             choosePatch(v1);
         },
         [&] { cur->mainWindow().applyButton->push(); }, "Error while opening the image file!",
         "Please check your privileges!"},
        {"unreadable patch", [] {}, [&] { cur->applicationOpenFile(dir / "missing.ppf"); },
         "Can't open the selected file.", " "},
        {"image opened as patch", [] {}, [&] { cur->applicationOpenFile(image); },
         "Pellaq supports only PPF v1.0, v2.0 and v3.0 patch files.", "The selected file is not supported."},
        {"text chosen as patch", [] {}, [&] { choosePatch(notPpf); },
         "Pellaq supports only PPF v1.0, v2.0 and v3.0 patch files.", "The selected file is not supported."},
        {"apply without image", [&] { choosePatch(v1); }, [&] { cur->mainWindow().applyButton->push(); },
         "Can't apply the patch! No image file was selected!", "Please select an image file first."},
        {"undo without image", [&] { choosePatch(v3undo); }, [&] { cur->mainWindow().undoButton->push(); },
         "Can't undo the patch! No image file was selected!", "Please select an image file first."},
        {"apply without patch", [&] { chooseImage(image); }, [&] { cur->mainWindow().applyButton->push(); },
         "Can't apply the patch! No patch file was selected!", "Please select a patch file first."},
        {"undo without patch", [&] { chooseImage(image); }, [&] { cur->mainWindow().undoButton->push(); },
         "Can't undo the patch! No patch file was selected!", "Please select a patch file first."},
        {"image cannot be opened",
         [&] {
             // Never written, so opening it at apply fails.
             chooseImage(dir / "gone.iso");
             choosePatch(v1);
         },
         [&] { cur->mainWindow().applyButton->push(); }, "Error while opening the image file!", "Please check your privileges!"},
        {"patch cannot be opened",
         [&] {
             // After preflight the patch is moved away, so apply cannot open it; the moved file is
             // used by the 1.0 undo case, which must therefore come after this one in the array.
             chooseImage(image);
             choosePatch(v1);
             std::filesystem::rename(v1, dir / "moved.ppf");
         },
         [&] { cur->mainWindow().applyButton->push(); }, "Error while opening the patch file!", "Please check your privileges!"},
        {"patch no longer PPF on apply", patchThenReplace(dir / "later.ppf", {'x', 'y', 'z', 'w', '!'}),
         [&] { cur->mainWindow().applyButton->push(); }, "Pellaq supports only PPF v1.0, v2.0 and v3.0 patch files.",
         "The selected file is not supported."},
        {"undo of 1.0",
         [&] {
             // Uses the file moved aside by the case above, a valid 1.0 patch that undo must
             // refuse.
             chooseImage(image);
             choosePatch(dir / "moved.ppf");
         },
         [&] { cur->mainWindow().undoButton->push(); }, "Only patchfiles created with PPF v3.0 or later support undo.",
         "The selected patch was created with PPF v1.0."},
        {"undo of 2.0",
         [&] {
             // A 2.0 patch: undo is refused by version, with the message naming v2.0.
             chooseImage(image);
             choosePatch(v2);
         },
         [&] { cur->mainWindow().undoButton->push(); }, "Only patchfiles created with PPF v3.0 or later support undo.",
         "The selected patch was created with PPF v2.0."},
        {"undo of no longer PPF", patchThenReplace(dir / "later2.ppf", {'n', 'o', 'p', 'e', '!'}),
         [&] { cur->mainWindow().undoButton->push(); }, "Only patchfiles created with PPF v3.0 or later support undo.",
         "The selected patch was not created with PPF."},
        {"undo without undo data",
         [&] {
             // A 3.0 patch written without undo data.
             chooseImage(image);
             choosePatch(v3plain);
         },
         [&] { cur->mainWindow().undoButton->push(); }, "The selected patch does not support undo.",
         "Some patchfiles created with PPF v3.0 don't support undo."},
        {"image is the patch",
         [&] {
             // The same file as image and patch, refused before any run starts.
             chooseImage(v3undo);
             choosePatch(v3undo);
         },
         [&] { cur->mainWindow().applyButton->push(); }, "The image file and the patch file are the same file!",
         "Please select an image file other than the patch file."},
    };
    // Both files must hold a valid patch when their cases preflight them; the steps from
    // patchThenReplace then overwrite them with five bytes that are not a patch.
    fixtures::writeFile(dir / "later.ppf", str(v1bytes));
    fixtures::writeFile(dir / "later2.ppf", str(v1bytes));
    // Each case gets a new controller; assigning the new pointer destroys the one before, and cur
    // is moved to the new one before any step runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh = std::make_unique<pellaq::Controller>();
        cur = fresh.get();
        auto& w = cur->mainWindow();
        c.choose();
        // Snapshots taken after the choosing and before the act, to prove the refusal changed none
        // of them.
        const auto patchBefore = cur->patchPath();
        const std::string versionBefore = w.gPatchVersion->text();
        const std::string textBefore = w.gFileID->text();
        // Drops the choosing step's requests, so lastAlert can only find the act's alert.
        script.clear();
        c.act();
        const auto* a = lastAlert();
        // Every case must raise an alert; a case that raises none stops here.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text, c.title);
        EXPECT_EQ(a->informativeText, c.message);
        // Every refusal is a critical alert titled with the program's name, attached to the main
        // window, and has only its default button.
        EXPECT_EQ(a->style, AlertStyle::Critical);
        EXPECT_EQ(a->title, "Pellaq");
        EXPECT_EQ(a->parent, &w);
        EXPECT_TRUE(a->buttons.empty()); // only the default button
        // No sheet was shown, so no run started.
        EXPECT_EQ(sheetsShown(), 0u);
        // A refusal leaves the chosen patch, its fields and the engine's files as they were.
        EXPECT_EQ(cur->patchPath(), patchBefore);
        EXPECT_EQ(w.gPatchVersion->text(), versionBefore);
        EXPECT_EQ(w.gFileID->text(), textBefore);
        // The engine's open files are both null after a refusal, so none is held open once the
        // alert is answered.
        EXPECT_EQ(pellaq::gImageFile, nullptr);
        EXPECT_EQ(pellaq::gPatchFile, nullptr);
        EXPECT_FALSE(cur->sheetUp());
    }
    // The image's contents are unchanged after all the cases.
    EXPECT_EQ(fixtures::readFile(image), std::string(64 * 1024, '\x11'));
    // Must still be 0 after every case that chose or opened the FIFO.
    EXPECT_EQ(fifos.readersLetGo(), 0);
}

TEST_F(App, TextsGoThroughTheTableButTwo) {
    // Keys are the program's English texts with their %@ and %d slots; the entries for " " and
    // "%d.0" are present, yet the checks below expect both to show untranslated.
    pellaq::setTranslations({
        {"Can't %@ the patch! No image file was selected!", "Kein Bild: %@ geht nicht!"},
        {"apply", "anwenden"},
        {"Please select an image file first.", "Bitte zuerst ein Bild waehlen."},
        {"Can't open the selected file.", "Datei nicht lesbar."},
        {" ", "LEER"},
        {"%d.0", "Version %d"},
        {"Yes", "Ja"},
        {"Only patchfiles created with PPF v3.0 or later support undo.", "Nur PPF 3.0."},
        {"The selected patch was created with PPF v%d.0.", "Mit PPF v%d.0 erstellt."},
        {"undo", "rueckgaengig"},
        {"Can't %@ the patch! No patch file was selected!", "Kein Patch: %@!"},
    });
    // Made after the table is installed, so the texts set up when the controller is made are
    // looked up too.
    pellaq::Controller local; // made with the table in place, as at launch
    auto& w = local.mainWindow();
    // Nothing is chosen, so the alert's title is looked up and its %@ filled with the looked-up
    // verb: "Kein Bild: %@ geht nicht!" with "anwenden" gives "Kein Bild: anwenden geht nicht!".
    w.applyButton->push();
    ASSERT_NE(lastAlert(), nullptr);
    EXPECT_EQ(lastAlert()->text, "Kein Bild: anwenden geht nicht!");
    EXPECT_EQ(lastAlert()->informativeText, "Bitte zuerst ein Bild waehlen.");
    // A file that cannot be opened: its title is looked up, while the single-space informative
    // text stays as it is despite the table's entry.
    local.applicationOpenFile(dir / "missing.ppf");
    EXPECT_EQ(lastAlert()->text, "Datei nicht lesbar.");
    EXPECT_EQ(lastAlert()->informativeText, " "); // not looked up
    auto v3 = write("t.ppf", writePpf({.version = 3, .undo = true}));
    // The version shows as "3.0" although "%d.0" is in the table, while "Yes" is looked up and
    // shows as "Ja".
    local.applicationOpenFile(v3);
    EXPECT_EQ(w.gPatchVersion->text(), "3.0"); // not looked up
    EXPECT_EQ(w.gPatchCanUndo->text(), "Ja");
    auto image = write("t.iso", Bytes(100));
    // Answered and pushed on the local controller's own window, since the fixture helper would
    // push the fixture controller's button.
    script.chooseFile(image);
    w.selectImageButton->push();
    EXPECT_EQ(local.imagePath(), image);
    auto v2 = write("t2.ppf", writePpf({.version = 2}));
    local.applicationOpenFile(v2);
    // A 2.0 patch with an image chosen reaches the version refusal; "Mit PPF v%d.0 erstellt."
    // filled with 2 gives "Mit PPF v2.0 erstellt.".
    w.undoButton->push();
    EXPECT_EQ(lastAlert()->text, "Nur PPF 3.0.");
    EXPECT_EQ(lastAlert()->informativeText, "Mit PPF v2.0 erstellt.");
    // A word that looks like a directive stays a word.
    pellaq::setTranslations({{"apply", "%@%d%s"}});
    pellaq::Controller bare;
    bare.mainWindow().applyButton->push();
    EXPECT_EQ(lastAlert()->text, "Can't %@%d%s the patch! No image file was selected!");
}

// ---- Runs through the sheet

struct WarningPatch {
    // The image before the run, the image the records produce, and the patch bytes.
    Bytes image, patched, patch;
};
// A 2.0 patch made for another image size and another check block: warnings 1 then 2.
WarningPatch warningPatch() {
    WarningPatch w;
    // 0x9320 + 4096 = 41760 bytes, far from the 12345 the patch records, which brings the size
    // warning.
    w.image = pattern(0x9320 + 4096, 7);
    Bytes after = w.image;
    // Bytes 100 to 899 are changed, 800 in all, so the diff gives records inside the image.
    for (size_t i = 100; i < 900; ++i)
        after[i] ^= 0x5A;
    auto records = diffRecords(w.image, after);
    // The expected result when every record is written.
    w.patched = applied(w.image, records);
    // The recorded size and the 1024-byte check block both differ from the image: warning 1 for
    // the size, then warning 2 for the check.
    w.patch = writePpf({.version = 2, .imageSize = 12345, .check = Bytes(1024, 0xEE), .records = records});
    return w;
}

TEST_F(App, ApplyThroughTheWindowWithWarningsAnswered) {
    // Continuing both warnings patches the image; stopping at either leaves it as it was.
    const WarningPatch wp = warningPatch();
    enum Answer { Continue, Stop };
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        bool patched;
    } cases[] = {
        {"continue twice", {Continue, Continue}, true},
        {"stop at the size", {Stop}, false},
        {"stop at the check block", {Continue, Stop}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = write("w.iso", wp.image);
        auto patch = write("w.ppf", wp.patch);
        chooseImage(image);
        choosePatch(patch);
        std::vector<int> asked;
        std::vector<std::string> texts;
        bool finishedSeen = false;
        // Runs while the sheet is shown; each answer waits for the warning view, records its
        // number and text, then presses Continue or Stop.
        script.onSheet([&](Window& shown) {
            EXPECT_EQ(&shown, controller.progressSheet());
            for (Answer a : c.answers) {
                ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Warning); }));
                asked.push_back(warningNumber());
                texts.push_back(sheet().gWarningText->text());
                (a == Continue ? sheet().warningContinueButton : sheet().warningStopButton)->push();
            }
            // Only the run that goes on to the end reaches the finished view, whose button takes
            // the sheet down.
            if (c.patched) {
                ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Finished); }));
                finishedSeen = true;
                sheet().finishedButton->push();
            }
            // By the time the handler returns, the sheet is gone from the screen.
            EXPECT_FALSE(shown.isVisible());
        });
        // The push returns only once the sheet is down; no queued answer may be left over and no
        // request may have gone unanswered.
        controller.mainWindow().applyButton->push();
        EXPECT_EQ(script.pendingAnswers(), 0u);
        EXPECT_TRUE(script.unexpected().empty());
        EXPECT_EQ(finishedSeen, c.patched);
        // The size warning always comes first, as number 1; the check-block warning, when reached,
        // is number 2.
        ASSERT_GE(asked.size(), 1u);
        EXPECT_EQ(asked[0], 1);
        EXPECT_EQ(texts[0], "The size of the image file does not match the size of the image file the patch "
                            "was created with, continue?");
        if (asked.size() > 1) {
            EXPECT_EQ(asked[1], 2);
            EXPECT_EQ(texts[1], "The image will probably not work once recorded, because the validation of the "
                                "patch with the image failed. Continue?");
        }
        // The image is patched only when both warnings were answered Continue.
        EXPECT_EQ(fixtures::readFile(image), str(c.patched ? wp.patched : wp.image));
        // After every answer the sheet is down, the worker thread joined and the controller no
        // longer counts a sheet as up.
        EXPECT_FALSE(sheet().up());
        EXPECT_FALSE(pellaq::gWorkerThread.joinable());
        EXPECT_FALSE(controller.sheetUp());
        // Cleared so the next case's panels and answers start from nothing.
        script.clear();
    }
}

TEST_F(App, ApplyThenUndoThroughTheWindow) {
    // 200000 bytes with every 97th one raised by one, 2062 bytes from index 0 to 199917; a byte of
    // 255 wraps to 0.
    const Bytes before = pattern(200000, 3);
    Bytes after = before;
    for (size_t i = 0; i < after.size(); i += 97)
        after[i] = uint8_t(after[i] + 1);
    auto records = diffRecords(before, after);
    auto image = write("u.iso", before);
    // A 3.0 patch with undo data, so the same patch can take the image back after applying it.
    auto patch = write("u.ppf", writePpf({.version = 3, .undo = true, .records = records, .fileIdDiz = "U"}));
    chooseImage(image);
    choosePatch(patch);
    // Used for both runs: it waits for the finished view, checks that the sheet names only the
    // image file, and takes the sheet down.
    auto finishRun = [&](Window&) {
        ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Finished); }));
        EXPECT_EQ(sheet().gProcessImageName->text(), "u.iso");
        sheet().finishedButton->push();
    };
    // Installed again before each run, one handler for each showing of the sheet.
    script.onSheet(finishRun);
    controller.mainWindow().applyButton->push();
    // Apply writes every record; undo then gives back the original bytes.
    EXPECT_EQ(fixtures::readFile(image), str(applied(before, records)));
    script.onSheet(finishRun);
    controller.mainWindow().undoButton->push();
    EXPECT_EQ(fixtures::readFile(image), str(before));
    EXPECT_TRUE(script.unexpected().empty());
    EXPECT_EQ(lastAlert(), nullptr);
}

TEST_F(App, FailedRunShowsItsMessageUntilItsButton) {
    // One 40-byte record at offset 100, then the patch is cut 10 bytes short, so the record's data
    // runs past the end of the file while the patch still passes preflight.
    const Bytes before = pattern(4096, 5);
    Bytes patch = writePpf({.version = 1, .records = {{100, Bytes(40, 0xAB)}}});
    patch.resize(patch.size() - 10); // the record runs past the end of the patch
    auto image = write("e.iso", before);
    auto path = write("e.ppf", patch);
    chooseImage(image);
    choosePatch(path);
    std::string shown;
    script.onSheet([&](Window&) {
        // The damage shows only during the run, as the error view.
        ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Error); }));
        shown = sheet().errorText->text();
        // The error view keeps the progress view's height.
        EXPECT_EQ(sheet().frame().height, sheet().processSize().height);
        sheet().errorButton->push();
    });
    controller.mainWindow().applyButton->push();
    // The damaged record wrote nothing: the image is byte for byte as before.
    EXPECT_EQ(shown, "The patch file is damaged: a record runs past the end of the patch data.");
    EXPECT_FALSE(sheet().up());
    EXPECT_FALSE(pellaq::gWorkerThread.joinable());
    EXPECT_EQ(fixtures::readFile(image), str(before));
    EXPECT_TRUE(script.unexpected().empty());
}

// The end of a run shows one button, "OK": Return presses it.
TEST_F(App, TheEndOfARunTakesReturnForItsOK) {
    // An intact version of the same one-record patch, so the run reaches its finished view.
    const Bytes before = pattern(4096, 6);
    auto image = write("r.iso", before);
    auto patch = write("r.ppf", writePpf({.version = 1, .records = {{100, Bytes(40, 0xAB)}}}));
    chooseImage(image);
    choosePatch(patch);
    bool takenDown = false;
    script.onSheet([&](Window& shown) {
        ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Finished); }));
        EXPECT_EQ(sheet().finishedText->text(), "The patch process has finished.");
        // The sheet must hold the keyboard before Return is pressed; takenDown is read inside the
        // handler, right after the key.
        ASSERT_TRUE(uitest::bringToFront(shown));
        EXPECT_EQ(uitest::pressKeys("Return"), "");
        takenDown = !shown.isVisible();
    });
    controller.mainWindow().applyButton->push();
    EXPECT_TRUE(takenDown) << "Return on the finished view";
    EXPECT_FALSE(sheet().up());
    EXPECT_TRUE(script.unexpected().empty());
}

// So do the views of a run that failed and of one that never started.
TEST_F(App, AFailureViewTakesReturnForItsOK) {
    // The same damaged patch as above, so the run ends in the error view.
    Bytes damaged = writePpf({.version = 1, .records = {{100, Bytes(40, 0xAB)}}});
    damaged.resize(damaged.size() - 10);
    auto image = write("d.iso", pattern(4096, 7));
    auto patch = write("d.ppf", damaged);
    chooseImage(image);
    choosePatch(patch);
    bool takenDown = false;
    script.onSheet([&](Window& shown) {
        ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Error); }));
        ASSERT_TRUE(uitest::bringToFront(shown));
        EXPECT_EQ(uitest::pressKeys("Return"), "");
        takenDown = !shown.isVisible();
    });
    controller.mainWindow().applyButton->push();
    EXPECT_TRUE(takenDown) << "Return on the failed run's view";

    // A sheet on its own, attached and then failed before any run, so that runSheet opens it
    // straight on the view of a run that never started.
    ProgressSheetWindow s;
    Window parent;
    // Here the parent is shown before the sheet runs on it; the handler then brings the sheet
    // forward for the key.
    parent.show();
    s.attachSheet("/discs/start.iso");
    s.threadFailed();
    takenDown = false;
    script.onSheet([&](Window& shown) {
        ASSERT_TRUE(uitest::bringToFront(shown));
        EXPECT_EQ(uitest::pressKeys("Return"), "");
        takenDown = !shown.isVisible();
    });
    s.runSheet(parent);
    EXPECT_TRUE(takenDown) << "Return on the view of a run that did not start";
    EXPECT_TRUE(script.unexpected().empty());
}

TEST_F(App, NothingElseWhileTheSheetIsUp) {
    // The warning patch makes the run stop at its first warning and wait there, which keeps the
    // sheet up while the buttons are pressed.
    const WarningPatch wp = warningPatch();
    auto image = write("b.iso", wp.image);
    auto patch = write("b.ppf", wp.patch);
    auto other = write("other.ppf", writePpf({.version = 1, .description = "other"}));
    chooseImage(image);
    choosePatch(patch);
    // Kept to prove the patch's text is untouched by the refused open below.
    const std::string shownText = controller.mainWindow().gFileID->text();
    std::vector<std::pair<std::string, std::string>> refusals;
    // Start values that cannot pass, so a check fails if the handler never sets them.
    int beeps = -1;
    bool opened = true;
    script.onSheet([&](Window&) {
        ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Warning); }));
        auto& w = controller.mainWindow();
        // Each of the four buttons is pressed while the warning waits; each must raise a critical
        // alert instead of acting.
        for (auto* button : {w.applyButton, w.undoButton, w.selectImageButton, w.selectPatchButton}) {
            button->push();
            const auto* a = lastAlert();
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->style, AlertStyle::Critical);
            refusals.emplace_back(a->text, a->informativeText);
        }
        // Opening a file mid-run returns false and beeps rather than raising an alert; one beep in
        // all is expected.
        opened = controller.applicationOpenFile(other);
        beeps = script.beeps();
        // Still waiting on the same warning.
        EXPECT_TRUE(sheetShows(View::Warning));
        sheet().warningStopButton->push();
    });
    // The four refusal alerts are raised inside the sheet's handler, so their answers are queued
    // before the run starts.
    for (int i = 0; i < 4; ++i)
        script.pressButton(0); // the refusals' one button
    controller.mainWindow().applyButton->push();
    const std::string wait = "Please wait until the current patch process has finished.";
    // Both file buttons give the same refusal.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Can't apply the patch! A patch process is running!", wait},
        {"Can't undo the patch! A patch process is running!", wait},
        {"Can't select another file! A patch process is running!", wait},
        {"Can't select another file! A patch process is running!", wait},
    };
    EXPECT_EQ(refusals, expected);
    EXPECT_FALSE(opened);
    EXPECT_EQ(beeps, 1);
    // The run was stopped at its first warning: the patch, its text and the image stay as they
    // were, and just one sheet was shown.
    EXPECT_EQ(controller.patchPath(), patch);
    EXPECT_EQ(controller.mainWindow().gFileID->text(), shownText);
    EXPECT_EQ(sheetsShown(), 1u); // no second run
    EXPECT_EQ(fixtures::readFile(image), str(wp.image));
    EXPECT_TRUE(script.unexpected().empty());
}

// Holds the worker inside its wakeup, after an "Update", while a test acts
// on the sheet; a wait that outlasts its bound lets the worker go.
class WorkerGate {
public:
    // Replaces the engine's wakeup; each call first passes the post on to the sheet as the plain
    // wakeup does, then, while the gate is closed, counts itself as held and blocks the posting
    // thread until the gate opens or 30 seconds pass.
    explicit WorkerGate(ProgressSheetWindow& s) : sheet_(s) {
        pellaq::guiSetNotificationWakeup([this] {
            sheet_.notificationPosted();
            std::unique_lock lock(mutex_);
            if (!closed_)
                return;
            ++held_;
            changed_.notify_all();
            // The predicate guards against waking early; after 30 seconds the worker goes on even
            // with the gate closed, so a failed case cannot leave it blocked for ever.
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !closed_; });
        });
    }
    // Opens the gate first, so a held worker is let go, then puts back a wakeup that only passes
    // posts on to the sheet; it captures the sheet pointer and not the gate, which is being
    // destroyed.
    ~WorkerGate() {
        open();
        ProgressSheetWindow* s = &sheet_;
        pellaq::guiSetNotificationWakeup([s] { s->notificationPosted(); });
    }
    // Affects only posts made from now on; a worker already let go is not caught again until it
    // posts again.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // The flag is changed under the lock, and the waiters are woken once the lock is released.
    void open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        changed_.notify_all();
    }
    // Counts every post held so far; cases wait for it to reach the round they are in.
    int held() {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    ProgressSheetWindow& sheet_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // A gate starts closed, so the first post after it is made is held.
    bool closed_ = true;
    int held_ = 0;
};

// A close of the sheet from outside its buttons (the window system's close,
// a close of its top-level widget, Escape) is the stop button: warning 0
// asks first; Continue goes on, Stop ends the run with the records before
// it written. The sheet stays usable: undo gives the image back, apply runs
// again.
TEST_F(App, ClosingTheSheetAsksBeforeItStops) {
    // 300000 bytes with every 97th one changed, 3093 bytes in all; the run needs over a thousand
    // records, so it cannot end before the gate catches it.
    const Bytes before = pattern(300000, 4);
    Bytes after = before;
    for (size_t i = 0; i < after.size(); i += 97)
        after[i] = uint8_t(after[i] + 1);
    Patch contents;
    contents.version = 3;
    contents.undo = true;
    contents.records = diffRecords(before, after);
    ASSERT_GT(contents.records.size(), 1000u);
    const Bytes patchBytes = writePpf(contents);
    // Warning 0's question, asked when the sheet is closed mid-run.
    const std::string abort = "The partially patched image will probably not work once recorded! "
                              "Do you really want to abort the current process?";
    // Three ways to close the sheet other than its buttons; Escape is sent to the widget that has
    // the focus, or to the sheet itself when none does.
    struct Case {
        const char* name;
        std::function<void(ProgressSheetWindow&)> close;
    } cases[] = {
        {"window system close", [](ProgressSheetWindow& s) { s.widget()->windowHandle()->close(); }},
        {"close of the top-level widget", [](ProgressSheetWindow& s) { s.widget()->window()->close(); }},
        {"Escape", [](ProgressSheetWindow& s) {
             QWidget* target = s.widget()->focusWidget() ? s.widget()->focusWidget() : s.widget();
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(target, &press);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = write("c.iso", before);
        auto patch = write("c.ppf", patchBytes);
        // Each case on a controller of its own, as at launch.
        pellaq::Controller app;
        app.onQuit = [] {};
        chooseImage(image, &app);
        choosePatch(patch, &app);
        // Makes the sheet once and takes it down again, so it exists before the run and the gate
        // can be bound to it.
        app.showProcessSheet();
        app.progressSheet()->shutdown();
        ProgressSheetWindow& s = *app.progressSheet();
        // Unlike sheetShows, the sheet must also be visible, since a close might hide it while it
        // still counts as up.
        auto showing = [&](View v) { return s.up() && s.contentView() == v && s.isVisible(); };
        std::vector<int> asked;
        std::vector<std::string> texts;
        bool upAfterClose = false;
        {
            // Made closed, so the first progress post is held with its record written.
            WorkerGate gate(s);
            // Moves the fake clock on so that the first record's progress is posted, and held by
            // the gate.
            advanceClock(10);
            script.onSheet([&](Window&) {
                // Round one: close while the worker is held, let it go, answer warning 0 with
                // Continue. Round two: the next post is held, close again, answer Stop.
                for (int round = 1; round <= 2; ++round) {
                    ASSERT_TRUE(pumpUntil([&] { return gate.held() == round; }));
                    // The close only asks; the sheet must stay on the progress view until the
                    // worker, let go, raises warning 0.
                    c.close(s);
                    QCoreApplication::processEvents();
                    upAfterClose = showing(View::Process);
                    // A close that took the sheet down leaves upAfterClose false, which fails the
                    // check after the run.
                    if (!upAfterClose)
                        return;
                    advanceClock(10); // the next record posts, and is held again
                    gate.open();
                    ASSERT_TRUE(pumpUntil([&] { return showing(View::Warning); }));
                    asked.push_back(warningNumber());
                    texts.push_back(s.gWarningText->text());
                    // Closed again before the answer, so the post that follows the Continue is
                    // held for the second round.
                    gate.close();
                    // The first answer goes on, the second stops.
                    (round == 1 ? s.warningContinueButton : s.warningStopButton)->push();
                }
            });
            // Pushed inside the gate's scope: the gate is destroyed, and the plain wakeup put
            // back, only after the run has ended.
            app.mainWindow().applyButton->push();
        }
        EXPECT_TRUE(upAfterClose);
        // Warning 0 asked twice with the same text, once for each close.
        EXPECT_EQ(asked, (std::vector<int>{0, 0}));
        EXPECT_EQ(texts, (std::vector<std::string>{abort, abort}));
        EXPECT_FALSE(s.up());
        EXPECT_FALSE(s.isVisible());
        EXPECT_FALSE(pellaq::gWorkerThread.joinable());
        EXPECT_FALSE(app.sheetUp());
        // Stopped after its second record.
        const std::vector<Record> done(contents.records.begin(), contents.records.begin() + 2);
        EXPECT_TRUE(fixtures::readFile(image) == str(applied(before, done)));
        EXPECT_TRUE(script.unexpected().empty());

        // The same sheet then runs an undo and an apply to their ends, proving the stopped run
        // left it usable.
        auto finishRun = [&](Window&) {
            ASSERT_TRUE(pumpUntil([&] { return showing(View::Finished); }));
            s.finishedButton->push();
        };
        script.onSheet(finishRun);
        app.mainWindow().undoButton->push();
        // Undo gives back the original bytes, and applying again gives every record.
        EXPECT_TRUE(fixtures::readFile(image) == str(before));
        script.onSheet(finishRun);
        app.mainWindow().applyButton->push();
        EXPECT_TRUE(fixtures::readFile(image) == str(after));
        EXPECT_EQ(script.pendingAnswers(), 0u);
        EXPECT_TRUE(script.unexpected().empty());
        EXPECT_EQ(lastAlert(), nullptr);
        // Cleared before the next way of closing.
        script.clear();
    }
}

// The warning view's question, answered as a user can: Return answers
// nothing (a run is never stopped or gone on with by it), and Escape, a
// close by the window system and a stop signal answer Stop, which leaves
// the image as it was.
TEST_F(App, TheWarningsEscapeCloseAndAStopAnswerStop) {
    const WarningPatch wp = warningPatch();
    // Answers the size warning `how`; gives what came of it and of the image.
    auto run = [&](uitest::Answering how) {
        auto image = write("q.iso", wp.image);
        auto patch = write("q.ppf", wp.patch);
        chooseImage(image);
        choosePatch(patch);
        std::string outcome;
        script.onSheet([&](Window& shown) {
            // A warning that never shows is put in the outcome instead of failing inside the
            // handler.
            if (!pumpUntil([&] { return sheetShows(View::Warning); })) {
                outcome = "never asked; ";
                return;
            }
            // Keys need the keyboard, and losing it is put in the outcome; the close box closes
            // the window handle; the stop signal is raised in this same process.
            switch (how) {
            case uitest::Answering::Return:
            case uitest::Answering::Escape:
                if (!uitest::bringToFront(shown))
                    outcome += "never had the keyboard; ";
                outcome += uitest::pressKeys(how == uitest::Answering::Return ? "Return" : "Escape");
                break;
            case uitest::Answering::CloseBox: shown.widget()->windowHandle()->close(); break;
            case uitest::Answering::StopSignal: std::raise(SIGTERM); break;
            }
            // Keys and a close are taken as they are sent; the signal wakes the loop later.
            if (how == uitest::Answering::StopSignal)
                pumpUntil([&] { return !sheetShows(View::Warning); });
            // Keys and a close have been handled by now; when the warning is still there, that is
            // recorded and Stop is pressed, so the run ends either way.
            QCoreApplication::processEvents();
            if (sheetShows(View::Warning)) {
                outcome += "still asked; ";
                sheet().warningStopButton->push();
            }
            // Waits until the sheet is down, so the image is read only after the run.
            pumpUntil([&] { return !sheet().up(); });
        });
        controller.mainWindow().applyButton->push();
        // The image should be as it was in every way, since the size warning comes before any
        // record is written.
        outcome += fixtures::readFile(image) == str(wp.image) ? "the image as it was" : "the image changed";
        if (sheet().up() || pellaq::gWorkerThread.joinable())
            outcome += ", the run not ended";
        return outcome;
    };
    // The branch taken when this case runs on its own for the stop signal: a stop signal makes the
    // controller quit, and the outcome is written to the file named for the run.
    if (const std::string alone = uitest::caseToRunAlone(); !alone.empty()) {
        platform::ui::Application::current()->endOnStopSignals([this] { controller.quit(); });
        fixtures::writeFile(alone, run(uitest::Answering::StopSignal));
        return;
    }
    for (const auto& way : uitest::kAnsweringWays) {
        SCOPED_TRACE(way.name);
        std::string got;
        // The signal way runs in a separate process started by runAgainAlone, which must exit with
        // 0; its outcome is read back from the file.
        if (way.way == uitest::Answering::StopSignal) {
            const auto outcome = dir / "outcome";
            EXPECT_EQ(uitest::runAgainAlone(outcome.string()), 0);
            got = fixtures::readFile(outcome);
        } else {
            got = run(way.way);
        }
        // Return leaves the question asked and is answered by the Stop button above; every other
        // way answers Stop by itself.
        EXPECT_EQ(got, way.way == uitest::Answering::Return ? "still asked; the image as it was" : "the image as it was");
        EXPECT_TRUE(script.unexpected().empty());
        script.clear();
    }
}

// Sheets shown for real, in their own event loop, as the program shows
// them; any other modal is answered at once and recorded.
class RealSheets {
public:
    // Installs on construction and takes the handler away on destruction; copying is deleted
    // because the installed closure holds this object's address.
    RealSheets() { install(); }
    ~RealSheets() { platform::ui::setModalHandler({}); }
    RealSheets(const RealSheets&) = delete;
    RealSheets& operator=(const RealSheets&) = delete;
    const std::vector<std::string>& others() const { return others_; }

private:
    // Any request other than a sheet is recorded by its text and answered with a default answer at
    // once; a sheet is shown for real.
    void install() {
        platform::ui::setModalHandler([this](const platform::ui::ModalRequest& r) {
            if (r.kind != ModalKind::Sheet) {
                others_.push_back(r.text);
                return platform::ui::ModalAnswer{};
            }
            // Taking the handler away ends this closure: nothing of it is used after.
            RealSheets* const self = this;
            // The request and this object's address are copied before the handler is taken away,
            // because taking it away destroys the closure that is running.
            const platform::ui::ModalRequest request = r;
            platform::ui::setModalHandler({});
            // While the real sheet runs its own loop no handler is installed; it is put back
            // afterwards so the next sheet is shown for real as well.
            platform::ui::ModalAnswer a = platform::ui::runModal(request);
            self->install();
            return a;
        });
    }
    std::vector<std::string> others_;
};

// A minimise ends no run: minimising the sheet or the main window mid-run
// minimises both, the run goes on unseen, and bringing the main window back
// brings its sheet back with it. A sheet is never shown minimised from an
// earlier showing, and a run started while the main window is minimised
// shows its sheet when the window comes back. The sheet has no minimise box.
TEST_F(App, MinimisingDuringARunEndsNothing) {
    // The same kind of long run as above, without undo data, so it is still going when minimised.
    const Bytes before = pattern(300000, 6);
    Bytes after = before;
    for (size_t i = 0; i < after.size(); i += 97)
        after[i] = uint8_t(after[i] + 1);
    Patch contents;
    contents.version = 3;
    contents.records = diffRecords(before, after);
    ASSERT_GT(contents.records.size(), 1000u);
    const Bytes patchBytes = writePpf(contents);
    // Each case minimises something during the run, or starts with something already minimised.
    enum Minimise { Nothing, TheSheet, TheMainWindow };
    struct Case {
        const char* name;
        bool sheetLeftMinimised;   // by an earlier showing
        bool mainMinimisedAtStart;
        Minimise midRun;
    } cases[] = {
        {"the sheet minimised mid-run", false, false, TheSheet},
        {"the main window minimised mid-run", false, false, TheMainWindow},
        {"a sheet left minimised", true, false, Nothing},
        {"a run started while the main window is minimised", false, true, Nothing},
    };
    // As the window system does it, and as it reports it: later.
    auto minimise = [](QWidget* w, bool on) {
        // Asks the window handle for the state, as the window system would; the widget reports the
        // change later, so the result is whether it did within 5 seconds.
        QWindow* handle = w->windowHandle();
        handle->setWindowStates(on ? handle->windowStates() | Qt::WindowMinimized
                                   : handle->windowStates() & ~Qt::WindowMinimized);
        return pumpUntil([&] { return w->isMinimized() == on; }, 5);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = write("m.iso", before);
        auto patch = write("m.ppf", patchBytes);
        pellaq::Controller app;
        app.onQuit = [] {};
        // The controller is set up as at launch before anything is chosen.
        app.applicationDidFinishLaunching();
        // Chosen without their panels: the sheets below are real, and so would they be.
        app.closeFileDialog(image, "Select an image file:");
        ASSERT_TRUE(app.preflightPatch(patch));
        app.showProcessSheet();
        app.progressSheet()->shutdown();
        ProgressSheetWindow& s = *app.progressSheet();
        QWidget* const sheetWidget = s.widget();
        QWidget* const mainWidget = app.mainWindow().widget();
        // Leaves the sheet minimised as if from an earlier showing; it must not come up minimised
        // when the run starts.
        if (c.sheetLeftMinimised)
            sheetWidget->setWindowState(Qt::WindowMinimized);
        if (c.mainMinimisedAtStart) {
            ASSERT_TRUE(minimise(mainWidget, true));
        }
        // Start values that fail unless the steps run and set them; startedMinimised starts true
        // so that it must be set to false where the main window was not minimised.
        bool startedMinimised = true, noMinimiseBox = false, bothMinimised = false, runningUnseen = false;
        bool bothBack = false, finished = false;
        std::vector<std::string> others;
        {
            // Real sheets and a closed gate in one scope: at its end the gate is destroyed first,
            // letting the worker go and putting back the plain wakeup, then the modal handler is
            // taken away.
            RealSheets real;
            WorkerGate gate(s);
            gate.close();
            // The first record's post comes and is held, so the run cannot end before the steps
            // below.
            advanceClock(10);
            // Each step goes back to the sheet's own loop before the next.
            std::function<void()> comeBack, finish;
            // The zero timer fires inside the sheet's own loop once the apply has shown it;
            // comeBack and finish are assigned below, before the apply push, so the copies handed
            // to the later timers are complete.
            QTimer::singleShot(0, sheetWidget, [&] {
                // The worker waits after its first record. A step that fails
                // takes the sheet down, so nothing waits for ever.
                if (!pumpUntil([&] { return gate.held() == 1; })) {
                    ADD_FAILURE() << "the worker did not come";
                    return s.shutdown();
                }
                // The sheet should come up minimised only when the main window already was.
                startedMinimised = sheetWidget->isMinimized();
                // No minimise button hint, and the toolbar window type set on the sheet.
                noMinimiseBox = !(sheetWidget->windowFlags() & Qt::WindowMinimizeButtonHint) &&
                                sheetWidget->testAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
                if (c.midRun != Nothing) {
                    EXPECT_TRUE(minimise(c.midRun == TheSheet ? sheetWidget : mainWidget, true));
                }
                QTimer::singleShot(0, sheetWidget, comeBack);
            });
            comeBack = [&] {
                // Both windows minimised together, while the sheet is still up, visible to the
                // program, on the progress view, with the worker thread alive.
                bothMinimised = sheetWidget->isMinimized() && mainWidget->isMinimized();
                runningUnseen = s.up() && s.isVisible() && s.contentView() == View::Process &&
                                pellaq::gWorkerThread.joinable();
                // Only the main window is restored; the sheet must come back with it within 5
                // seconds.
                minimise(mainWidget, false);
                bothBack = pumpUntil([&] { return !sheetWidget->isMinimized(); }, 5) && !mainWidget->isMinimized() &&
                           s.isVisible();
                // The worker is let go only once both windows are back, and the end of the run is
                // awaited on the next turn of the sheet's loop.
                gate.open();
                QTimer::singleShot(0, sheetWidget, finish);
            };
            finish = [&] {
                // A run that does not finish takes the sheet down instead, so the apply push below
                // always returns.
                finished = pumpUntil([&] { return s.up() && s.contentView() == View::Finished; });
                if (finished)
                    s.finishedButton->push();
                else
                    s.shutdown();
            };
            // Returns once the real sheet's loop has ended; the others are copied before
            // RealSheets is destroyed.
            app.mainWindow().applyButton->push();
            others = real.others();
        }
        // The bothMinimised check expects both windows minimised whenever something was minimised
        // during the run or the main window started minimised.
        EXPECT_EQ(startedMinimised, c.mainMinimisedAtStart);
        EXPECT_TRUE(noMinimiseBox);
        EXPECT_EQ(bothMinimised, c.midRun != Nothing || c.mainMinimisedAtStart);
        EXPECT_TRUE(runningUnseen);
        EXPECT_TRUE(bothBack);
        EXPECT_TRUE(finished);
        EXPECT_TRUE(others.empty());
        EXPECT_FALSE(s.up());
        EXPECT_FALSE(s.isVisible());
        EXPECT_FALSE(pellaq::gWorkerThread.joinable());
        EXPECT_TRUE(fixtures::readFile(image) == str(after));
    }
}

// ---- The sheet's views

TEST_F(App, SheetSwapsViewsWithItsTopInPlace) {
    const WarningPatch wp = warningPatch();
    auto image = write("f.iso", wp.image);
    auto patch = write("f.ppf", wp.patch);
    chooseImage(image);
    choosePatch(patch);
    // Each entry is the view shown and the sheet's frame at that moment.
    std::vector<std::pair<View, platform::ui::Rect>> seen;
    // Start values that fail unless the handler sets them.
    bool spinning = false, spinningAfter = true;
    script.onSheet([&](Window&) {
        auto note = [&] { seen.emplace_back(sheet().contentView(), sheet().frame()); };
        // The first warning may already be in when the sheet shows.
        ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Warning); }));
        note();
        // The warning view's indicator spins while the question waits; once answered it must stop.
        spinning = sheet().gWarningIndicator->animating();
        EXPECT_EQ(sheet().gWarningImageName->text(), "f.iso");
        // No time estimate yet, so the warning view says "calculating...".
        EXPECT_EQ(sheet().gWarningTimeLeft->text(), "calculating...");
        sheet().warningContinueButton->push();
        note();
        spinningAfter = sheet().gWarningIndicator->animating();
        // Back on the progress view the indicator is indeterminate again, maximum 0, until the
        // next update arrives.
        EXPECT_EQ(sheet().gProcessIndicator->maximum(), 0); // busy again: no update yet
        ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Warning); }));
        note();
        sheet().warningContinueButton->push();
        ASSERT_TRUE(pumpUntil([&] { return sheetShows(View::Finished); }));
        note();
        // At the end the indicator is determinate with a maximum of 100.
        EXPECT_EQ(sheet().gProcessIndicator->maximum(), 100);
        sheet().finishedButton->push();
    });
    controller.mainWindow().applyButton->push();
    // Four snapshots: warning, progress, warning, finished.
    ASSERT_EQ(seen.size(), 4u);
    const auto process = sheet().processSize(), warning = sheet().warningSize();
    // The warning view is taller than the progress view, so the frame really changes size between
    // them.
    EXPECT_GT(warning.height, process.height);
    const View views[] = {View::Warning, View::Process, View::Warning, View::Finished};
    const ProgressSheetWindow::Size sizes[] = {warning, process, warning, process};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].first, views[i]);
        EXPECT_EQ(seen[i].second.width, sizes[i].width);
        EXPECT_EQ(seen[i].second.height, sizes[i].height);
        // Every frame keeps the first frame's top and left: the sheet changes size with its
        // top-left corner in place.
        EXPECT_EQ(seen[i].second.top, seen[0].second.top);
        EXPECT_EQ(seen[i].second.left, seen[0].second.left);
    }
    EXPECT_TRUE(spinning);
    EXPECT_FALSE(spinningAfter);
}

TEST_F(App, AttachedSheetStartsAtTheProgressView) {
    // Attached on its own, with no run behind it; a path with angle brackets must show as the
    // plain file name.
    ProgressSheetWindow s;
    s.attachSheet("/discs/Halo <Disc>.iso");
    EXPECT_TRUE(s.up());
    EXPECT_EQ(s.contentView(), View::Process);
    EXPECT_EQ(s.frame().width, s.processSize().width);
    EXPECT_EQ(s.frame().height, s.processSize().height);
    // Indeterminate, with no percentage text shown, until the first update.
    EXPECT_EQ(s.gProcessIndicator->maximum(), 0); // indeterminate, animating
    EXPECT_FALSE(s.gProcessIndicator->textShown());
    EXPECT_EQ(s.gProcessTimeLeft->text(), "calculating...");
    EXPECT_EQ(s.gProcessImageName->text(), "Halo <Disc>.iso");
    EXPECT_TRUE(s.processStopButton->visible());
    EXPECT_FALSE(s.gWarningIndicator->animating());
    // Taking it down clears up().
    s.shutdown();
    EXPECT_FALSE(s.up());
}

TEST_F(App, FailedStartShowsItsViewUntilItsButton) {
    ProgressSheetWindow s;
    // The parent is never shown here; the script's handler answers the sheet directly.
    Window parent;
    s.attachSheet("/discs/start.iso");
    // Failed before it ran, so the sheet opens on the ThreadFailed view at the progress view's
    // size.
    s.threadFailed();
    View shownView = View::None;
    platform::ui::Rect shownFrame;
    script.onSheet([&](Window&) {
        shownView = s.contentView();
        shownFrame = s.frame();
        EXPECT_TRUE(s.threadFailedButton->visible());
        s.threadFailedButton->push();
    });
    // Returns only after the failure view's button is pressed, with the sheet down and hidden.
    s.runSheet(parent);
    EXPECT_EQ(shownView, View::ThreadFailed);
    EXPECT_EQ(shownFrame.width, s.processSize().width);
    EXPECT_EQ(shownFrame.height, s.processSize().height);
    EXPECT_FALSE(s.up());
    EXPECT_FALSE(s.isVisible());
    EXPECT_TRUE(script.unexpected().empty());
}

TEST_F(App, UpdatesArriveOnTheMainThreadInOrder) {
    ProgressSheetWindow s;
    s.attachSheet("order.iso");
    // Posted from another thread; nothing is delivered until the main thread runs its events.
    std::thread([] { pellaq::guiPostProgress(10, 100); }).join();
    EXPECT_EQ(s.gProcessIndicator->maximum(), 0);
    QCoreApplication::processEvents();
    // One turn of the events delivers the first update, 10 of 100.
    EXPECT_EQ(s.gProcessIndicator->value(), 10);
    advanceClock(2);
    // A progress post and a finished post made from one thread, both held back until the events
    // run.
    std::thread([] {
        pellaq::guiPostProgress(40, 100);
        pellaq::guiPostFinished();
    }).join();
    // Neither post has been delivered yet: still the progress view, still at 10.
    EXPECT_EQ(s.contentView(), View::Process);
    EXPECT_EQ(s.gProcessIndicator->value(), 10);
    QCoreApplication::processEvents();
    // Delivered in the order posted: the progress to 40, then the finished view.
    EXPECT_EQ(s.contentView(), View::Finished);
    EXPECT_EQ(s.gProcessIndicator->value(), 40);
    // 40 of 100 done in the 2 clock seconds since the sheet was attached is 20 a second, so the 60
    // left take 3.0 seconds.
    EXPECT_EQ(s.gProcessTimeLeft->text(), "3.0 seconds");
    s.shutdown();
}

// ---- Quitting during a run

TEST_F(App, QuitDuringARunKeepsEveryWrite) {
    // 1.0 records; the first post (after the first record) asks to stop, so the
    // worker waits on warning 0 with that record written.
    const Bytes before = pattern(300000, 9);
    // Every byte inverted, so every byte differs, and the diff gives more than a hundred records.
    Bytes after = before;
    for (size_t i = 0; i < after.size(); ++i)
        after[i] = uint8_t(~after[i]);
    const auto records = diffRecords(before, after);
    ASSERT_GT(records.size(), 100u);
    // The image as it is after only the first record.
    const Bytes oneRecord = applied(before, {records.front()});
    const WarningPatch wp = warningPatch();
    struct Case {
        const char* name;
        bool atWarning1;
        bool closeWindow;
    } cases[] = {
        {"quit in the record loop", false, false},
        {"close the window in the record loop", false, true},
        {"quit while warning 1 waits", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pellaq::Controller app;
        int quitsHere = 0;
        app.onQuit = [&] { ++quitsHere; };
        // The warning-1 case uses the warning patch, whose first question comes before any record
        // is written.
        auto image = write("q.iso", c.atWarning1 ? wp.image : before);
        auto patch = write("q.ppf", c.atWarning1 ? wp.patch : writePpf({.version = 1, .records = records}));
        // The image is chosen through this controller's own panel, and the patch opened directly.
        script.chooseFile(image);
        app.mainWindow().selectImageButton->push();
        ASSERT_TRUE(app.applicationOpenFile(patch));
        // Make the sheet once, then put a stop request in front of its wakeup.
        app.showProcessSheet();
        app.progressSheet()->shutdown();
        ProgressSheetWindow* s = app.progressSheet();
        std::atomic<bool> asked{false};
        // On the first post only, and not in the warning-1 case, a stop is asked for before the
        // post reaches the sheet, so the worker next waits on warning 0 with just its first record
        // written.
        pellaq::guiSetNotificationWakeup([s, &asked, &c] {
            if (!c.atWarning1 && !asked.exchange(true))
                pellaq::guiRequestStop();
            s->notificationPosted();
        });
        // Moves the clock on so that the first record's progress is posted.
        advanceClock(10);
        int warning = -1;
        script.onSheet([&](Window& shown) {
            // Both paths end waiting on a warning: warning 0 from the stop request, or warning 1
            // from the size.
            ASSERT_TRUE(pumpUntil([&] { return s->up() && s->contentView() == View::Warning; }));
            warning = warningNumber();
            // Closing the main window quits just as quit() does: one quit is counted either way,
            // and the sheet is down by the time the handler returns.
            if (c.closeWindow)
                app.mainWindow().close();
            else
                app.quit();
            EXPECT_FALSE(shown.isVisible());
        });
        app.mainWindow().applyButton->push();
        // After quitting, the worker is joined, the engine's files are null, and the image keeps
        // every write made: one record, or none at warning 1.
        EXPECT_EQ(warning, c.atWarning1 ? 1 : 0);
        EXPECT_EQ(quitsHere, 1);
        EXPECT_FALSE(pellaq::gWorkerThread.joinable());
        EXPECT_EQ(pellaq::gImageFile, nullptr);
        EXPECT_EQ(pellaq::gPatchFile, nullptr);
        EXPECT_FALSE(s->up());
        EXPECT_EQ(fixtures::readFile(image), str(c.atWarning1 ? wp.image : oneRecord));
        EXPECT_TRUE(script.unexpected().empty());
        script.clear();
    }
}

// ---- Fonts

// The window and the sheet are laid out in pixels: at whatever size the
// desktop sets its font, every caption shows whole, in each of the sheet's
// views, the longest warning too.
TEST_F(App, EveryTextShowsWholeAtTheDesktopsFontSizes) {
    // An image is chosen so that the sheet has a file name to show; showProcessSheet makes the
    // sheet.
    chooseImage(write("image.bin", Bytes(64, 0)));
    controller.showProcessSheet();
    // The texts of warnings 0, 1 and 2, the longest ones the warning view has to hold.
    const char* const warnings[] = {
        "The partially patched image will probably not work once recorded! Do you really want to abort the "
        "current process?",
        "The size of the image file does not match the size of the image file the patch was created with, continue?",
        "The image will probably not work once recorded, because the validation of the patch with the image "
        "failed. Continue?"};
    for (int points : {9, 10, 11, 12}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        // The desktop font size holds for this pass only; both the window and the sheet are
        // checked at each of the four sizes.
        fixtures::DesktopFontSize desktop(points);
        // An empty listing means no caption in the window is cut short.
        EXPECT_EQ(fixtures::listed(fixtures::cutTexts(controller.mainWindow())), "");
        for (const char* warning : warnings) {
            // Each warning is put in turn into the sheet's text and checked on its own.
            sheet().gWarningText->setText(warning);
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(sheet())), "");
        }
    }
}

// At large text sizes the window and its progress sheet, in its larger
// warning view too, open on the screen.
TEST_F(App, TheWindowAndItsSheetOpenOnTheScreenAtLargeTextSizes) {
    chooseImage(write("image.bin", Bytes(64, 0)));
    controller.showProcessSheet();
    // Each large text size comes with a screen size, and both windows must lie wholly on that
    // screen.
    fixtures::atLargeTextSizes([&](QSize screen) {
        fixtures::showOnScreen(controller.mainWindow(), screen);
        EXPECT_EQ(fixtures::offScreen(controller.mainWindow()), "");
        fixtures::showOnScreen(sheet(), screen);
        // Set to the warning view's size, its tallest view, before the check of whether it fits
        // the screen and shows its texts whole.
        sheet().setSize(sheet().warningSize().width, sheet().warningSize().height);
        EXPECT_EQ(fixtures::offScreen(sheet()), "");
        EXPECT_EQ(fixtures::listed(fixtures::cutTexts(sheet())), "");
        // Hidden again, so the next size starts from a hidden sheet.
        sheet().hide();
    });
}

} // namespace
