/*
 * Tests of the control layer. Each test builds a Form window and adds named controls at fixed
 * rectangles. It hooks the controls' event callbacks with lambdas that count or record each call.
 * It then drives the controls through their own helper methods, or through keys and clicks sent to
 * the shown window, and checks both the counts and the controls' state.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"
#include "tests/support/KeyPresses.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {
struct Form : Window {
    Form() { setSize(300, 200); }
};
} // namespace

TEST(EditFieldTest, KeysReachKeyDownBeforeTheFieldAndTheLimitHolds) {
    Form w;
    auto* f = w.add<EditField>("f", Rect{10, 10, 100, 22}, AnchorNone);
    f->setMaximumLength(8);
    std::vector<std::string> keys;
    int changes = 0;
    f->KeyDown = [&](const std::string& k) {
        keys.push_back(k);
        return k == "z"; // consumed: never reaches the field
    };
    f->TextChange = [&] { ++changes; };

    // 'z' is consumed, leaving "1234567890". The limit keeps "12345678", so there are 8 changes,
    // and the digits 9 and 0 are refused without a change.
    f->type("12z34567890");
    EXPECT_EQ(f->text(), "12345678");
    EXPECT_EQ(changes, 8);
    f->pressReturn();
    f->pressEnter();
    ASSERT_GE(keys.size(), 2u);
    // Return reaches KeyDown as "\r" and Enter as "\x03"; neither changes the text.
    EXPECT_EQ(keys[keys.size() - 2], "\r");
    EXPECT_EQ(keys.back(), "\x03");
    EXPECT_EQ(f->text(), "12345678");

    f->setText("ab");
    EXPECT_EQ(changes, 9) << "a change by the program is a change too";
    f->setTextColor(QColor(255, 0, 0));
    EXPECT_EQ(f->textColor(), QColor(255, 0, 0));
}

TEST(ControlsTest, ButtonsCheckBoxesAndPopupsRaiseTheirEvents) {
    Form w;
    auto* b = w.add<PushButton>("b", Rect{10, 10, 60, 20}, AnchorNone, "Go");
    auto* c = w.add<CheckBox>("c", Rect{10, 40, 80, 20}, AnchorNone, "Check");
    auto* p = w.add<PopupMenu>("p", Rect{10, 70, 80, 20}, AnchorNone);
    int pushes = 0, changes = 0;
    b->Action = [&] { ++pushes; };
    p->Change = [&] { ++changes; };
    b->push();
    EXPECT_EQ(pushes, 1);
    b->setEnabled(false);
    b->push();
    EXPECT_EQ(pushes, 1) << "a disabled button does nothing";
    EXPECT_EQ(b->caption(), "Go");

    EXPECT_FALSE(c->value());
    c->click();
    EXPECT_TRUE(c->value());

    p->AddRow("one");
    p->AddRow("two");
    EXPECT_EQ(p->ListCount(), 2);
    // A popup with rows selects row 0; once every row is deleted, the index is -1.
    EXPECT_EQ(p->ListIndex(), 0);
    p->setListIndex(1);
    EXPECT_EQ(p->List(p->ListIndex()), "two");
    p->DeleteAllRows();
    EXPECT_EQ(p->ListCount(), 0);
    EXPECT_EQ(p->ListIndex(), -1);
    // GE leaves room for Change calls beyond the two index changes made above.
    EXPECT_GE(changes, 2);
}

// A click goes where the window system sends it; a label lying over a
// button takes none of them.
TEST(ControlsTest, ALabelOverAButtonLetsItsClicksThrough) {
    Form w;
    w.setSize(403, 474);
    auto* b = w.add<PushButton>("b", Rect{280, 110, 69, 20}, AnchorNone, "save");
    auto* l = w.add<StaticText>("l", Rect{259, 40, 126, 84}, AnchorNone, "A label of several lines over the button.");
    auto* c = w.add<Canvas>("c", Rect{10, 10, 50, 50}, AnchorNone);
    int pushes = 0;
    std::vector<std::pair<int, int>> downs;
    b->Action = [&] { ++pushes; };
    c->MouseDown = [&](int x, int y) {
        downs.push_back({x, y});
        return true;
    };
    w.show();
    // The button is at x 280–349 and y 110–130, and the label is at x 259–385 and y 40–124; clicks
    // inside the button push it even where the label covers it.
    clickWindowAt(w, 314, 115); // inside both rectangles
    EXPECT_EQ(pushes, 1);
    clickWindowAt(w, 290, 127); // below the label
    EXPECT_EQ(pushes, 2);
    clickWindowAt(w, 300, 60); // the label alone: nothing
    clickWindowAt(w, 270, 115); // beside the button, on the label
    EXPECT_EQ(pushes, 2);
    // The canvas starts at (10, 10), so the window point (30, 25) reaches MouseDown as (20, 15).
    clickWindowAt(w, 30, 25); // at the canvas's own (20, 15)
    EXPECT_EQ(downs, (std::vector<std::pair<int, int>>{{20, 15}}));
    EXPECT_EQ(l->text(), "A label of several lines over the button.");
}

TEST(ControlsTest, PagePanelShowsOnlyTheControlsOfItsPage) {
    Form w;
    // The last argument makes 3 pages; the controls below are put on pages 1 and 2.
    auto* panel = w.add<PagePanel>("panel", Rect{0, 0, 300, 200}, AnchorNone, 3);
    auto* one = w.add<PushButton>("one", Rect{10, 10, 60, 20}, AnchorNone, "1");
    auto* two = w.add<StaticText>("two", Rect{10, 40, 60, 20}, AnchorNone, "2");
    one->placeOnPage(*panel, 1);
    two->placeOnPage(*panel, 2);
    w.show();
    panel->setValue(2);
    EXPECT_FALSE(one->widget()->isVisible());
    EXPECT_TRUE(two->widget()->isVisible());
    panel->setValue(1);
    EXPECT_TRUE(one->widget()->isVisible());
    EXPECT_FALSE(two->widget()->isVisible());
    // Setting a page that does not exist leaves the current page as it was, here page 1.
    panel->setValue(7); // no such page
    EXPECT_EQ(panel->value(), 1);
    one->setVisible(false);
    EXPECT_FALSE(one->widget()->isVisible());
}

TEST(ControlsTest, CanvasReportsMouseDownAndKeepsItsBackdrop) {
    Form w;
    auto* canvas = w.add<Canvas>("cv", Rect{10, 10, 128, 128}, AnchorNone);
    std::pair<int, int> at{-1, -1};
    canvas->MouseDown = [&](int x, int y) {
        at = {x, y};
        return true;
    };
    w.show();
    // click takes the canvas's own coordinates and passes them to MouseDown unchanged.
    canvas->click(5, 7);
    EXPECT_EQ(at, (std::pair<int, int>{5, 7}));
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    canvas->setBackdrop(img);
    EXPECT_TRUE(canvas->hasBackdrop());
    canvas->clearBackdrop();
    EXPECT_FALSE(canvas->hasBackdrop());

    auto* bar = w.add<ProgressBar>("pb", Rect{10, 150, 200, 16}, AnchorNone);
    bar->setMaximum(40);
    bar->setValue(10);
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_EQ(bar->value(), 10);
    auto* group = w.add<GroupBox>("g", Rect{0, 0, 10, 10}, AnchorNone, "Tag Specific");
    EXPECT_EQ(group->caption(), "Tag Specific");
}

// A canvas that stands for a button (a preview that opens a window) is
// reached with Tab and pressed with Space or Return; as a window's cancel
// control, Escape on the window clicks it.
TEST(ControlsTest, ACanvasClickedByKeysTakesTheFocusAndSpaceOrReturn) {
    Form w;
    auto* before = w.add<PushButton>("before", Rect{10, 150, 60, 20}, AnchorNone, "before");
    auto* canvas = w.add<Canvas>("cv", Rect{10, 10, 128, 128}, AnchorNone);
    auto* plain = w.add<Canvas>("plain", Rect{150, 10, 40, 40}, AnchorNone);
    int clicks = 0, plainClicks = 0;
    canvas->MouseDown = [&](int, int) {
        ++clicks;
        return false;
    };
    plain->MouseDown = [&](int, int) {
        ++plainClicks;
        return false;
    };
    canvas->setClickedByKeys(true);
    w.show();
    ASSERT_TRUE(uitest::bringToFront(w));
    before->widget()->setFocus();
    EXPECT_EQ(uitest::pressKeys("Tab"), "");
    EXPECT_EQ(uitest::focused(), canvas->widget());
    EXPECT_EQ(uitest::pressKeys("Space, Return, Enter, Ctrl+Return"), "");
    // Space, Return and Enter each count as a click, but Ctrl+Return does not.
    EXPECT_EQ(clicks, 3) << "Space, Return and Enter; not with a modifier";
    EXPECT_EQ(uitest::pressKeys("Tab"), "");
    EXPECT_NE(uitest::focused(), plain->widget()) << "a plain canvas takes no focus";

    // Once plain is the cancel control, Esc clicks it even while focus is on another button; the
    // keyboard canvas gets no click.
    w.setCancelButton(plain);
    before->widget()->setFocus();
    EXPECT_EQ(uitest::pressKeys("Esc"), "");
    EXPECT_EQ(plainClicks, 1);
    EXPECT_EQ(clicks, 3);
}
