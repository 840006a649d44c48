/*
 * Starts the program. Main first makes a per-user data folder the default folder, then startUp
 * registers the file types the dialogs filter by and builds the one menu bar and the converter
 * window. After that, the application's run loop takes over.
 */
#include "brenvo/app/App.h"

#include "brenvo/app/Window1.h"
#include "platform/core/FileTypes.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogFolder.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtPaths.h"
#include "brenvo/model/Globals.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <filesystem>

#include <memory>

namespace brenvo {

using platform::ui::EditMenuItem;
using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::QuitMenuItem;

// File holds Quit. Edit holds Undo, an unnamed "-" item, then Cut, Copy, Paste, and Clear, which
// passes 0 where the others pass a letter.
MenuBar1::MenuBar1() {
    auto& file = append(std::make_unique<Menu>("FileMenu", "&File"));
    file.append(std::make_unique<QuitMenuItem>("FileQuit", "Quit", 'Q'));
    auto& edit = append(std::make_unique<Menu>("EditMenu", "&Edit"));
    edit.append(std::make_unique<EditMenuItem>("EditUndo", "Undo", 'Z', EditMenuItem::Undo));
    edit.append(std::make_unique<MenuItem>("", "-"));
    edit.append(std::make_unique<EditMenuItem>("EditCut", "Cut", 'X', EditMenuItem::Cut));
    edit.append(std::make_unique<EditMenuItem>("EditCopy", "Copy", 'C', EditMenuItem::Copy));
    edit.append(std::make_unique<EditMenuItem>("EditPaste", "Paste", 'V', EditMenuItem::Paste));
    edit.append(std::make_unique<EditMenuItem>("EditClear", "Clear", 0, EditMenuItem::Clear));
}

// Built on the first call and never reset, so the address that Window1::Layout hands to setMenuBar
// stays valid for the program's life.
class MenuBar1& MenuBar1() {
    static std::unique_ptr<class MenuBar1> bar;
    if (!bar)
        bar = std::make_unique<class MenuBar1>();
    return *bar;
}

// The names given here, such as "map", "mod2", "verts" and "inds", are the ones the windows pass
// to chooseOpenFile and chooseSaveFile.
void registerFileTypes() {
    using platform::FileType;
    using platform::FileTypes;
    FileTypes::add(FileType{"text", "R*ch", "TEXT", {}});
    FileTypes::add(FileType{"OBJ", "", "", {"obj"}});
    FileTypes::add(FileType{"verts", "TnWk", "VeRt", {"vertices"}});
    FileTypes::add(FileType{"inds", "TnWk", "InDs", {"indices"}});
    FileTypes::add(FileType{"mod2", "", "", {"meta"}});
    FileTypes::add(FileType{"3ds", "", "", {"3ds"}});
    FileTypes::add(FileType{"ms3d", "", "", {"ms3d"}});
    FileTypes::add(FileType{"map", "", "", {"map"}});
    FileTypes::add(FileType{"xml", "PwZk", "mXmL", {"xml"}});
}

App& startUp() {
    registerFileTypes();
    // Boxes carry the program's name as its window does, not the executable's.
    platform::ui::setDialogTitle("Brenvo");
    platform::ui::DialogFolder::program().forget();
    static App app;
    // The bar is built before Window1, whose Layout attaches it.
    MenuBar1();
    class Window1& main = Window1();
    main.refresh();
    return app;
}

platform::FolderItem userDataFolder() {
    // The name must be set first, because Qt builds AppLocalDataLocation from the application
    // name.
    QCoreApplication::setApplicationName("Brenvo");
    const std::string path = platform::ui::pathOf(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).string();
    // An empty path means Qt names no such folder, and the caller then gets an empty FolderItem.
    if (path.empty())
        return platform::FolderItem();
    // A folder that cannot be made is still named, so the file that needs it says where it failed.
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return platform::FolderItem(std::filesystem::path(path));
}

int Main() {
    // The per-user data folder, not the program's: an installed program's folder is not writable.
    setDefaultFolder(userDataFolder());
    startUp();
    return platform::ui::Application::current()->run();
}

} // namespace brenvo
