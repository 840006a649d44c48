// The window system a program starts on, as the desktop's variables stand:
// X11 first, then Wayland, where a Wayland desktop offers both.
#include "platform/ui/PlatformChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using platform::ui::DisplayEnvironment;
using platform::ui::preferredPlatform;

namespace {

// The fields run: user-named platform, Wayland display, X display, session type. "xcb;wayland" is
// chosen only when the user named nothing, an X display exists and Wayland shows through its
// display or the session type. Every other case is left to Qt.
TEST(PlatformChoiceTest, AWaylandDesktopOfferingX11StartsOnX11) {
    const struct {
        const char* what;
        DisplayEnvironment env;
        const char* chosen; // empty: Qt's own choice
    } cases[] = {
        {"a Wayland desktop with XWayland", {"", "wayland-0", ":0", "wayland"}, "xcb;wayland"},
        {"both displays, no session type", {"", "wayland-0", ":0", ""}, "xcb;wayland"},
        {"a Wayland session whose display is the default one", {"", "", ":0", "wayland"}, "xcb;wayland"},
        {"an X11 desktop", {"", "", ":0", "x11"}, ""},
        {"a display alone (Xvfb)", {"", "", ":99", ""}, ""},
        {"Wayland without XWayland: only Wayland is there", {"", "wayland-0", "", "wayland"}, ""},
        {"no display at all", {"", "", "", ""}, ""},
        {"Wayland named by the user", {"wayland", "wayland-0", ":0", "wayland"}, ""},
        {"X11 named by the user", {"xcb", "wayland-0", ":0", "wayland"}, ""},
        {"offscreen, as the tests run", {"offscreen", "wayland-0", ":0", ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(preferredPlatform(c.env), c.chosen);
    }
}

// An unset variable gives nullopt, so it stays distinct from one set to an empty string.
std::optional<std::string> variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// A variable that was absent before is unset again rather than set empty.
void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// The choice reaches Qt through the process's own environment, which the
// Qt application reads as it is made.
TEST(PlatformChoiceTest, IsSetForTheProcessBeforeQtStarts) {
    // All four variables the choice reads are saved so the test can put them back.
    const char* const names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE"};
    std::optional<std::string> kept[4];
    for (int i = 0; i < 4; ++i)
        kept[i] = variable(names[i]);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("XDG_SESSION_TYPE");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ::setenv("DISPLAY", ":0", 1);
    // Both displays and no session type: the process variable should become "xcb;wayland".
    platform::ui::choosePlatform();
    const std::optional<std::string> both = variable("QT_QPA_PLATFORM");
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    // A value the user has already set is left as it stands.
    platform::ui::choosePlatform();
    const std::optional<std::string> named = variable("QT_QPA_PLATFORM");
    // The environment is put back before the checks, so later tests see it as it was whatever
    // happens here.
    for (int i = 0; i < 4; ++i)
        restore(names[i], kept[i]);
    EXPECT_EQ(both, std::optional<std::string>("xcb;wayland"));
    EXPECT_EQ(named, std::optional<std::string>("wayland"));
}

} // namespace
