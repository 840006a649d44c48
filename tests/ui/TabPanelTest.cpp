#include "platform/ui/TabPanel.h"
#include "platform/ui/Window.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {
struct Form : Window {
    Form() { setSize(300, 260); }
};
} // namespace

TEST(TabPanelTest, ATabClickTurnsUpItsPageAndTheTabsFollowThePanel) {
    Form w;
    auto* panel = w.add<TabPanel>("tabs", Rect{20, 40, 260, 200}, AnchorLeft | AnchorRight | AnchorTop,
                                  std::vector<std::string>{"One", "Two", "Three"});
    auto* a = w.add<PushButton>("a", Rect{30, 60, 60, 20}, AnchorNone, "a");
    auto* b = w.add<StaticText>("b", Rect{30, 60, 60, 20}, AnchorNone, "b");
    a->placeOnPage(*panel, 0);
    b->placeOnPage(*panel, 2);
    int changes = 0;
    panel->Change = [&] { ++changes; };
    w.show();
    EXPECT_EQ(panel->pageCount(), 3);
    EXPECT_EQ(panel->caption(1), "Two");
    EXPECT_EQ(panel->value(), 0);
    EXPECT_TRUE(a->widget()->isVisible());
    EXPECT_FALSE(b->widget()->isVisible());

    panel->clickTab(2);
    EXPECT_EQ(panel->value(), 2);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(a->widget()->isVisible());
    EXPECT_TRUE(b->widget()->isVisible());
    panel->setValue(0);
    EXPECT_EQ(panel->value(), 0);
    EXPECT_TRUE(a->widget()->isVisible());
    panel->setValue(5); // no such page
    EXPECT_EQ(panel->value(), 0);

    // The tabs straddle the panel's top edge, centred, and move with it.
    Rect tabs = panel->tabsRect();
    EXPECT_LT(tabs.top, 40);
    EXPECT_GT(tabs.top + tabs.height, 40);
    EXPECT_NEAR(tabs.left + tabs.width / 2, 20 + 260 / 2, 1);
    w.setSize(400, 260);
    tabs = panel->tabsRect();
    EXPECT_EQ(panel->rect().width, 360);
    EXPECT_NEAR(tabs.left + tabs.width / 2, 20 + 360 / 2, 1);
}
