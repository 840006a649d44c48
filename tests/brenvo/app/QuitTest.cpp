// Brenvo's end, each time in a process of its own: the main window and the
// Append Models window, one of them closed again or not, then the program
// quit by Ctrl+Q from either or by closing its last window.
#include "brenvo/app/App.h"
#include "brenvo/app/AppendModelsWindow.h"
#include "brenvo/app/Window1.h"
#include "platform/ui/Application.h"
#include "tests/support/CleanEnds.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/WindowSteps.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

using uitest::pressKeys;

namespace {

namespace pu = platform::ui;

struct QuitCase {
    const char* name;
    bool closeAppend; // its close box
    // Ctrl+Q from "main" or "append"; "close": the close boxes of the main
    // window and then of Append Models, the last window, which ends the program.
    const char* quitFrom;
};

const QuitCase kCases[] = {
    {"CtrlQFromTheMainWindow", false, "main"},
    {"CtrlQFromAppendModels", false, "append"},
    {"AppendModelsClosedCtrlQ", true, "main"},
    {"MainWindowClosedThenAppendModels", false, "close"},
    {"AppendModelsClosedThenMainWindow", true, "close"},
};

int brenvoLife(const QuitCase& c) {
    fixtures::ProgramArguments args("brenvo");
    pu::Application runtime(args.argc, args.argv());
    pu::setModalHandler(uitest::realSheets());
    runtime.endOnStopSignals();
    brenvo::startUp();
    class brenvo::Window1& main = brenvo::Window1();

    uitest::WindowSteps steps;
    steps.then([&] {
        main.PushButton4->push();
        return true;
    });
    steps.await([] {
        auto* a = pu::existingInstance<class brenvo::AppendModelsWindow>();
        return a && a->isVisible();
    });
    steps.then([&] {
        if (c.closeAppend)
            brenvo::AppendModelsWindow().widget()->close();
        return true;
    });
    steps.then([&] {
        const std::string from = c.quitFrom;
        if (from == "close") {
            main.widget()->close();
            if (auto* a = pu::existingInstance<class brenvo::AppendModelsWindow>())
                a->widget()->close();
            return true;
        }
        pu::Window& w = from == "append" ? static_cast<pu::Window&>(brenvo::AppendModelsWindow()) : main;
        return uitest::bringToFront(w) && pressKeys("Ctrl+Q").empty();
    });
    return steps.runWith(runtime);
}

// The case's name where a test names its parameter.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class BrenvoQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(BrenvoQuit, EndsCleanlyEveryTime) {
    fixtures::expectCleanEnds([&] { return brenvoLife(GetParam()); }, 3);
}

INSTANTIATE_TEST_SUITE_P(Windows, BrenvoQuit, ::testing::ValuesIn(kCases), fixtures::CaseName());

} // namespace
