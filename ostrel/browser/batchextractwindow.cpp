#include "ostrel/browser/batchextractwindow.h"

namespace ostrel {

batchextractwindow::batchextractwindow() {
    setTitle("Batch Extract");
    setSize(400, 200);
    setVisibleAtStart(false);
    // Every later use shows the same window with whatever it holds.
    setHidesOnClose(true);
}

class batchextractwindow& batchextractwindow() {
    return platform::ui::implicitInstance<class batchextractwindow>();
}

} // namespace ostrel
