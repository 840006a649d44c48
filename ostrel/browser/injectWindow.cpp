#include "ostrel/browser/injectWindow.h"

#include "ostrel/mapfile/HexToDecimal.h"

namespace ostrel {

injectWindow::injectWindow() {
    setTitle("Inject");
    setSize(516, 300);
    setVisibleAtStart(false);
}

class injectWindow& injectWindow() { return platform::ui::implicitInstance<class injectWindow>(); }

void injectWindow::refreshitall() {
    if (!mysecond)
        return;
    if (myTag)
        setTitle(HexToDecimal::lastField(myTag->name, "\\"));
}

} // namespace ostrel
