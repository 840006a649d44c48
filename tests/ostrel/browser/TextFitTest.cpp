// Ostrel's windows are laid out in pixels: at whatever size the desktop sets
// its font, every caption, label and heading shows whole, on every page.
#include "WindowFixture.h"

#include "ostrel/browser/batchextractwindow.h"
#include "ostrel/browser/injectWindow.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "ostrel/browser/previewWindow.h"
#include "ostrel/browser/swapSheet.h"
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
