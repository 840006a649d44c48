// Brenvo's start-up: the nine registered file types, the application object
// and the menu bar shared by the application and the converter window.
#pragma once

#include "platform/core/FolderItem.h"
#include "platform/ui/Menu.h"

namespace brenvo {

class App {};

class MenuBar1 : public platform::ui::MenuBar {
public:
    MenuBar1();
};

// The one menu bar, made on first use. (Named like its class; write
// `class MenuBar1` where the type is meant.)
class MenuBar1& MenuBar1();

// The nine file types, in the order the program registers them.
void registerFileTypes();

// Everything start-up does before the event loop: file types, the
// application object with its menu bar, and the converter window, drawn.
App& startUp();

// The per-user data folder for the scratch file and "debug.txt", made
// when missing; none when the system names no such folder.
platform::FolderItem userDataFolder();

// Start-up, then the event loop until "Quit"; returns the exit code.
int Main();

} // namespace brenvo
