#include "ostrel/browser/previewWindow.h"

namespace ostrel {

using namespace platform::ui;

previewWindow::previewWindow() {
    setTitle("Preview");
    setSize(512, 512);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // Shown by its caller once it has a picture.
    setVisibleAtStart(false);
    Canvas1 = add<Canvas>("Canvas1", Rect{0, 0, 512, 512}, AnchorNone);
    Canvas1->MouseDown = [this](int x, int y) { return Canvas1_MouseDown(x, y); };
    // Escape closes the window as a click on it does.
    setCancelButton(Canvas1);
}

class previewWindow& previewWindow() { return implicitInstance<class previewWindow>(); }

void previewWindow::Activate() { fitToPicture(); }

void previewWindow::fitToPicture() {
    if (myPicture.isNull()) {
        close();
        return;
    }
    Canvas1->setBackdrop(myPicture);
    Canvas1->setSize(myPicture.width(), myPicture.height());
    setSize(myPicture.width(), myPicture.height());
    setTitle(myName);
}

bool previewWindow::Canvas1_MouseDown(int32_t, int32_t) {
    close();
    return false;
}

} // namespace ostrel
