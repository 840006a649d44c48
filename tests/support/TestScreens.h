// Screens of the sizes users have, side by side on the offscreen platform:
// 1366x768, the primary, and 1024x768. A test puts a window on one and
// shows it there.
#pragma once

#include <QSize>

#include <functional>
#include <string>

class QScreen;

namespace platform::ui {
class Window;
}

namespace fixtures {

// Made in a test program's main before its application: on the offscreen
// platform it gives the application these screens, for as long as it lives.
class TestScreens {
public:
    TestScreens();
    ~TestScreens();
    TestScreens(const TestScreens&) = delete;
    TestScreens& operator=(const TestScreens&) = delete;

private:
    std::string file_;
};

// The screen of this size, or null.
QScreen* screenSized(QSize size);
// Hides the window, puts it at the top left of the screen of this size and
// shows it there, as the program shows it.
void showOnScreen(platform::ui::Window& window, QSize screen);
// What of the window, frame and all, lies off its screen's available area
// ("" when none does).
std::string offScreen(const platform::ui::Window& window);

// Runs `each` with the screen of each desktop whose text a user sets large:
// 14 pt on 1366x768 and 12 pt on 1024x768, the application's font at that
// size, under a trace that names it. A fatal failure ends the round.
void atLargeTextSizes(const std::function<void(QSize screen)>& each);

} // namespace fixtures
