// Ostrel's windows are laid out in pixels: at whatever size the desktop sets
// its font, every caption, label and heading shows whole, on every page, and
// every window opens on the screen.
#include "WindowFixture.h"

#include "ostrel/browser/batchextractwindow.h"
#include "ostrel/browser/injectWindow.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "ostrel/browser/previewWindow.h"
#include "ostrel/browser/swapSheet.h"
#include "tests/support/TestScreens.h"
#include "tests/support/TextFit.h"

using namespace browser_test;

TEST_F(OstrelWindow, EveryTextShowsWholeAtTheDesktopsFontSizes) {
    load(writeMap(smallMap(), "small.map"));
    struct Shown {
        const char* name;
        platform::ui::Window& window;
    } windows[] = {
        {"Window1", *w},
        {"injectWindow", ostrel::injectWindow()},
        {"batchextractwindow", ostrel::batchextractwindow()},
        {"maprebuildwindow", ostrel::maprebuildwindow()},
        {"previewWindow", ostrel::previewWindow()},
        {"swapSheet", ostrel::swapSheet()},
    };
    for (int points : {9, 10, 11, 12}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        fixtures::DesktopFontSize desktop(points);
        for (const Shown& s : windows)
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(s.window)), "") << s.name;
    }
    for (const Shown& s : windows)
        if (&s.window != w)
            s.window.close();
}

TEST_F(OstrelWindow, EveryWindowOpensOnTheScreenAtLargeTextSizes) {
    load(writeMap(smallMap(), "small.map"));
    // A texture larger than either screen: its preview opens at the screen's size.
    auto& preview = ostrel::previewWindow();
    preview.myPicture = platform::ui::Picture::make(2048, 1024);
    preview.myName = "large";
    struct Shown {
        const char* name;
        platform::ui::Window& window;
    } windows[] = {
        {"Window1", *w},
        {"injectWindow", ostrel::injectWindow()},
        {"batchextractwindow", ostrel::batchextractwindow()},
        {"maprebuildwindow", ostrel::maprebuildwindow()},
        {"previewWindow", preview},
        {"swapSheet", ostrel::swapSheet()},
    };
    struct Desktop {
        int points;
        QSize screen;
    } desktops[] = {{14, {1366, 768}}, {12, {1024, 768}}};
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(std::to_string(d.points) + " pt on " + std::to_string(d.screen.width()) + "x" +
                     std::to_string(d.screen.height()));
        fixtures::DesktopFontSize desktop(d.points);
        preview.fitToPicture();
        for (const Shown& s : windows) {
            fixtures::showOnScreen(s.window, d.screen);
            ASSERT_TRUE(s.window.isVisible()) << s.name;
            EXPECT_EQ(fixtures::offScreen(s.window), "") << s.name;
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(s.window)), "") << s.name;
        }
        preview.activate();
        EXPECT_EQ(fixtures::offScreen(preview), "") << "fitted to its picture once open";
    }
    for (const Shown& s : windows)
        if (&s.window != w)
            s.window.close();
}
