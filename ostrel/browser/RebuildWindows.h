// The windows of batch extraction and of the map rebuild, one each for the
// life of the program; the File menu shows them.
#pragma once

#include "platform/ui/Window.h"

namespace ostrel {

class batchextractwindow : public platform::ui::Window {
public:
    batchextractwindow();
};

class maprebuildwindow : public platform::ui::Window {
public:
    maprebuildwindow();
};

// Named like their classes; write `class batchextractwindow` where the type is meant.
class batchextractwindow& batchextractwindow();
class maprebuildwindow& maprebuildwindow();

} // namespace ostrel
