// Zindar's end, each time in a process of its own: two maps open, a swap
// drawer opened by its key, the info panel, some closed again, then the
// program quit by Ctrl+Q from one of its windows or by closing them all.
// The documents, their windows and drawers, the panels and the static
// document controller must all go without a fault.
#include "platform/ui/Application.h"
#include "tests/support/CleanEnds.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/SyntheticMap.h"
#include "tests/support/WindowSteps.h"
#include "tests/zindar/ZindarFixtures.h"
#include "zindar/App.h"
#include "zindar/DocumentWindow.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

using uitest::pressKeys;

namespace {

namespace pu = platform::ui;

struct QuitCase {
    const char* name;
    bool closeSecond; // the second map's window, by its close box
    bool closeDrawer; // the drawer's close box
    // Ctrl+Q from "document", "drawer" or "info"; "all": every window closed by its close box.
    const char* quitFrom;
};

const QuitCase kCases[] = {
    {"CtrlQFromTheDocument", false, false, "document"},
    {"CtrlQFromTheDrawer", false, false, "drawer"},
    {"SecondClosedCtrlQFromTheInfoPanel", true, false, "info"},
    {"DrawerClosedCtrlQFromTheDocument", false, true, "document"},
    {"EveryWindowClosed", true, true, "all"},
};

zindar::MapDocument* documentFor(zindar::ZindarApp& app, const std::filesystem::path& p) {
    return static_cast<zindar::MapDocument*>(app.documentForFile(p));
}

int zindarLife(const QuitCase& c, const std::vector<std::string>& maps) {
    // As the program's main makes it.
    fixtures::ProgramArguments args("zindar");
    pu::Application runtime(args.argc, args.argv());
    pu::setModalHandler(uitest::realSheets());
    runtime.endOnStopSignals();
    zindar::ZindarApp zindar;
    zindar.infoPanel().show();
    zindar.openFiles(maps);
    zindar::MapDocument* first = documentFor(zindar, maps[0]);
    zindar::MapDocument* second = documentFor(zindar, maps[1]);
    if (!first || !second)
        return 70;

    uitest::WindowSteps steps;
    steps.then([&] { return uitest::bringToFront(*first->window()) && pressKeys("Ctrl+D").empty(); });
    steps.await([&] { return first->getDrawer()->isOpen(); });
    steps.then([&] {
        if (c.closeSecond)
            second->window()->widget()->close();
        if (c.closeDrawer)
            first->getDrawer()->widget()->close();
        return true;
    });
    steps.then([&] {
        const std::string from = c.quitFrom;
        if (from == "all") {
            first->window()->widget()->close();
            return zindar.infoPanel().widget()->close();
        }
        pu::Window& w = from == "drawer" ? static_cast<pu::Window&>(*first->getDrawer())
                        : from == "info" ? static_cast<pu::Window&>(zindar.infoPanel())
                                         : *first->window();
        return uitest::bringToFront(w) && pressKeys("Ctrl+Q").empty();
    });
    return steps.runWith(runtime);
}

// The case's name where a test names its parameter.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class ZindarQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ZindarQuit, EndsCleanlyEveryTime) {
    const QuitCase& c = GetParam();
    fixtures::TempDir dir{"zindar-quit"};
    std::vector<std::string> maps;
    for (const char* name : {"alpha", "beta"}) {
        fixtures::MapSpec spec = ztest::smallSpec();
        spec.name = name;
        const auto path = dir.path() / (std::string(name) + ".map");
        fixtures::build(spec).writeTo(path);
        maps.push_back(path.string());
    }
    fixtures::expectCleanEnds([&] { return zindarLife(c, maps); }, 3);
}

INSTANTIATE_TEST_SUITE_P(Windows, ZindarQuit, ::testing::ValuesIn(kCases), fixtures::CaseName());

} // namespace
