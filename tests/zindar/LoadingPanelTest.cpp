/*
 * Tests LoadingPanel: setProgress keeps a bar value of progress times 1000, truncated, and redraws
 * through the attached view only on moves of 7 or more steps. Negative progress makes the bar
 * indeterminate. show and hide start and stop a spinner and report to the view. Each test counts
 * the bar events a RecordingView records.
 */
#include <gtest/gtest.h>

#include "ZindarFixtures.h"

using zindar::LoadingPanel;

namespace {

struct ProgressCase {
    const char* what;
    double start;   // bar value reached first (through a setProgress from 0)
    // Second progress fraction; times 1000 and truncated, it gives the step compared against
    // start.
    double p;
    bool redrawn;
    double value;   // bar value afterwards
};

TEST(LoadingPanel, ProgressMovesInStepsOfSevenOrMore) {
    const ProgressCase cases[] = {
        {"3 steps forward are held back", 500, 0.503, false, 500},
        {"7 steps forward move the bar", 500, 0.507, true, 507},
        {"6.9 steps truncate to 6", 500, 0.5069, false, 500},
        {"7 steps back move the bar", 500, 0.493, true, 493},
        {"back to 0 after a finished sweep", 1000, 0.0, true, 0},
        {"a full jump", 0, 1.0, true, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadingPanel panel;
        ztest::RecordingView view;
        panel.setProgress(c.start / 1000);
        ASSERT_DOUBLE_EQ(panel.barValue(), c.start);
        // The view is attached only after the starting value is reached, so bars() counts just the
        // second call.
        panel.setView(&view);
        panel.setProgress(c.p);
        EXPECT_EQ(view.bars(), c.redrawn ? 1u : 0u);
        EXPECT_NEAR(panel.barValue(), c.value, 1e-9);
        EXPECT_FALSE(panel.indeterminate());
    }
}

TEST(LoadingPanel, NegativeProgressMakesTheBarIndeterminateAndRedrawsIt) {
    LoadingPanel panel;
    ztest::RecordingView view;
    panel.setView(&view);
    panel.setProgress(0.5);
    // Going indeterminate redraws however far the value is, hence the second bar event.
    panel.setProgress(-1);
    EXPECT_TRUE(panel.indeterminate());
    ASSERT_EQ(view.bars(), 2u);
    EXPECT_TRUE(view.events.back().indeterminate);
    // Back to determinate without a move of 7: nothing is redrawn.
    panel.setProgress(0.502);
    EXPECT_FALSE(panel.indeterminate());
    EXPECT_EQ(view.bars(), 2u);
}

TEST(LoadingPanel, AWordByWordSweepCostsAtMost143Redraws) {
    LoadingPanel panel;
    ztest::RecordingView view;
    panel.setView(&view);
    const int words = 1 << 20;
    for (int i = 0; i <= words; ++i)
        panel.setProgress(double(i) / words);
    // At 7 steps a redraw, 1000 steps allow about 1000/7, some 142 redraws. After 142 moves the
    // bar sits at 994, and the last 6 steps are held back, so barValue stays above 993.
    EXPECT_LE(view.bars(), 143u);
    EXPECT_GE(view.bars(), 140u);
    EXPECT_GT(panel.barValue(), 993);
}

TEST(LoadingPanel, ShowAndHideRunTheSpinnerAndTellTheView) {
    LoadingPanel panel;
    ztest::RecordingView view;
    panel.setView(&view);
    panel.setTitle("Loading");
    panel.setAction("Loading the map into RAM.");
    panel.show();
    EXPECT_TRUE(panel.visible());
    EXPECT_TRUE(panel.spinning());
    panel.hide();
    EXPECT_FALSE(panel.visible());
    EXPECT_FALSE(panel.spinning());
    ASSERT_EQ(view.events.size(), 4u);
    EXPECT_EQ(view.events[0].kind, "title");
    EXPECT_EQ(view.events[1].text, "Loading the map into RAM.");
    EXPECT_EQ(view.events[2].kind, "shown");
    EXPECT_EQ(view.events[3].kind, "hidden");
}

} // namespace
