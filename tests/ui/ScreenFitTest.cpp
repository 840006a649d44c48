// A window grown with the desktop's text size never opens larger than its
// screen: where the grown layout does not fit, it is grown less, by the
// largest factor that fits, and a layout larger than the screen as it
// stands opens at the screen's size, its controls placed as a resize would.
#include "platform/ui/Controls.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/Window.h"
#include "tests/support/TestScreens.h"
#include "tests/support/TextFit.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace platform::ui;

namespace {

std::string named(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

struct Form : Window {
    PushButton* right = nullptr;
    PushButton* bottom = nullptr;
    explicit Form(QSize layout) {
        setSize(layout.width(), layout.height());
        setMinimumSize(layout.width() / 2, layout.height() / 2);
        right = add<PushButton>("right", Rect{layout.width() - 90, 10, 80, 20}, AnchorTop | AnchorRight, "Right");
        bottom = add<PushButton>("bottom", Rect{10, layout.height() - 30, 80, 20}, AnchorLeft | AnchorBottom, "Down");
    }
};

} // namespace

TEST(ScreenFitTest, AWindowOpensGrownOnlyAsFarAsItsScreenHolds) {
    const QSize wide(1366, 768), square(1024, 768);
    ASSERT_NE(fixtures::screenSized(wide), nullptr) << "the test screens are missing";
    ASSERT_NE(fixtures::screenSized(square), nullptr);
    struct Case {
        int points;
        QSize screen;
        QSize layout;
        QSize drawer; // beside the window, when not empty
        int textPixels; // the scale it opens at
        QSize drawn;    // its content; cut to the screen, its frame
        bool cut;
    } cases[] = {
        {14, wide, {300, 200}, {}, 14, {467, 311}, false},          // fits as grown
        {14, wide, {546, 511}, {}, 13, {789, 738}, false},          // too tall grown: one pixel of text less
        {12, square, {520, 480}, {360, 480}, 10, {578, 533}, false}, // with its drawer, side by side
        {12, square, {1100, 700}, {}, 9, {1024, 704}, true},        // too wide even as laid out
        {14, square, {1300, 900}, {}, 9, {1024, 768}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " pt on " + named(c.screen) + ", " + named(c.layout));
        fixtures::DesktopFontSize desktop(c.points);
        Form w(c.layout);
        std::unique_ptr<Window> drawer;
        if (!c.drawer.isEmpty()) {
            drawer = std::make_unique<Window>();
            drawer->setSize(c.drawer.width(), c.drawer.height());
            w.keepRoomBeside(*drawer);
        }
        fixtures::showOnScreen(w, c.screen);
        ASSERT_TRUE(w.isVisible());
        EXPECT_EQ(fixtures::offScreen(w), "");
        EXPECT_EQ(w.layoutScale().textPixels(), c.textPixels);
        EXPECT_EQ(c.cut ? w.widget()->frameGeometry().size() : w.widget()->size(), c.drawn);
        if (drawer) {
            EXPECT_EQ(drawer->layoutScale(), w.layoutScale()) << "a drawer is drawn as its window";
            EXPECT_LE(w.widget()->width() + drawer->widget()->width(), c.screen.width());
        }
        // Cut to the screen, the window places its controls as a resize to
        // that size would; grown, they keep their layout's places.
        const int dw = w.width() - c.layout.width(), dh = w.height() - c.layout.height();
        EXPECT_EQ(w.right->rect(), (Rect{c.layout.width() - 90 + dw, 10, 80, 20}));
        EXPECT_EQ(w.bottom->rect(), (Rect{10, c.layout.height() - 30 + dh, 80, 20}));
        EXPECT_EQ(fixtures::listed(fixtures::cutTexts(w)), "");
        // Made larger than the screen by the program once open, it is cut to it.
        w.setSize(c.layout.width() * 2, c.layout.height() * 2);
        QCoreApplication::processEvents();
        EXPECT_EQ(fixtures::offScreen(w), "");
    }
}

// Where the window system cannot say what frames a window (a compositor's
// window manager on XWayland), room is kept for a title bar, a panel and the
// frame's edges; a plain X display, or any other platform, keeps none.
TEST(ScreenFitTest, RoomIsKeptForAFrameNobodyTells) {
    struct Case {
        const char* platform;
        bool underWayland;
        QMargins kept;
    } cases[] = {
        {"xcb", true, {20, 80, 20, 20}},
        {"xcb", false, {}},
        {"wayland", true, {}},
        {"offscreen", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.underWayland ? " under Wayland" : ""));
        EXPECT_EQ(untoldFrame(QString::fromLatin1(c.platform), c.underWayland, 20), c.kept);
    }
}
