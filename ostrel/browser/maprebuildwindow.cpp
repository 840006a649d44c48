#include "ostrel/browser/maprebuildwindow.h"

namespace ostrel {

maprebuildwindow::maprebuildwindow() {
    setTitle("Map Rebuild");
    setSize(400, 300);
    setVisibleAtStart(false);
    // Every later use shows the same window with whatever it holds.
    setHidesOnClose(true);
}

class maprebuildwindow& maprebuildwindow() {
    return platform::ui::implicitInstance<class maprebuildwindow>();
}

} // namespace ostrel
