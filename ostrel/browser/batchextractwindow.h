// The batch extraction window, one for the life of the program; the File
// menu shows it.
#pragma once

#include "platform/ui/Window.h"

namespace ostrel {

class batchextractwindow : public platform::ui::Window {
public:
    batchextractwindow();
};

// Named like its class; write `class batchextractwindow` where the type is meant.
class batchextractwindow& batchextractwindow();

} // namespace ostrel
