// The texture injection window: it receives the bitmap tag and the image
// record to replace from the main window's "Inject". What it does with them
// comes later; for now it only shows itself for that image.
#pragma once

#include "ostrel/mapfile/Tag.h"
#include "ostrel/textures/BitmRecords.h"
#include "platform/ui/Window.h"

#include <memory>

namespace ostrel {

class injectWindow : public platform::ui::Window {
public:
    injectWindow();

    std::shared_ptr<Tag> myTag;
    std::shared_ptr<bitmsecondstruct> mysecond;

    // Prepares the window for mysecond; nothing while it is empty.
    void refreshitall();

protected:
    void Open() override { refreshitall(); }
};

class injectWindow& injectWindow();

} // namespace ostrel
