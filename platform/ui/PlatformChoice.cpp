#include "platform/ui/PlatformChoice.h"

#include <cstdlib>

namespace platform::ui {

std::string preferredPlatform(const DisplayEnvironment& env) {
    if (!env.qtPlatform.empty() || env.x11Display.empty())
        return {};
    // Qt itself starts on Wayland where either names a Wayland session.
    if (env.waylandDisplay.empty() && env.sessionType != "wayland")
        return {};
    // Wayland still, where the X display does not answer.
    return "xcb;wayland";
}

namespace {
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
} // namespace

void choosePlatform() {
    const std::string chosen = preferredPlatform(
        {variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"), variable("DISPLAY"), variable("XDG_SESSION_TYPE")});
    if (!chosen.empty())
        ::setenv("QT_QPA_PLATFORM", chosen.c_str(), 1);
}

} // namespace platform::ui
