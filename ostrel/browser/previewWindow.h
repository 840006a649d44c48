// The full-size picture of the last texture preview, in a window of its
// own; a click anywhere in it closes it. One instance, reached through the
// function of the same name (write `class previewWindow` for the type).
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <string>

namespace ostrel {

class previewWindow : public platform::ui::Window {
public:
    previewWindow();

    platform::ui::Picture myPicture;
    std::string myName;

    platform::ui::Canvas* Canvas1 = nullptr;

    bool Canvas1_MouseDown(int32_t x, int32_t y);
    // Fits the window to its picture, or closes it when there is none. Done
    // as it is shown, too: without a window manager nothing activates it.
    void fitToPicture();

protected:
    void Activate() override;
};

class previewWindow& previewWindow();

} // namespace ostrel
