// Pellaq's application delegate and the controller of its one main window:
// the image and the patch are chosen in open panels shown as sheets, or a
// patch is opened on the program (command line, a drop); the patch is
// checked at once and its version, undo data and FILE_ID.DIZ text or
// description are shown; "Apply" and "Undo" open both files, check what can
// be done, put up the progress sheet and start the worker. Every refusal is
// a critical alert sheet on the main window. Main thread only.
#pragma once

#include "pellaq/ProgressSheetWindow.h"
#include "pellaq/Views.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pellaq {

class Controller;

class MainWindow : public platform::ui::Window {
public:
    explicit MainWindow(Controller& controller);

    platform::ui::StaticText* gImageName;
    platform::ui::StaticText* gPatchName;
    platform::ui::StaticText* gPatchVersion;
    platform::ui::StaticText* gPatchCanUndo;
    TextView* gFileID;
    platform::ui::PushButton* selectImageButton;
    platform::ui::PushButton* selectPatchButton;
    platform::ui::PushButton* applyButton;
    platform::ui::PushButton* undoButton;

protected:
    void Close() override;
    void DropObject(const std::vector<platform::FolderItem>& files) override;

private:
    Controller& controller_;
};

class Controller {
public:
    Controller();
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    void applicationDidFinishLaunching();
    // A file opened on the program; always taken as a patch. False when refused.
    bool applicationOpenFile(const std::filesystem::path& path);
    void openFileDialog(const std::string& title);
    void closeFileDialog(const std::optional<std::filesystem::path>& chosen, const std::string& context);
    // False when the patch was refused.
    bool preflightPatch(const std::filesystem::path& path);
    void selectImage();
    void selectPatch();
    bool areFilesAvailable(const std::string& action);
    void initPatchThread();
    void applyPatch();
    void undoPatch();
    void showProcessSheet();
    // Quitting or closing the main window: a run in progress is stopped and
    // its files closed (every write the worker made reaches the image) first.
    void quit();

    MainWindow& mainWindow() { return *gMainWindow; }
    // Made on the first run.
    ProgressSheetWindow* progressSheet() { return gProcessWindow.get(); }
    const std::optional<std::filesystem::path>& imagePath() const { return gImageString; }
    const std::optional<std::filesystem::path>& patchPath() const { return gPatchString; }
    // Whether a sheet (an open panel, an alert, the progress sheet) is up on the main window.
    bool sheetUp() const { return sheets_ > 0; }

    // Runs when quit() has stopped everything; the program ends its event loop here.
    std::function<void()> onQuit;

private:
    struct SheetUp; // counts a sheet while it is up
    void alert(const std::string& message, const std::string& informative);
    // Refuses, with `title`, anything that would touch the files while a run is up.
    bool refuseWhileRunning(const std::string& title);
    void startRun(uint8_t mode);

    std::unique_ptr<MainWindow> gMainWindow;
    // The main window's fields.
    TextView* gFileID;
    platform::ui::StaticText* gImageName;
    platform::ui::StaticText* gPatchName;
    platform::ui::StaticText* gPatchVersion;
    platform::ui::StaticText* gPatchCanUndo;
    std::optional<std::filesystem::path> gImageString;
    std::optional<std::filesystem::path> gPatchString;
    std::unique_ptr<ProgressSheetWindow> gProcessWindow;
    bool gPatchThreadInitialized = false;
    int sheets_ = 0;
    bool quitting_ = false;
};

} // namespace pellaq
