/*
 * Gives offscreen test programs two fixed screens by writing a Qt screen configuration file and
 * pointing QT_QPA_PLATFORM at it before the application starts. The other functions find one of
 * those screens by size, move a window onto it, report how far a window's frame leaves the
 * screen's available area, and repeat a check at two large desktop font sizes.
 */
#include "tests/support/TestScreens.h"

#include "platform/ui/Window.h"
#include "tests/support/TextFit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace fixtures {

namespace {
// The second screen's x equals the first one's width, so the two sit side by side at the same
// height.
const char* const kScreens = R"({"screens": [
  {"name": "Wide", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
  {"name": "Square", "x": 1366, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
]})";
} // namespace

// Acts only when the platform is unset or exactly "offscreen"; the process id in the file name
// keeps parallel test programs apart. A failed write clears file_, so the environment stays
// untouched and the destructor removes nothing.
TestScreens::TestScreens() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::strcmp(platform, "offscreen") != 0)
        return;
    file_ = QDir::temp().filePath(QStringLiteral("suite-screens-%1.json").arg(getpid())).toStdString();
    QFile out(QString::fromStdString(file_));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(kScreens) < 0) {
        file_.clear();
        return;
    }
    out.close();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file_).c_str(), 1);
}

TestScreens::~TestScreens() {
    if (!file_.empty())
        QFile::remove(QString::fromStdString(file_));
}

QScreen* screenSized(QSize size) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().size() == size)
            return s;
    return nullptr;
}

// Does nothing when no screen has this size; the window is hidden and events are run before it is
// moved, so it is shown afresh at the new place.
void showOnScreen(platform::ui::Window& window, QSize screen) {
    const QScreen* s = screenSized(screen);
    if (!s)
        return;
    window.hide();
    QCoreApplication::processEvents();
    window.setPosition(s->geometry().x(), s->geometry().y());
    window.show();
    QCoreApplication::processEvents();
}

// Compares the frame, decorations included, with the available area: a frame too wide reads like
// "1400x800 at 0,0 off 1366x768 at 0,0".
std::string offScreen(const platform::ui::Window& window) {
    const QWidget* w = window.widget();
    if (!w || !w->screen())
        return "no window";
    const QRect room = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    if (room.contains(frame))
        return "";
    const auto size = [](QRect r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
               std::to_string(r.y());
    };
    return size(frame) + " off " + size(room);
}

// Each round's DesktopFontSize restores the font as the round ends, and the first fatal failure
// skips the remaining desktops.
void atLargeTextSizes(const std::function<void(QSize screen)>& each) {
    struct Desktop {
        int points;
        QSize screen;
    } desktops[] = {{14, {1366, 768}}, {12, {1024, 768}}};
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(std::to_string(d.points) + " pt on " + std::to_string(d.screen.width()) + "x" +
                     std::to_string(d.screen.height()));
        DesktopFontSize desktop(d.points);
        each(d.screen);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace fixtures
