// The Batch Extract window, offscreen: dealing tags to threads of 200, the
// bar and its count, the one closing message, BSPs found through the
// scenario, and what happens when the run is disturbed.
#include "ostrel/browser/batchextractwindow.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Thread.h"
#include "tests/ostrel/browser/WindowFixture.h"
#include "tests/support/ByteNames.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

using namespace ostrel;
using namespace browser_test;
namespace fs = std::filesystem;

namespace {

const std::string kDone = "Batch Extraction Complete! Time Elapsed: ";

class BatchExtract : public OstrelWindow {
protected:
    void SetUp() override {
        OstrelWindow::SetUp();
        // Each test gets a fresh batch window, as after a close.
        if (auto* old = platform::ui::detail::findImplicit(std::type_index(typeid(class batchextractwindow))))
            old->close();
        settle();
        script.clear();
        b = &batchextractwindow();
        fs::create_directories(out);
    }
    void TearDown() override {
        // Nothing of one test runs on into the next.
        ASSERT_EQ(platform::ui::runningThreads(), 0);
    }

    void loadSpec(const fixtures::MapSpec& s, const std::string& name = "test.map") {
        spec = s;
        load(writeMap(spec, name, &built));
    }
    void extract(const fs::path& into) {
        b->EditField1->setText(into.string() + "/");
        b->PushButton2->push();
    }
    // Lets the event loop run until every thread has ended.
    void finish() {
        for (int i = 0; i < 100000 && platform::ui::runningThreads() > 0; ++i)
            settle();
        settle();
    }
    size_t completions() const {
        size_t n = 0;
        for (const auto& s : script.shown())
            n += s.rfind(kDone, 0) == 0;
        return n;
    }
    fs::path metaOf(size_t i) const {
        std::string p = spec.tags[i].name;
        for (auto& c : p)
            if (c == '\\')
                c = '/';
        return out / (p + "." + spec.tags[i].cls + ".meta");
    }
    fs::path xmlOf(size_t i) const {
        auto m = metaOf(i).string();
        return m.substr(0, m.size() - 5) + ".xml";
    }
    size_t filesUnder(const fs::path& p) const {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(p))
            n += e.is_regular_file();
        return n;
    }

    class batchextractwindow* b = nullptr;
    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    fs::path out = dir / "tree";
};

TEST_F(BatchExtract, TheFormAsLaidOut) {
    EXPECT_EQ(b->title(), "Batch Extract");
    EXPECT_EQ(b->width(), 373);
    EXPECT_EQ(b->height(), 129);
    EXPECT_EQ(b->EditField1->rect(), (platform::ui::Rect{66, 23, 205, 22}));
    EXPECT_EQ(b->StaticText1->text(), "Folder:");
    EXPECT_EQ(b->PushButton1->caption(), "Browse");
    EXPECT_EQ(b->PushButton2->caption(), "Extract");
    EXPECT_EQ(b->PushButton2->rect(), (platform::ui::Rect{283, 59, 69, 20}));
    EXPECT_EQ(b->ProgressBar1->rect(), (platform::ui::Rect{20, 64, 251, 12}));
    EXPECT_EQ(b->ProgressBar1->maximum(), 100);
    EXPECT_EQ(b->ProgressBar1->value(), 0);
    EXPECT_FALSE(b->ProgressBar1->textShown()); // the bar is the count alone
    // The File menu's item shows this same window.
    ASSERT_NE(w->FileBatchExtract(), nullptr);
    w->FileBatchExtract()->Action();
    EXPECT_EQ(&batchextractwindow(), b);
    EXPECT_TRUE(b->isVisible());
}

TEST_F(BatchExtract, BrowseTakesTheChosenFolderAndCancelKeepsTheText) {
    script.chooseFolder(out);
    b->PushButton1->push();
    EXPECT_EQ(b->EditField1->text(), out.string() + "/");
    script.cancel();
    b->PushButton1->push();
    EXPECT_EQ(b->EditField1->text(), out.string() + "/");
    script.chooseFolder(dir / "not there");
    b->PushButton1->push();
    EXPECT_EQ(b->EditField1->text(), out.string() + "/");
}

struct Count {
    size_t tags;
    int threads;
};

class BatchCounts : public BatchExtract, public ::testing::WithParamInterface<Count> {};

TEST_P(BatchCounts, ThreadsOf200TheBarAndOneMessage) {
    const Count c = GetParam();
    fixtures::MapSpec s;
    if (c.tags > 0)
        s = fixtures::sampleMap(c.tags, 64, 7);
    loadSpec(s);
    extract(out);
    // Every thread is made and started before the first one runs.
    EXPECT_EQ(platform::ui::runningThreads(), c.threads);
    EXPECT_EQ(b->ProgressBar1->maximum(), static_cast<int>(c.tags));
    EXPECT_EQ(b->ProgressBar1->value(), 0);
    finish();
    EXPECT_EQ(b->ProgressBar1->value(), static_cast<int>(c.tags));
    EXPECT_EQ(completions(), c.tags > 0 ? 1u : 0u);
    EXPECT_TRUE(script.unexpected().empty());
    if (c.tags > 0) {
        const std::string& m = script.shown().back();
        EXPECT_EQ(m.substr(m.size() - 9), " seconds.");
        EXPECT_EQ(m.find("could not"), std::string::npos);
    }
    // Every tag's pair holds what a single extraction writes; the BSP (tag 1)
    // is the region the scenario's last words name.
    for (size_t i = 0; i < c.tags; ++i) {
        if (spec.tags[i].cls == "sbsp") {
            std::string bsp(spec.bsp.begin(), spec.bsp.end());
            EXPECT_EQ(fixtures::readFile(metaOf(i)), bsp + std::string(4, '\0'));
            continue;
        }
        ASSERT_EQ(fixtures::readFile(metaOf(i)), fixtures::metaFile(built, i)) << i;
        ASSERT_EQ(fixtures::readFile(xmlOf(i)), fixtures::structureFile(spec, built, i, "Blood Gulch")) << i;
    }
    EXPECT_EQ(filesUnder(out), 2 * c.tags);
}

INSTANTIATE_TEST_SUITE_P(Tags, BatchCounts,
                         ::testing::Values(Count{450, 3}, Count{200, 1}, Count{201, 2}, Count{0, 0}),
                         [](const auto& info) { return "n" + std::to_string(info.param.tags); });

TEST_F(BatchExtract, EveryBspIsTheScenarioRegionAndASecondRunCountsAgain) {
    auto s = fixtures::sampleMap(30, 64, 3);
    for (int k = 0; k < 2; ++k)
        s.tags.push_back(tag("sbsp", "levels\\test\\other_bsp" + std::to_string(k)));
    loadSpec(s);
    extract(out);
    finish();
    const std::string bsp = std::string(spec.bsp.begin(), spec.bsp.end()) + std::string(4, '\0');
    EXPECT_EQ(fixtures::readFile(metaOf(1)), bsp);
    EXPECT_EQ(fixtures::readFile(metaOf(30)), bsp);
    EXPECT_EQ(fixtures::readFile(metaOf(31)), bsp);
    EXPECT_EQ(completions(), 1u);
    // Pressed again after the end: the bar starts from 0 and the message comes once more.
    extract(out);
    EXPECT_EQ(b->ProgressBar1->value(), 0);
    finish();
    EXPECT_EQ(b->ProgressBar1->value(), 32);
    EXPECT_EQ(completions(), 2u);
}

TEST_F(BatchExtract, BspsWithoutAScenarioAreCountedButSaidNotWritten) {
    fixtures::MapSpec s;
    s.scenarioPointsAtBsp = false;
    s.tags = {tag("sbsp", "levels\\a\\bsp"), tag("weap", "weapons\\rifle\\rifle"), tag("sbsp", "levels\\b\\bsp")};
    loadSpec(s);
    extract(out);
    finish();
    EXPECT_EQ(b->ProgressBar1->value(), 3);
    EXPECT_FALSE(fs::exists(metaOf(0)));
    EXPECT_FALSE(fs::exists(metaOf(2)));
    EXPECT_EQ(fixtures::readFile(metaOf(1)), fixtures::metaFile(built, 1));
    ASSERT_EQ(completions(), 1u);
    ASSERT_FALSE(script.requests().empty());
    const auto& r = script.requests().back();
    EXPECT_EQ(r.kind, platform::ui::ModalKind::Alert);
    EXPECT_EQ(r.text.rfind(kDone, 0), 0u);
    EXPECT_EQ(r.informativeText.rfind("2 of the 3 tags could not be written:", 0), 0u) << r.informativeText;
    EXPECT_NE(r.informativeText.find("levels\\a\\bsp (sbsp)"), std::string::npos);
}

TEST_F(BatchExtract, NamesThatLeaveTheFolderAreRefusedAndSaidNotWritten) {
    fixtures::MapSpec s;
    s.tags = {tag("weap", "..\\..\\escaped"), tag("weap", "weapons\\\\empty part"), tag("weap", "weapons/slash"),
              tag("weap", "weapons\\fine")};
    loadSpec(s);
    extract(out);
    finish();
    EXPECT_EQ(b->ProgressBar1->value(), 4);
    EXPECT_EQ(fixtures::readFile(metaOf(3)), fixtures::metaFile(built, 3));
    EXPECT_EQ(filesUnder(out), 2u);
    EXPECT_FALSE(fs::exists(dir / "escaped.weap.meta"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped.weap.meta"));
    ASSERT_EQ(completions(), 1u);
    EXPECT_EQ(script.requests().back().informativeText.rfind("3 of the 4 tags could not be written:", 0), 0u);
}

TEST_F(BatchExtract, TagsSharingClassAndNameAreWrittenOnceTheLastOne) {
    fixtures::MapSpec s;
    s.tags = {tag("weap", "weapons\\twin", 64), tag("bitm", "weapons\\twin", 64), tag("weap", "weapons\\twin", 96)};
    s.tags[2].meta.assign(96, 0x33);
    loadSpec(s);
    extract(out);
    finish();
    EXPECT_EQ(b->ProgressBar1->value(), 3);
    EXPECT_EQ(fixtures::readFile(metaOf(2)), fixtures::metaFile(built, 2));
    EXPECT_EQ(fixtures::readFile(xmlOf(2)), fixtures::structureFile(spec, built, 2, "Blood Gulch"));
    EXPECT_EQ(fixtures::readFile(metaOf(1)), fixtures::metaFile(built, 1));
    EXPECT_EQ(filesUnder(out), 4u);
    // No stray temporary files, and nothing reported as not written.
    ASSERT_EQ(completions(), 1u);
    EXPECT_EQ(script.shown().back().find("could not"), std::string::npos);
    EXPECT_EQ(script.requests().back().kind, platform::ui::ModalKind::Message);
}

TEST_F(BatchExtract, ASecondExtractWhileOneRunsIsRefused) {
    loadSpec(fixtures::sampleMap(450, 64, 5));
    extract(out);
    platform::ui::runThreadTurns(10);
    const double started = HexToDecimal::globalticks;
    const int counted = b->ProgressBar1->value();
    EXPECT_GT(counted, 0);
    extract(dir / "elsewhere");
    EXPECT_EQ(script.shown().back(), "A batch extraction is running. Wait until it has finished before starting another.");
    EXPECT_EQ(script.requests().back().kind, platform::ui::ModalKind::Warning);
    EXPECT_EQ(platform::ui::runningThreads(), 3);
    EXPECT_EQ(b->ProgressBar1->value(), counted);
    EXPECT_EQ(b->ProgressBar1->maximum(), 450);
    EXPECT_EQ(HexToDecimal::globalticks, started);
    finish();
    EXPECT_EQ(b->ProgressBar1->value(), 450);
    EXPECT_EQ(completions(), 1u);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST_F(BatchExtract, AClickOnTheBarShowsTheCountSoFar) {
    loadSpec(fixtures::sampleMap(450, 64, 5));
    extract(out);
    platform::ui::runThreadTurns(7);
    b->ProgressBar1->click(10, 5);
    EXPECT_EQ(script.shown().back(), "7");
    EXPECT_FALSE(b->ProgressBar1_MouseDown(1, 1));
    finish();
    b->ProgressBar1->click(10, 5);
    EXPECT_EQ(script.shown().back(), "450");
}

TEST_F(BatchExtract, ClosingTheWindowStopsTheRunBetweenTwoTags) {
    loadSpec(fixtures::sampleMap(450, 64, 5));
    extract(out);
    platform::ui::runThreadTurns(12);
    b->close();
    finish();
    EXPECT_EQ(completions(), 0u);
    EXPECT_EQ(script.shown().back(), "The batch extraction was stopped after 12 of its 450 tags.");
    // What was written is whole: twelve pairs and nothing else.
    EXPECT_EQ(filesUnder(out), 24u);
    // The accessor makes a new window, at rest.
    auto& again = batchextractwindow();
    EXPECT_EQ(again.EditField1->text(), "");
    EXPECT_EQ(again.ProgressBar1->maximum(), 100);
    EXPECT_EQ(again.ProgressBar1->value(), 0);
    EXPECT_EQ(again.running(), nullptr);
}

// Closed from a hand-over inside the thirteenth tag's extraction: that tag
// still finishes whole, and the message counts it.
TEST_F(BatchExtract, ClosingDuringATagCountsTheTagThatFinishes) {
    loadSpec(fixtures::sampleMap(450, 64, 5));
    extract(out);
    platform::ui::runThreadTurns(12);
    bool closed = false;
    platform::setPumpInterval(0);
    platform::setEventPump([&] {
        if (!closed) {
            closed = true;
            b->close();
        }
        platform::ui::pumpEvents();
    });
    platform::ui::runThreadTurns(1);
    platform::setEventPump(platform::ui::pumpEvents);
    platform::setPumpInterval(10'000);
    finish();
    ASSERT_TRUE(closed);
    EXPECT_EQ(completions(), 0u);
    EXPECT_EQ(filesUnder(out), 26u);
    EXPECT_EQ(script.shown().back(), "The batch extraction was stopped after 13 of its 450 tags.");
}

TEST_F(BatchExtract, LoadingAnotherMapStopsTheRun) {
    loadSpec(fixtures::sampleMap(450, 64, 5));
    extract(out);
    platform::ui::runThreadTurns(5);
    load(writeMap(fixtures::sampleMap(20, 64, 9), "other.map"));
    finish();
    EXPECT_EQ(completions(), 0u);
    // The load itself hands control to the event loop, so a few more tags of
    // the first map may be counted before the map changes.
    const std::string& m = script.shown().back();
    const std::string head = "Another map was loaded, so the batch extraction stopped after ";
    ASSERT_EQ(m.rfind(head, 0), 0u) << m;
    const size_t stoppedAfter = std::stoul(m.substr(head.size()));
    EXPECT_GE(stoppedAfter, 5u);
    EXPECT_LT(stoppedAfter, 450u);
    EXPECT_EQ(m.substr(m.find(" of its")), " of its 450 tags. The files written so far are whole.");
    EXPECT_EQ(filesUnder(out), 2 * stoppedAfter);
    // The new map can be extracted at once.
    fs::create_directories(dir / "second");
    extract(dir / "second");
    finish();
    EXPECT_EQ(completions(), 1u);
    EXPECT_EQ(b->ProgressBar1->value(), 20);
    EXPECT_EQ(filesUnder(dir / "second"), 40u);
}

// The main window's close box (or Alt+F4) during a run: the run stops, the
// box says why, and the program's other windows close with it.
TEST_F(BatchExtract, ClosingTheMainWindowStopsTheRunAndSaysWhy) {
    loadSpec(fixtures::sampleMap(450, 64, 5));
    extract(out);
    platform::ui::runThreadTurns(12);
    w->widget()->close();
    EXPECT_FALSE(b->isVisible()); // before the settle that deletes a closed one
    finish();
    EXPECT_EQ(completions(), 0u);
    EXPECT_EQ(script.shown().back(),
              "The main window was closed, so the batch extraction stopped after 12 of its 450 tags. "
              "The files written so far are whole.");
    EXPECT_EQ(filesUnder(out), 24u);
    EXPECT_EQ(platform::ui::detail::findImplicit(std::type_index(typeid(class batchextractwindow))), nullptr);
    EXPECT_EQ(platform::ui::detail::findImplicit(std::type_index(typeid(class Window1))), nullptr);
}

// A Batch Extract window made after the main window has gone finds no map:
// its Extract makes no empty main window.
TEST_F(BatchExtract, ExtractWithoutAMainWindowMakesNone) {
    loadSpec(fixtures::sampleMap(5, 64, 1));
    w->close();
    settle();
    script.clear();
    b = &batchextractwindow();
    extract(out);
    EXPECT_EQ(platform::ui::detail::findImplicit(std::type_index(typeid(class Window1))), nullptr);
    EXPECT_EQ(platform::ui::runningThreads(), 0);
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(filesUnder(out), 0u);
}

TEST_F(BatchExtract, TheElapsedTimeIsWrittenTheSameUnderACommaDecimalLocale) {
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    EXPECT_EQ(elapsedText(1.5), "1.5");
    EXPECT_EQ(elapsedText(12.345678), "12.34568");
    loadSpec(fixtures::sampleMap(5, 64, 1));
    extract(out);
    // A second and a half more than the run took: the seconds have a fraction.
    HexToDecimal::globalticks -= 90;
    finish();
    ASSERT_EQ(completions(), 1u);
    EXPECT_TRUE(std::regex_search(script.shown().back(), std::regex("^" + kDone + "[0-9]+(\\.[0-9]+)? seconds\\.$")))
        << script.shown().back();
}

// The folder chosen keeps its bytes through the window's field: a folder named
// in Latin-1 gets the files, never its twin named with U+FFFD.
TEST_F(BatchExtract, TheFilesGoIntoTheFolderChosenNeverItsTwin) {
    const fs::path given = out / fixtures::kLatin1Folder, twin = out / fixtures::kTwinFolder;
    fs::create_directories(given);
    fs::create_directories(twin);
    loadSpec(fixtures::sampleMap(5, 64, 1));
    script.chooseFolder(given);
    b->PushButton1->push();
    b->PushButton2->push();
    finish();
    ASSERT_EQ(completions(), 1u) << (script.shown().empty() ? "" : script.shown().back());
    EXPECT_EQ(filesUnder(given), 2 * spec.tags.size());
    EXPECT_EQ(filesUnder(twin), 0u);
}

TEST_F(BatchExtract, WithoutAMapOnlyTheStartTimeIsSetAndAFolderIsNeeded) {
    HexToDecimal::globalticks = -5;
    extract(out);
    EXPECT_NE(HexToDecimal::globalticks, -5);
    EXPECT_EQ(platform::ui::runningThreads(), 0);
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(b->ProgressBar1->maximum(), 100);

    loadSpec(fixtures::sampleMap(5, 64, 1));
    b->EditField1->setText("");
    b->PushButton2->push();
    EXPECT_EQ(script.shown().back(), "Choose the folder to extract into first.");
    b->EditField1->setText((dir / "missing").string());
    b->PushButton2->push();
    EXPECT_EQ(script.shown().back(), "The folder “" + (dir / "missing").string() + "” does not exist.");
    EXPECT_EQ(platform::ui::runningThreads(), 0);
    // A typed folder without the separator works as one with it.
    b->EditField1->setText(out.string());
    b->PushButton2->push();
    finish();
    EXPECT_EQ(completions(), 1u);
    EXPECT_EQ(fixtures::readFile(metaOf(2)), fixtures::metaFile(built, 2));
}

} // namespace
