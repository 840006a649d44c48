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
    fixtures::atLargeTextSizes([&](QSize screen) {
        platform::ui::Window* const windows[] = {w, &brenvo::AppendModelsWindow()};
        for (platform::ui::Window* window : windows) {
            fixtures::showOnScreen(*window, screen);
            EXPECT_EQ(fixtures::offScreen(*window), "") << window->title();
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(*window)), "") << window->title();
        }
    });
}
