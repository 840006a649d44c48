// The converter window by keyboard alone: every page and its controls, the
// menu bar, and the menu keys from the Append Models window.
#include "WindowFixture.h"

#include "tests/support/KeyPresses.h"

#include <QTabBar>
#include <QWidget>

#include <set>

using namespace window_test;

namespace {

// What a round of Tab presses reaches from where the focus is.
std::set<QWidget*> reachedByTab(int presses) {
    std::set<QWidget*> reached;
    for (int i = 0; i < presses; ++i) {
        uitest::pressKeys("Tab");
        reached.insert(uitest::focused());
    }
    return reached;
}

std::vector<std::string> missing(const std::set<QWidget*>& reached,
                                 const std::vector<platform::ui::Control*>& controls) {
    std::vector<std::string> out;
    for (platform::ui::Control* c : controls)
        if (!reached.count(c->widget()))
            out.push_back(c->name());
    return out;
}

} // namespace

TEST_F(BrenvoWindow, EveryPageAndItsControlsAreReachedByKeyboardAlone) {
    ASSERT_TRUE(uitest::bringToFront(*w));
    auto* tabs = w->widget()->findChild<QTabBar*>("TabPanel1.tabs");
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < 40 && uitest::focused() != tabs; ++i)
        uitest::pressKeys("Tab");
    ASSERT_EQ(uitest::focused(), tabs) << "Tab never reached the tabs";

    EXPECT_EQ(uitest::pressKeys("Right"), "");
    EXPECT_EQ(w->TabPanel1->value(), 1);
    const std::set<QWidget*> shaders = reachedByTab(30);
    EXPECT_EQ(missing(shaders, {w->ShaderList, w->ShaderClass, w->ShaderAdd, w->ShaderDelete, w->shaderField}),
              std::vector<std::string>{});
    EXPECT_FALSE(shaders.count(w->GeometriesList->widget())) << "a hidden page's control";
    EXPECT_EQ(w->TabPanel1->value(), 1) << "Tab turns no page";

    // From a control of the page: on to "Misc", where the focus goes too.
    w->ShaderClass->widget()->setFocus();
    EXPECT_EQ(uitest::pressKeys("Ctrl+Tab"), "");
    EXPECT_EQ(w->TabPanel1->value(), 2);
    EXPECT_EQ(uitest::focused(), w->offsetField->widget());
    const std::set<QWidget*> misc = reachedByTab(30);
    EXPECT_EQ(missing(misc, {w->offsetField, w->fileNameField, w->modellist, w->PushButton4}),
              std::vector<std::string>{});

    // And back round, each way.
    EXPECT_EQ(uitest::pressKeys("Ctrl+PgDown"), "");
    EXPECT_EQ(w->TabPanel1->value(), 0);
    EXPECT_EQ(uitest::pressKeys("Ctrl+Shift+Tab, Ctrl+PgUp"), "");
    EXPECT_EQ(w->TabPanel1->value(), 1);

    // "Append Models" pressed from the keyboard, then the menu keys from the
    // window it opens, which shows no menu bar.
    w->TabPanel1->setValue(2);
    w->PushButton4->widget()->setFocus();
    EXPECT_EQ(uitest::pressKeys("Space"), "");
    auto* append = platform::ui::existingInstance<class brenvo::AppendModelsWindow>();
    ASSERT_NE(append, nullptr);
    ASSERT_TRUE(append->isVisible());
    EXPECT_TRUE(uitest::endsTheEventLoop([&] {
        uitest::bringToFront(*append);
        uitest::pressKeys("Ctrl+Q");
    })) << "Ctrl+Q from the Append Models window";
    if (auto* still = platform::ui::existingInstance<class brenvo::AppendModelsWindow>())
        still->close();
}

TEST_F(BrenvoWindow, F10OpensTheFileMenu) {
    ASSERT_TRUE(uitest::bringToFront(*w));
    EXPECT_EQ(uitest::menuOpenedBy("F10"), "FileMenu");
}
