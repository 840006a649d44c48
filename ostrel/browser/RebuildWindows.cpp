#include "ostrel/browser/RebuildWindows.h"

namespace ostrel {

batchextractwindow::batchextractwindow() {
    setTitle("Batch Extract");
    setSize(400, 200);
    setVisibleAtStart(false);
    // Every later use shows the same window with whatever it holds.
    setHidesOnClose(true);
}

maprebuildwindow::maprebuildwindow() {
    setTitle("Map Rebuild");
    setSize(400, 300);
    setVisibleAtStart(false);
    setHidesOnClose(true);
}

class batchextractwindow& batchextractwindow() {
    return platform::ui::implicitInstance<class batchextractwindow>();
}

class maprebuildwindow& maprebuildwindow() {
    return platform::ui::implicitInstance<class maprebuildwindow>();
}

} // namespace ostrel
