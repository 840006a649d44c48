#include "platform/ui/TabPanel.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Window.h"
#include "tests/support/KeyPresses.h"

#include <QTabBar>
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

// By keyboard alone: Tab reaches the tabs and Left and Right turn them; from
// the tabs or a page's control Ctrl+Tab and Ctrl+PgDn go on a page, round at
// the end, Ctrl+Shift+Tab and Ctrl+PgUp back. A page's control loses the
// focus with its page, to the new page's first; outside the panel the keys
// turn nothing.
TEST(TabPanelTest, TheKeysUsersExpectTurnThePages) {
    Form w;
    auto* first = w.add<PushButton>("first", Rect{10, 5, 60, 20}, AnchorNone, "first");
    auto* panel = w.add<TabPanel>("tabs", Rect{20, 40, 260, 180}, AnchorNone,
                                  std::vector<std::string>{"One", "Two", "Three"});
    auto* a = w.add<EditField>("a", Rect{30, 60, 60, 20}, AnchorNone);
    auto* b = w.add<ListBox>("b", Rect{30, 60, 100, 80}, AnchorNone, 1);
    auto* c = w.add<PushButton>("c", Rect{30, 60, 60, 20}, AnchorNone, "c");
    auto* after = w.add<PushButton>("after", Rect{10, 230, 60, 20}, AnchorNone, "after");
    a->placeOnPage(*panel, 0);
    b->placeOnPage(*panel, 1);
    c->placeOnPage(*panel, 2);
    for (int i = 0; i < 30; ++i)
        b->AddRow("row " + std::to_string(i));
    int changes = 0;
    panel->Change = [&] { ++changes; };
    auto* tabs = w.widget()->findChild<QTabBar*>("tabs.tabs");
    ASSERT_NE(tabs, nullptr);
    w.show();
    ASSERT_TRUE(uitest::bringToFront(w));
    first->widget()->setFocus();

    struct Step {
        const char* keys;
        int page;
        QWidget* focus;
    };
    const Step steps[] = {
        {"Tab", 0, tabs},
        {"Right", 1, tabs},
        {"Tab", 1, b->widget()},
        {"Ctrl+Tab", 2, c->widget()},
        {"Ctrl+Tab", 0, a->widget()},
        {"Ctrl+Shift+Tab", 2, c->widget()},
        {"Ctrl+PgUp", 1, b->widget()},
        {"Ctrl+PgDown", 2, c->widget()}, // from a list, which pages down by itself
        {"Shift+Tab", 2, tabs},
        {"Left", 1, tabs},
        {"Ctrl+PgDown", 2, tabs},
        {"Tab, Tab", 2, after->widget()},
        {"Ctrl+Tab, Ctrl+PgDown", 2, after->widget()},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.keys);
        EXPECT_EQ(uitest::pressKeys(s.keys), "");
        EXPECT_EQ(panel->value(), s.page);
        EXPECT_EQ(uitest::focused(), s.focus);
    }
    EXPECT_EQ(changes, 8);
}
