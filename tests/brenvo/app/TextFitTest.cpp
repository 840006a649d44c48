// Brenvo's windows are laid out in pixels: at whatever size the desktop sets its
// font, every caption, label and heading shows whole, on every page, and
// every window opens on the screen.
#include "WindowFixture.h"

#include "tests/support/TestScreens.h"
#include "tests/support/TextFit.h"

using namespace window_test;

TEST_F(BrenvoWindow, EveryTextShowsWholeAtTheDesktopsFontSizes) {
    for (int points : {9, 10, 11, 12}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        fixtures::DesktopFontSize desktop(points);
        EXPECT_EQ(fixtures::listed(fixtures::cutTexts(*w)), "");
        EXPECT_EQ(fixtures::listed(fixtures::cutTexts(brenvo::AppendModelsWindow())), "");
    }
}

TEST_F(BrenvoWindow, EveryWindowOpensOnTheScreenAtLargeTextSizes) {
    struct Desktop {
        int points;
        QSize screen;
    } desktops[] = {{14, {1366, 768}}, {12, {1024, 768}}};
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(std::to_string(d.points) + " pt on " + std::to_string(d.screen.width()) + "x" +
                     std::to_string(d.screen.height()));
        fixtures::DesktopFontSize desktop(d.points);
        platform::ui::Window* const windows[] = {w, &brenvo::AppendModelsWindow()};
        for (platform::ui::Window* window : windows) {
            fixtures::showOnScreen(*window, d.screen);
            EXPECT_EQ(fixtures::offScreen(*window), "") << window->title();
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(*window)), "") << window->title();
        }
    }
}
