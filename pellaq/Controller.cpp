/*
 * Carries out the main window and the controller behind it. The window lays out its captions,
 * fields and four buttons, and hands each button press, its close box and a dropped file to the
 * controller. A chosen or dropped patch is read at once by preflightPatch, which fills the
 * version, undo and text fields and keeps the path only when the patch is readable; a chosen image
 * only has its path kept. Apply and Undo refuse while a run is up, open both files through
 * areFilesAvailable, check the version and hand off to startRun, which blocks until the progress
 * sheet is down; once both files are open, each later refusal closes them before its alert.
 */
#include "pellaq/Controller.h"

#include "pellaq/GUIWrapper.h"
#include "pellaq/Localization.h"
#include "pellaq/PPFEngine.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <array>
#include <cstdio>

namespace pellaq {

using namespace platform::ui;

namespace {

// Also the tag closeFileDialog compares the panel's title against to tell an image choice from a
// patch choice; both sides pass through tr, so the match holds in any language.
const char* const kSelectImage = "Select an image file:";
const char* const kSelectPatch = "Select a patch file [.PPF]:";
const char* const kUnsupportedTitle = "Pellaq supports only PPF v1.0, v2.0 and v3.0 patch files.";
const char* const kUnsupportedMessage = "The selected file is not supported.";
const char* const kPrivileges = "Please check your privileges!";
const char* const kOnlyV3Undo = "Only patchfiles created with PPF v3.0 or later support undo.";
const char* const kNoSelectWhileRunning = "Can't select another file! A patch process is running!";
// formatWithWord fills "%@" with the translated action, so "apply" gives "Can't apply the patch! A
// patch process is running!".
const char* const kBusyTitle = "Can't %@ the patch! A patch process is running!";
const char* const kBusyMessage = "Please wait until the current patch process has finished.";

// Every shown text goes through here; with no translation the English text itself is returned.
std::string tr(const char* english) { return localizedString(english); }

// Only the name is shown in the fields; "/a/b/game.bin" shows as "game.bin".
std::string lastComponent(const std::filesystem::path& p) { return p.filename().string(); }

} // namespace

// Counts a sheet for as long as this object lives, and sheetUp() reads the count as sheets_ > 0.
// The destructor lowers it on return or on an exception alike, so the count cannot stay raised.
// Sheets may nest: an alert during startRun raises it to 2.
struct Controller::SheetUp {
    explicit SheetUp(Controller& c) : c_(c) { ++c_.sheets_; }
    ~SheetUp() { --c_.sheets_; }
    SheetUp(const SheetUp&) = delete;
    SheetUp& operator=(const SheetUp&) = delete;
    Controller& c_;
};

// ---- MainWindow

MainWindow::MainWindow(Controller& controller) : controller_(controller) {
    // Hidden until applicationDidFinishLaunching has centred it.
    setVisibleAtStart(false);
    setTitle("Pellaq");
    setSize(480, 340);
    setMinimumSize(420, 300);
    // Fields anchored on both sides stretch with the window's width; the right-anchored buttons
    // keep their distance from its right edge.
    constexpr unsigned wide = AnchorLeft | AnchorTop | AnchorRight;
    constexpr unsigned topRight = AnchorTop | AnchorRight;
    constexpr unsigned topLeft = AnchorLeft | AnchorTop;

    addPlainText(*this, "imageCaption", {16, 18, 60, 16}, topLeft, localizedString("Image:"));
    gImageName = addPlainText(*this, "gImageName", {80, 18, 290, 16}, wide);
    selectImageButton = add<PushButton>("selectImageButton", Rect{380, 12, 84, 26}, topRight,
                                        localizedString("Select..."));
    addPlainText(*this, "patchCaption", {16, 50, 60, 16}, topLeft, localizedString("Patch:"));
    gPatchName = addPlainText(*this, "gPatchName", {80, 50, 290, 16}, wide);
    selectPatchButton = add<PushButton>("selectPatchButton", Rect{380, 44, 84, 26}, topRight,
                                        localizedString("Select..."));
    addPlainText(*this, "versionCaption", {16, 80, 60, 16}, topLeft, localizedString("Version:"));
    gPatchVersion = addPlainText(*this, "gPatchVersion", {80, 80, 80, 16}, topLeft);
    addPlainText(*this, "undoCaption", {180, 80, 60, 16}, topLeft, localizedString("Undo:"));
    gPatchCanUndo = addPlainText(*this, "gPatchCanUndo", {244, 80, 80, 16}, topLeft);
    gFileID = add<TextView>("gFileID", Rect{16, 104, 448, 186},
                            AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    undoButton = add<PushButton>("undoButton", Rect{290, 302, 84, 26}, AnchorRight | AnchorBottom,
                                 localizedString("Undo"));
    applyButton = add<PushButton>("applyButton", Rect{380, 302, 84, 26}, AnchorRight | AnchorBottom,
                                  localizedString("Apply"));

    selectImageButton->Action = [this] { controller_.selectImage(); };
    selectPatchButton->Action = [this] { controller_.selectPatch(); };
    applyButton->Action = [this] { controller_.applyPatch(); };
    undoButton->Action = [this] { controller_.undoPatch(); };
    // Any kind of item is accepted; DropObject uses only the first.
    acceptFileDrops({"special/any"});
}

// Closing the window quits the program: the constructor turned off Qt's quit on last window closed
// so that quit() runs first.
void MainWindow::Close() { controller_.quit(); }

// Only the first dropped item is used, and it is always taken as a patch.
void MainWindow::DropObject(const std::vector<platform::FolderItem>& files) {
    if (!files.empty())
        controller_.applicationOpenFile(files.front().path());
}

// ---- Controller

Controller::Controller()
    : gMainWindow(std::make_unique<MainWindow>(*this)), gFileID(gMainWindow->gFileID),
      gImageName(gMainWindow->gImageName), gPatchName(gMainWindow->gPatchName),
      gPatchVersion(gMainWindow->gPatchVersion), gPatchCanUndo(gMainWindow->gPatchCanUndo) {
    // The one window: closing it ends the program, by way of quit().
    QApplication::setQuitOnLastWindowClosed(false);
    // Boxes carry the program's name as its window does, not the executable's.
    setDialogTitle("Pellaq");
}

Controller::~Controller() {
    // No worker outlives the sheet it reports to.
    if (gProcessWindow)
        gProcessWindow->shutdown();
    else
        guiShutdown();
}

// Centres the frame on the primary screen's available area; with no screen the window keeps its
// default place.
void Controller::applicationDidFinishLaunching() {
    QWidget* w = gMainWindow->widget();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        QRect frame = w->frameGeometry();
        frame.moveCenter(area.center());
        w->move(frame.topLeft());
    }
    gMainWindow->show();
}

// Refused with a beep while any sheet is up or once quitting has begun. Otherwise true whatever
// preflightPatch found, since its refusals are shown as alerts.
bool Controller::applicationOpenFile(const std::filesystem::path& path) {
    if (sheetUp() || quitting_) {
        platform::beep();
        return false;
    }
    gMainWindow->show();
    preflightPatch(path);
    return true;
}

void Controller::openFileDialog(const std::string& title) {
    ModalRequest r;
    r.kind = ModalKind::OpenFile;
    r.text = title;
    r.parent = gMainWindow.get();
    ModalAnswer a;
    {
        SheetUp up(*this);
        a = runModal(r);
    }
    // A cancelled panel or an empty path leaves nothing chosen, which closeFileDialog ignores.
    std::optional<std::filesystem::path> chosen;
    if (a.accepted && !a.path.empty())
        chosen = a.path;
    closeFileDialog(chosen, title);
}

void Controller::closeFileDialog(const std::optional<std::filesystem::path>& chosen, const std::string& context) {
    if (!chosen)
        return;
    // Any other title is taken as a patch choice.
    if (context == tr(kSelectImage)) {
        // The image is neither opened nor checked here; a bad one shows only when Apply or Undo
        // opens it.
        gImageString = *chosen;
        gImageName->setText(lastComponent(*chosen));
        return;
    }
    preflightPatch(*chosen);
}

bool Controller::preflightPatch(const std::filesystem::path& path) {
    const OpenedStream opened = ppfOpenStream(path.c_str(), FileRole::Patch);
    std::FILE* const stream = opened.stream;
    // Not a file that can hold a patch (a FIFO, a device, a folder).
    if (opened.otherKind) {
        alert(tr(kUnsupportedTitle), tr(kUnsupportedMessage));
        return false;
    }
    if (!stream) {
        alert(tr("Can't open the selected file."), " ");
        return false;
    }
    // Zero means no version that is supported; the stream is closed before the alert.
    const int version = ppfReadVersion(stream);
    if (version == 0) {
        std::fclose(stream);
        alert(tr(kUnsupportedTitle), tr(kUnsupportedMessage));
        return false;
    }
    // Version 3 shows as "3.0".
    gPatchVersion->setText(formatWithNumber("%d.0", version));
    gPatchCanUndo->setText(tr(ppfHasUndoData(stream) != 0 ? "Yes" : "No"));
    std::array<char, kFileIdDizBufferSize> diz{};
    // The description stands only where the patch stores no text; a stored
    // text is shown as a C string even when that leaves it empty.
    if (ppfReadFileIdDiz(stream, version, diz) > 0) {
        gFileID->setText(decodeFileText(diz.data()));
    } else {
        std::array<char, kDescriptionBufferSize> description{};
        ppfReadDescription(stream, description);
        gFileID->setText(decodeFileText(description.data()));
    }
    // Only here does the path replace the one chosen before; a refused patch leaves the earlier
    // patch, and its fields, as they were.
    std::fclose(stream);
    gPatchString = path;
    gPatchName->setText(lastComponent(path));
    return true;
}

void Controller::selectImage() {
    if (refuseWhileRunning(tr(kNoSelectWhileRunning)))
        return;
    openFileDialog(tr(kSelectImage));
}

void Controller::selectPatch() {
    if (refuseWhileRunning(tr(kNoSelectWhileRunning)))
        return;
    openFileDialog(tr(kSelectPatch));
}

// The image is checked before the patch. Only kOpenOk returns true, and then both files stay open
// for the caller. Any result not named below is reported as a run still in progress.
bool Controller::areFilesAvailable(const std::string& action) {
    if (!gImageString) {
        alert(formatWithWord(tr("Can't %@ the patch! No image file was selected!"), action),
              tr("Please select an image file first."));
        return false;
    }
    if (!gPatchString) {
        alert(formatWithWord(tr("Can't %@ the patch! No patch file was selected!"), action),
              tr("Please select a patch file first."));
        return false;
    }
    switch (ppfOpenFiles(gImageString->c_str(), gPatchString->c_str())) {
    case kOpenOk: return true;
    case kOpenImageFailed: alert(tr("Error while opening the image file!"), tr(kPrivileges)); break;
    case kOpenPatchFailed: alert(tr("Error while opening the patch file!"), tr(kPrivileges)); break;
    case kOpenSameFile:
        alert(tr("The image file and the patch file are the same file!"),
              tr("Please select an image file other than the patch file."));
        break;
    default:
        alert(formatWithWord(tr(kBusyTitle), action), tr(kBusyMessage));
        break;
    }
    return false;
}

// Set up once; after a failure the flag stays false, so the next run tries again. startRun shows
// the sheet first, so the failure has a sheet to report it.
void Controller::initPatchThread() {
    if (gPatchThreadInitialized)
        return;
    if (ppfInitThreading() == 0)
        gPatchThreadInitialized = true;
    else if (gProcessWindow)
        gProcessWindow->threadFailed();
}

void Controller::applyPatch() {
    const std::string action = tr("apply");
    if (refuseWhileRunning(formatWithWord(tr(kBusyTitle), action)) || !areFilesAvailable(action))
        return;
    // The version is read again from the opened patch, not taken from the preflight; zero closes
    // both files before the alert.
    if (ppfReadVersion(gPatchFile) == 0) {
        ppfCloseFiles();
        alert(tr(kUnsupportedTitle), tr(kUnsupportedMessage));
        return;
    }
    // Mode 1 applies the patch; undoPatch starts mode 2.
    startRun(1);
}

void Controller::undoPatch() {
    const std::string action = tr("undo");
    if (refuseWhileRunning(formatWithWord(tr(kBusyTitle), action)) || !areFilesAvailable(action))
        return;
    const int version = ppfReadVersion(gPatchFile);
    // Only a v3 patch with undo data runs; every other case closes both files before its alert.
    if (version == 3) {
        if (ppfHasUndoData(gPatchFile) != 0) {
            startRun(2);
            return;
        }
        ppfCloseFiles();
        alert(tr("The selected patch does not support undo."),
              tr("Some patchfiles created with PPF v3.0 don't support undo."));
        return;
    }
    ppfCloseFiles();
    // Versions 1 and 2 are named in the alert; any other, such as 0, is reported as not made with
    // PPF.
    if (version == 1 || version == 2)
        alert(tr(kOnlyV3Undo), formatWithNumber(tr("The selected patch was created with PPF v%d.0."), version));
    else
        alert(tr(kOnlyV3Undo), tr("The selected patch was not created with PPF."));
}

void Controller::showProcessSheet() {
    if (!gProcessWindow)
        gProcessWindow = std::make_unique<ProgressSheetWindow>();
    // The sheet is made once and kept across runs.
    gProcessWindow->attachSheet(gImageString ? gImageString->string() : std::string());
}

// The SheetUp spans the whole run, so drops and file opens are refused until the sheet is down.
// The sheet is shown before the thread is set up so a failure can be reported on it. When setup
// fails or the worker does not start, both files are closed, but the sheet still runs to show the
// failure.
void Controller::startRun(uint8_t mode) {
    SheetUp up(*this);
    showProcessSheet();
    initPatchThread();
    if (!gPatchThreadInitialized) {
        ppfCloseFiles();
    } else if (ppfStartPatchThread(mode) != 0) {
        ppfCloseFiles();
        gProcessWindow->threadFailed();
    }
    // Returns once the sheet is down; the worker, if one ran, has ended.
    gProcessWindow->runSheet(*gMainWindow);
}

// A second close or quit does nothing, and applicationOpenFile refuses from here on.
void Controller::quit() {
    if (quitting_)
        return;
    quitting_ = true;
    // The worker is told to stop at its next record and closes both files,
    // flushing what it wrote, before it ends.
    if (gProcessWindow)
        gProcessWindow->shutdown();
    else
        guiShutdown();
    // Runs after the worker has ended, so it cannot close files under a running worker.
    ppfCloseFiles();
    if (onQuit)
        onQuit();
}

// Counted as a sheet, so a drop or file open while the alert is up is beeped away.
void Controller::alert(const std::string& message, const std::string& informative) {
    SheetUp up(*this);
    showAlert(message, informative, {}, AlertStyle::Critical, gMainWindow.get());
}

// A worker that has ended but not yet been joined still counts as running.
bool Controller::refuseWhileRunning(const std::string& title) {
    const bool running = (gProcessWindow && gProcessWindow->up()) || gWorkerThread.joinable();
    if (!running)
        return false;
    alert(title, tr(kBusyMessage));
    return true;
}

} // namespace pellaq
