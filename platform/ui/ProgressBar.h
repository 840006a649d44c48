// The progress bar, a control of its own file; Controls.h includes it, so
// either header gives it.
#pragma once

#include "platform/ui/Controls.h"

#include <functional>
#include <string>

namespace platform::ui {

class ProgressBar : public Control {
public:
    ProgressBar(Window& w, std::string name, Rect r, unsigned anchors);
    int maximum() const;
    void setMaximum(int m);
    int value() const;
    void setValue(int v);
    // Whether the bar writes its percentage on itself (it does unless told).
    bool textShown() const;
    void setTextShown(bool shown);
    // (x, y) in the bar; true when handled, so the click goes no further.
    std::function<bool(int x, int y)> MouseDown;
    // Driver: a click at (x, y).
    void click(int x, int y);
    void detach() override;
};

} // namespace platform::ui
