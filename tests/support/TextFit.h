// Whether a window laid out in pixels shows its controls' texts whole: each
// text measured in its control's font against the room the control's style
// leaves it, as the window draws it with each page of its page panels
// turned up in turn.
#pragma once

#include "platform/ui/Window.h"

#include <QFont>

#include <string>
#include <vector>

namespace fixtures {

// One line per text that its control cuts or that runs into another
// control: the control's name, the text and what is wrong. Empty when every
// text shows whole.
std::vector<std::string> cutTexts(const platform::ui::Window& window);
// The lines, one under the other, for a test's message.
std::string listed(const std::vector<std::string>& lines);

// The application's font at this size in points, as a desktop sets it after
// the program has started, for as long as this lives.
class DesktopFontSize {
public:
    explicit DesktopFontSize(int points);
    ~DesktopFontSize();
    DesktopFontSize(const DesktopFontSize&) = delete;
    DesktopFontSize& operator=(const DesktopFontSize&) = delete;

private:
    QFont before_;
};

} // namespace fixtures
