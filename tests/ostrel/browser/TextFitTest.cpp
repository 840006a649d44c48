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

#include <vector>

using namespace browser_test;

namespace {

struct Shown {
    const char* name;
    platform::ui::Window& window;
};

// Every window of the program's, the main one first.
std::vector<Shown> everyWindow(platform::ui::Window& main) {
    return {
        {"Window1", main},
        {"injectWindow", ostrel::injectWindow()},
        {"batchextractwindow", ostrel::batchextractwindow()},
        {"maprebuildwindow", ostrel::maprebuildwindow()},
        {"previewWindow", ostrel::previewWindow()},
        {"swapSheet", ostrel::swapSheet()},
    };
}

// All but the main window closed again.
void closeOthers(const std::vector<Shown>& windows, const platform::ui::Window& main) {
    for (const Shown& s : windows)
        if (&s.window != &main)
            s.window.close();
}

} // namespace

TEST_F(OstrelWindow, EveryTextShowsWholeAtTheDesktopsFontSizes) {
    load(writeMap(smallMap(), "small.map"));
    const std::vector<Shown> windows = everyWindow(*w);
    for (int points : {9, 10, 11, 12}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        fixtures::DesktopFontSize desktop(points);
        for (const Shown& s : windows)
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(s.window)), "") << s.name;
    }
    closeOthers(windows, *w);
}

TEST_F(OstrelWindow, EveryWindowOpensOnTheScreenAtLargeTextSizes) {
    load(writeMap(smallMap(), "small.map"));
    // A texture larger than either screen: its preview opens at the screen's size.
    auto& preview = ostrel::previewWindow();
    preview.myPicture = platform::ui::Picture::make(2048, 1024);
    preview.myName = "large";
    const std::vector<Shown> windows = everyWindow(*w);
    const auto opensWhole = [&](QSize screen) {
        preview.fitToPicture();
        for (const Shown& s : windows) {
            fixtures::showOnScreen(s.window, screen);
            ASSERT_TRUE(s.window.isVisible()) << s.name;
            EXPECT_EQ(fixtures::offScreen(s.window), "") << s.name;
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(s.window)), "") << s.name;
        }
        preview.activate();
        EXPECT_EQ(fixtures::offScreen(preview), "") << "fitted to its picture once open";
    };
    ASSERT_NO_FATAL_FAILURE(fixtures::atLargeTextSizes(opensWhole));
    closeOthers(windows, *w);
}
