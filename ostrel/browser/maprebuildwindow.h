// The map rebuild window, one for the life of the program; the File menu
// shows it.
#pragma once

#include "platform/ui/Window.h"

namespace ostrel {

class maprebuildwindow : public platform::ui::Window {
public:
    maprebuildwindow();
};

// Named like its class; write `class maprebuildwindow` where the type is meant.
class maprebuildwindow& maprebuildwindow();

} // namespace ostrel
