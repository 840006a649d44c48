// Each program's windows carry an icon of their own, compiled in at every
// size drawn, so that a program started from the build tree shows it too.
#include "platform/ui/Application.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ui::Application;

std::vector<std::string> programs() {
    std::vector<std::string> names;
    for (const QString& name : QStringLiteral(SUITE_ICON_PROGRAMS).split(','))
        names.push_back(name.toStdString());
    return names;
}

QImage shownAt(const QIcon& icon, int size) { return icon.pixmap(QSize(size, size)).toImage(); }

TEST(WindowIcon, EachProgramsWindowsShowItsOwnIconAtEverySize) {
    const QSet<QSize> sizes = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    std::vector<QImage> smallest;
    for (const std::string& name : programs()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Application::current()->setWindowIcon(name));
        const QIcon icon = QApplication::windowIcon();
        const QList<QSize> drawn = icon.availableSizes();
        EXPECT_EQ(QSet<QSize>(drawn.begin(), drawn.end()), sizes);
        const QWidget window;
        EXPECT_EQ(shownAt(window.windowIcon(), 16), shownAt(icon, 16));
        const QImage small = shownAt(icon, 16);
        ASSERT_EQ(small.size(), QSize(16, 16));
        // Drawn, not blank: the corner is clear and the middle is not.
        EXPECT_EQ(qAlpha(small.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(small.pixel(8, 8)), 255);
        for (const QImage& other : smallest)
            EXPECT_NE(small, other) << "two programs show one icon";
        smallest.push_back(small);
    }
}

TEST(WindowIcon, AProgramWithoutOneKeepsTheIconItHas) {
    const std::string first = programs().front();
    ASSERT_TRUE(Application::current()->setWindowIcon(first));
    const QImage before = shownAt(QApplication::windowIcon(), 32);
    EXPECT_FALSE(Application::current()->setWindowIcon("no-such-program"));
    EXPECT_FALSE(Application::current()->setWindowIcon(""));
    EXPECT_EQ(shownAt(QApplication::windowIcon(), 32), before);
}

} // namespace
