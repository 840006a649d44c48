/*
 * Tests the progress sheet's views, texts, bar state and time-left estimate. They drive a fake
 * clock and the patch globals that are shared under gPatchMutex. The fixture gives each test a
 * fresh clock and an attached sheet. A run follows this order: attachSheet resets everything, and
 * a first updateProgressIndicator(0, total) starts the clock. Later updates derive the estimate
 * from elapsed time and progress, while processWarning and warningContinuePatch pause and resume
 * that estimate.
 */
#include "pellaq/GUIWrapper.h"
#include "pellaq/ProgressSheet.h"
#include "pellaq/Localization.h"
#include "tests/pellaq/RunDriver.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

using namespace ppftest;
using pellaq::ProgressSheet;

namespace {

class Sheet : public ::testing::Test {
protected:
    // The clock is reset before attaching, so start times and elapsed seconds count from a known
    // point.
    void SetUp() override {
        freshFakeClock();
        sheet.attachSheet("/Volumes/discs/Halo Disc.iso");
    }
    ProgressSheet sheet;
};

TEST_F(Sheet, AttachShowsTheImageAndResetsTheRun) {
    {
        // Non-default values are stored under the lock, so the test can see attachSheet reset both
        // to their defaults.
        std::lock_guard lock(pellaq::gPatchMutex);
        pellaq::gStopRequested = 1;
        pellaq::gContinueAnswer = 0;
    }
    // Moving the bar first makes the reset of value and indeterminate state visible.
    sheet.updateProgressIndicator(5, 10);
    sheet.attachSheet("/other/Second.bin");
    EXPECT_TRUE(sheet.attached());
    EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Process);
    EXPECT_EQ(sheet.processImageName(), "Second.bin");
    EXPECT_EQ(sheet.warningImageName(), "Second.bin");
    EXPECT_EQ(sheet.processTimeLeft(), "calculating...");
    EXPECT_EQ(sheet.processIndicator().value, 0);
    EXPECT_TRUE(sheet.processIndicator().indeterminate);
    EXPECT_TRUE(sheet.processIndicator().animating);
    // The start time stays 0 until the first progress update sets it from the clock.
    EXPECT_EQ(sheet.startTime(), 0);
    std::lock_guard lock(pellaq::gPatchMutex);
    EXPECT_EQ(pellaq::gStopRequested, 0);
    EXPECT_EQ(pellaq::gContinueAnswer, 1);
}

// The window's runtime takes the user's locale for the C library, where a
// decimal comma is common; the estimate keeps its point, and a translated
// text takes the number as it stands.
TEST_F(Sheet, TimeLeftKeepsItsPointInACommaLocale) {
    fixtures::TempDir locales("pellaq-locale");
    // Builds the German locale into a temporary directory, so no installed locale is needed. The
    // test is skipped if localedef fails.
    const std::string make = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "no locale tools";
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    // Whether the comma locale really took hold is only recorded here. The cases still run either
    // way, and the skip comes after cleanup.
    const bool set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool comma = std::string(probe) == "1,5";
    struct Case {
        double elapsed;
        pellaq::Translations table;
        const char* text;
    } cases[] = {
        {59.9, {}, "59.9 seconds"},
        {90, {}, "1.5 minutes"},
        {59.9, {{"%.1f seconds", "%.1f Sekunden"}}, "59.9 Sekunden"},
        {90, {{"%.1f minutes", "noch %.1f Minuten (%s%n)"}}, "noch 1.5 Minuten (%s%n)"},
    };
    // Each case reattaches to clear the start time, reports 0 to start the clock, then reports
    // half done after `elapsed` seconds. The last case's extra %s%n must come out as literal text.
    for (const Case& c : cases) {
        pellaq::setTranslations(c.table);
        sheet.attachSheet("a.iso");
        sheet.updateProgressIndicator(0, 100);
        advanceClock(c.elapsed);
        sheet.updateProgressIndicator(50, 100);
        EXPECT_EQ(sheet.processTimeLeft(), c.text) << c.elapsed;
    }
    // Translations, locale and LOCPATH are restored before any skip, so later tests in the process
    // run under the C locale.
    pellaq::setTranslations({});
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    if (!set || !comma)
        GTEST_SKIP() << "the comma locale did not load";
}

// The remaining time is elapsed / done × (total − done). For example, 10 s for 1 of 4 gives 30 s,
// and 600 s for 1 of 2 gives 10.0 minutes. Below 60 s the text is in seconds; 60 s and above is in
// minutes with one decimal. No progress, or no elapsed time, keeps "calculating...".
TEST_F(Sheet, TimeLeftTexts) {
    struct Case {
        double elapsed;
        int64_t done, total;
        const char* text;
    } cases[] = {
        {59.9, 50, 100, "59.9 seconds"},
        {90, 50, 100, "1.5 minutes"},
        {60, 50, 100, "1.0 minutes"},
        {10, 1, 4, "30.0 seconds"},
        {10, 0, 100, "calculating..."},
        {0, 50, 100, "calculating..."},
        {600, 1, 2, "10.0 minutes"},
    };
    for (const Case& c : cases) {
        sheet.attachSheet("a.iso");
        sheet.updateProgressIndicator(0, c.total);
        EXPECT_EQ(sheet.processTimeLeft(), "calculating...");
        EXPECT_EQ(sheet.startTime(), fakeClock());
        advanceClock(c.elapsed);
        sheet.updateProgressIndicator(c.done, c.total);
        EXPECT_EQ(sheet.processTimeLeft(), c.text) << c.elapsed << " " << c.done;
        // The bar's value is a percentage of total.
        EXPECT_DOUBLE_EQ(sheet.processIndicator().value, double(c.done) / double(c.total) * 100);
        EXPECT_FALSE(sheet.processIndicator().indeterminate);
        EXPECT_FALSE(sheet.processIndicator().animating);
    }
}

TEST_F(Sheet, TotalZeroKeepsTheBarIndeterminate) {
    sheet.updateProgressIndicator(3, 10);
    EXPECT_FALSE(sheet.processIndicator().indeterminate);
    // A total of 0 returns the bar to indeterminate and animating, and drops the estimate.
    sheet.updateProgressIndicator(0, 0);
    EXPECT_TRUE(sheet.processIndicator().indeterminate);
    EXPECT_TRUE(sheet.processIndicator().animating);
    EXPECT_EQ(sheet.processTimeLeft(), "calculating...");
}

TEST_F(Sheet, WarningPauseIsLeftOutOfTheEstimate) {
    sheet.updateProgressIndicator(0, 100); // starts the clock
    advanceClock(10);
    sheet.updateProgressIndicator(10, 100);
    EXPECT_EQ(sheet.processTimeLeft(), "1.5 minutes"); // 10 s per 10 bytes, 90 to go
    sheet.processWarning(0);
    // The warning view shows the estimate as it stood when the warning came.
    EXPECT_EQ(sheet.warningTimeLeft(), "1.5 minutes");
    advanceClock(30);
    sheet.warningContinuePatch();
    advanceClock(10);
    sheet.updateProgressIndicator(20, 100);
    // 20 s counted for 20 bytes; with the pause it would be 50 s.
    EXPECT_EQ(sheet.processTimeLeft(), "1.3 minutes");
}

TEST_F(Sheet, WarningTextsAndViews) {
    const char* texts[] = {
        "The partially patched image will probably not work once recorded! Do you really want "
        "to abort the current process?",
        "The size of the image file does not match the size of the image file the patch was "
        "created with, continue?",
        "The image will probably not work once recorded, because the validation of the patch "
        "with the image failed. Continue?",
    };
    // Warning codes 0 to 2 pick the texts in order. Each Continue returns to the process view,
    // answers 1 and clears the pending flag.
    for (uint8_t n = 0; n < 3; ++n) {
        sheet.processWarning(n);
        EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Warning);
        EXPECT_EQ(sheet.warningText(), texts[n]);
        EXPECT_TRUE(sheet.warningIndicatorAnimating());
        // While a warning shows, its own indicator animates and the process bar's animation is
        // paused.
        EXPECT_FALSE(sheet.processIndicator().animating); // indeterminate bar paused
        sheet.warningContinuePatch();
        EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Process);
        EXPECT_FALSE(sheet.warningIndicatorAnimating());
        EXPECT_TRUE(sheet.processIndicator().animating);
        std::lock_guard lock(pellaq::gPatchMutex);
        EXPECT_EQ(pellaq::gContinueAnswer, 1);
        EXPECT_EQ(pellaq::gWarningPending, 0);
    }
}

// Continue or Stop reaching the sheet when no warning is on show (a late
// click) answers nothing and joins nothing.
TEST_F(Sheet, WarningButtonsWithoutAWarningDoNothing) {
    EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Process);
    {
        std::lock_guard lock(pellaq::gPatchMutex);
        // 7 is a value that neither button writes, so any answer would show up.
        pellaq::gContinueAnswer = 7;
    }
    sheet.warningStopPatch();
    sheet.warningContinuePatch();
    EXPECT_TRUE(sheet.attached());
    EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Process);
    std::lock_guard lock(pellaq::gPatchMutex);
    EXPECT_EQ(pellaq::gContinueAnswer, 7);
    // The default answer is put back, since the globals outlive this test.
    pellaq::gContinueAnswer = 1;
}

TEST_F(Sheet, EndViews) {
    // Each of the three endings is reached from an attached sheet. The thread failure needs
    // dettachSheet, while the error and finished views detach through their own buttons.
    sheet.threadFailed();
    EXPECT_EQ(sheet.contentView(), ProgressSheet::View::ThreadFailed);
    sheet.dettachSheet();
    EXPECT_FALSE(sheet.attached());

    sheet.attachSheet("b.iso");
    sheet.processFailed("Error while writing the image file!");
    EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Error);
    EXPECT_EQ(sheet.errorText(), "Error while writing the image file!");
    sheet.processErrorClose();
    EXPECT_FALSE(sheet.attached());

    sheet.attachSheet("c.iso");
    sheet.processFinished();
    EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Finished);
    sheet.processSuccessfull();
    EXPECT_FALSE(sheet.attached());
}

} // namespace
