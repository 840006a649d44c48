// Which of Qt's window-system plugins a program starts on, chosen before the
// Qt application is made.
#pragma once

#include <string>

namespace platform::ui {

// The variables the choice looks at, each empty when unset.
struct DisplayEnvironment {
    std::string qtPlatform;     // QT_QPA_PLATFORM
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string x11Display;     // DISPLAY
    std::string sessionType;    // XDG_SESSION_TYPE
};

// The plugin to start on, or empty to leave the choice to Qt. A Wayland
// desktop that also offers X11 (XWayland) gets X11: there a program places
// its windows, so sheets come up on their windows and a drawer at its
// window's edge, where Wayland leaves every window's place to the
// compositor; Wayland is still tried where the X display does not answer.
// A platform the user names is kept.
std::string preferredPlatform(const DisplayEnvironment& env);

// Sets QT_QPA_PLATFORM for this process by preferredPlatform.
void choosePlatform();

} // namespace platform::ui
