// Ostrel's end, each time in a process of its own: every window opened by
// its keys, the swap sheet shown for real, some closed again, then the
// program quit. The windows, the Qt widgets that hold each other and the
// static objects after main must all go without a fault (the address
// sanitizer's tree checks every byte freed).
#include "ostrel/browser/App.h"
#include "ostrel/browser/Window1.h"
#include "ostrel/browser/batchextractwindow.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "ostrel/browser/previewWindow.h"
#include "ostrel/browser/swapSheet.h"
#include "ostrel/textures/BitmGlobals.h"
#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"
#include "tests/ostrel/textures/TextureMap.h"
#include "tests/support/CleanEnds.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/SyntheticMap.h"
#include "tests/support/WindowSteps.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

using namespace ostrel;
using platform::ui::existingInstance;
using uitest::pressKeys;

namespace {

// What is closed again before the quit, and how the program is quit.
struct QuitCase {
    const char* name;
    bool closePreview;
    bool closeBatch;   // its close box
    bool closeRebuild; // its close box: it only hides
    // Ctrl+Q from this window; "main" closed by its close box ends the program.
    const char* quitFrom;
    // A batch extraction started just before, still under way at the quit.
    bool extracting = false;
};

const QuitCase kCases[] = {
    {"AllOpenCtrlQFromMain", false, false, false, "main"},
    {"AllOpenCtrlQFromBatch", false, false, false, "batch"},
    {"PreviewClosedCtrlQFromRebuild", true, false, false, "rebuild"},
    {"BatchAndRebuildClosedCtrlQ", false, true, true, "main"},
    {"AllClosedThenMainWindowClosed", true, true, true, "close main"},
    {"MainWindowClosedWithOthersOpen", false, false, false, "close main"},
    {"CtrlQWhileABatchExtractionRuns", false, false, false, "batch", true},
    {"MainWindowClosedWhileABatchExtractionRuns", true, false, true, "close main", true},
};

fixtures::BitmapSpec gradient() {
    fixtures::BitmapSpec b;
    b.format = 11;
    b.width = 32;
    b.height = 16;
    b.pixels = fixtures::gradientPixels(b.format, b.width, b.height);
    return b;
}

int ostrelLife(const QuitCase& c, const std::filesystem::path& map, const std::filesystem::path& out) {
    fixtures::ProgramArguments args("ostrel");
    platform::ui::Application runtime(args.argc, args.argv());
    platform::ui::setModalHandler(uitest::realSheets());
    BitmGlobals::createArrays();
    startUp({map.string()});
    class Window1& main = Window1();

    uitest::WindowSteps steps;
    steps.then([&] {
        // The bitmap tag, and its preview opened by its keys.
        for (int r = 0; r < main.ListBox1->ListCount(); ++r)
            if (main.ListBox1->Cell(r, 0) == "bitm")
                main.ListBox1->setExpanded(r, true);
        for (int r = 0; r < main.ListBox1->ListCount(); ++r)
            if (main.ListBox1->Cell(r, 0) == "ui\\hud\\bitmap0")
                main.ListBox1->setListIndex(r);
        return uitest::bringToFront(main);
    });
    steps.then([&] {
        main.PushButton8->widget()->setFocus();
        return pressKeys("Space, Tab, Space").empty();
    });
    steps.await([] { return existingInstance<class previewWindow>() != nullptr; });
    steps.then([&] { return uitest::bringToFront(main) && pressKeys("Ctrl+B, Ctrl+M").empty(); });
    steps.await([] {
        auto* b = existingInstance<class batchextractwindow>();
        auto* r = existingInstance<class maprebuildwindow>();
        return b && r && b->isVisible() && r->isVisible();
    });
    // The swap sheet, for real: its step waits in the sheet's loop, where
    // the next steps run and Escape answers it.
    steps.then([&] {
        if (!uitest::bringToFront(main))
            return false;
        main.PushButton3->widget()->setFocus();
        steps.runNextInsideThis();
        return pressKeys("Space").empty();
    });
    steps.await([] {
        auto* s = existingInstance<class swapSheet>();
        return s && s->isVisible() && uitest::bringToFront(*s);
    });
    steps.then([] { return pressKeys("Esc").empty(); });
    steps.await([] { return !existingInstance<class swapSheet>()->isVisible(); });
    steps.then([&] {
        if (c.closePreview)
            if (auto* p = existingInstance<class previewWindow>())
                p->widget()->close();
        if (c.closeBatch)
            batchextractwindow().widget()->close();
        if (c.closeRebuild)
            maprebuildwindow().widget()->close();
        return true;
    });
    steps.then([&] {
        if (!c.extracting)
            return true;
        class batchextractwindow& batch = batchextractwindow();
        batch.EditField1->setText(out.string());
        batch.PushButton2->widget()->setFocus();
        return uitest::bringToFront(batch) && pressKeys("Space").empty() && batch.running() != nullptr;
    });
    steps.then([&] {
        const std::string from = c.quitFrom;
        if (from == "close main") {
            main.widget()->close();
            return true;
        }
        platform::ui::Window& w = from == "batch"     ? static_cast<platform::ui::Window&>(batchextractwindow())
                                  : from == "rebuild" ? static_cast<platform::ui::Window&>(maprebuildwindow())
                                                      : main;
        return uitest::bringToFront(w) && pressKeys("Ctrl+Q").empty();
    });
    return steps.runWith(runtime);
}

// The case's name where a test names its parameter.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class OstrelQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(OstrelQuit, EndsCleanlyEveryTime) {
    const QuitCase& c = GetParam();
    fixtures::TempDir dir{"ostrel-quit"};
    // Enough tags for two of the extraction's threads.
    const auto m = texture_test::textureMap(dir.path(), std::vector<std::vector<fixtures::BitmapSpec>>(210, {gradient()}));
    const auto out = dir.path() / "out";
    std::filesystem::create_directory(out);
    // Repeated: the fault this guards against showed once in a while.
    fixtures::expectCleanEnds([&] { return ostrelLife(c, m.mapPath, out); }, 3);
}

INSTANTIATE_TEST_SUITE_P(Windows, OstrelQuit, ::testing::ValuesIn(kCases), fixtures::CaseName());

} // namespace
