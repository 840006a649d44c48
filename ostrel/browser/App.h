// Ostrel's start-up: the registered file types, the application object
// with its two File-menu handlers, and the menu bar.
#pragma once

#include "platform/ui/Menu.h"

#include <string>
#include <vector>

namespace ostrel {

class App {
public:
    // Each shows its window and leaves the command to no one else (false).
    bool FileBatchExtract_Action();
    bool FileMapRebuild_Action();
};

class MenuBar1 : public platform::ui::MenuBar {
public:
    MenuBar1();
};

// The one menu bar, made on first use. (Named like its class; write
// `class MenuBar1` where the type is meant.)
class MenuBar1& MenuBar1();

// The nine file types, in the order the program registers them.
void registerFileTypes();

// Everything start-up does before the event loop runs: file types, the
// application object and its menu bar, the main window as the map reader's
// receiver, and the files named on the command line dropped on it.
App& startUp(const std::vector<std::string>& files);

// Start-up, then the event loop until "Quit"; returns the exit code.
int Main(const std::vector<std::string>& files);

} // namespace ostrel
