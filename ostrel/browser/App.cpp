/*
 * Sets up the browser before its event loop: it registers file types, wires the two File-menu
 * commands to a single static App, makes the main window the map reader's receiver, and hands
 * command-line files to that window as a drop. The App and the menu bar are each built once and
 * live for the rest of the program. startUp must run before Main starts the loop, because the menu
 * actions it installs call the App it creates.
 */
#include "ostrel/browser/App.h"

#include "platform/ui/DialogFolder.h"
#include "ostrel/browser/batchextractwindow.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "ostrel/browser/Window1.h"
#include "ostrel/mapfile/Map.h"
#include "platform/core/FileTypes.h"
#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"
#include "platform/xml/XmlReader.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace ostrel {

using platform::ui::EditMenuItem;
using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::QuitMenuItem;

bool App::FileBatchExtract_Action() {
    batchextractwindow().show();
    return false;
}

bool App::FileMapRebuild_Action() {
    maprebuildwindow().show();
    return false;
}

MenuBar1::MenuBar1() {
    auto& file = append(std::make_unique<Menu>("FileMenu", "&File"));
    file.append(std::make_unique<MenuItem>("FileBatchExtract", "Batch Extract\u2026", 'B'));
    file.append(std::make_unique<MenuItem>("FileMapRebuild", "Map Rebuild\u2026", 'M'));
    file.append(std::make_unique<QuitMenuItem>("FileQuit", "Quit", 'Q'));
    auto& edit = append(std::make_unique<Menu>("EditMenu", "&Edit"));
    edit.append(std::make_unique<EditMenuItem>("EditUndo", "Undo", 'Z', EditMenuItem::Undo));
    edit.append(std::make_unique<MenuItem>("", "-"));
    edit.append(std::make_unique<EditMenuItem>("EditCut", "Cut", 'X', EditMenuItem::Cut));
    edit.append(std::make_unique<EditMenuItem>("EditCopy", "Copy", 'C', EditMenuItem::Copy));
    edit.append(std::make_unique<EditMenuItem>("EditPaste", "Paste", 'V', EditMenuItem::Paste));
    edit.append(std::make_unique<EditMenuItem>("EditClear", "Clear", 0, EditMenuItem::Clear));
}

// The function's name hides the class of the same name here, which is why the type is written as
// class MenuBar1. The bar is built on the first call, and the same bar is returned on every later
// call.
class MenuBar1& MenuBar1() {
    static std::unique_ptr<class MenuBar1> bar;
    if (!bar)
        bar = std::make_unique<class MenuBar1>();
    return *bar;
}

void registerFileTypes() {
    using platform::FileType;
    using platform::FileTypes;
    FileTypes::add(FileType{"text", "R*ch", "TEXT", {}});
    FileTypes::add(FileType{"map", "", "", {"map"}});
    FileTypes::add(FileType{"special/folder", "MACS", "fold", {}});
    FileTypes::add(FileType{"special/any", "????", "????", {}});
    FileTypes::add(FileType{"meta", "TnWk", "MeTa", {"meta"}});
    FileTypes::add(FileType{"xml", "TnWk", "XmL!", {"xml"}});
    FileTypes::add(FileType{"dds", "", "", {"dds"}});
    FileTypes::add(FileType{"image/x-tiff", "ogle", "TIFF", {"tif", "tiff"}});
    FileTypes::add(FileType{"special/any", "????", "????", {}});
}

App& startUp(const std::vector<std::string>& files) {
    // Only the rebuild reads through the reader; it refuses to run unbound.
    if (!platform::bindXmlReader())
        std::fprintf(stderr, "ostrel: the XML reader could not be bound; Map Rebuild will not run\n");
    registerFileTypes();
    // Boxes carry the program's name as its main window does, not the executable's.
    platform::ui::setDialogTitle("Ostrel");
    platform::ui::DialogFolder::program().forget();
    // It is static, so the capture-less lambdas below can reach it, and the reference that startUp
    // returns stays valid afterwards.
    static App app;
    class MenuBar1& bar = MenuBar1();
    bar.item("FileBatchExtract")->Action = [] { return app.FileBatchExtract_Action(); };
    bar.item("FileMapRebuild")->Action = [] { return app.FileMapRebuild_Action(); };

    class Window1& main = Window1();
    Map::setInfoReceiver(&main);
    main.refresh();

    // A map named on the command line arrives as a drop on the window would.
    std::vector<std::filesystem::path> paths(files.begin(), files.end());
    // The first is the one a drop loads; what was said of it here is not said again in a box.
    if (!paths.empty()) {
        // This stays true unless the first path drew a message. Only then are the paths dropped,
        // and then all of them, including later ones that drew a message.
        bool firstLoads = true;
        for (const auto& p : paths) {
            std::error_code ec;
            const auto status = std::filesystem::status(p, ec);
            const char* path = p.c_str();
            bool said = true;
            // The tests run in this order, so each path draws at most one message. A status that
            // could not be read counts as missing, because exists() is false for it.
            if (!std::filesystem::exists(status))
                std::fprintf(stderr, "ostrel: no such file: %s\n", path);
            else if (std::filesystem::is_directory(status))
                std::fprintf(stderr, "ostrel: %s is a folder\n", path);
            else if (main.acceptableFiles({p}).empty())
                std::fprintf(stderr, "ostrel: %s is not a map file (its name does not end in .map)\n", path);
            else if (!std::filesystem::is_regular_file(status))
                std::fprintf(stderr, "ostrel: %s is not a regular file\n", path);
            else
                said = false;
            // The test compares addresses, so the first element is found even if a later path has
            // the same text. For x.txt then a.map, x.txt draws a message and nothing is dropped.
            // For a.map then gone.map, both are dropped.
            if (said && &p == &paths.front())
                firstLoads = false;
        }
        if (firstLoads)
            main.dropFiles(paths);
    }
    return app;
}

int Main(const std::vector<std::string>& files) {
    startUp(files);
    return platform::ui::Application::current()->run();
}

} // namespace ostrel
