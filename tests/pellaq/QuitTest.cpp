// Pellaq's end, each time in a process of its own: the main window with its
// files chosen by keys, the progress sheet shown for real, then the program
// quit by its close box or a stop signal, before, during or after a run. Nothing may fault on the way out, the worker thread included.
#include "pellaq/Controller.h"
#include "pellaq/GUIWrapper.h"
#include "pellaq/ProgressSheetWindow.h"
#include "platform/ui/Application.h"
#include "tests/pellaq/PpfWriter.h"
#include "tests/support/CleanEnds.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/SyntheticMap.h"
#include "tests/support/WindowSteps.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

using uitest::pressKeys;
using View = pellaq::ProgressSheet::View;

namespace {

enum class Run { None, Stopped, Finished };

struct QuitCase {
    const char* name;
    Run run;
    // "close" (the main window's close box) or "signal" (a termination request).
    const char* quit;
};

const QuitCase kCases[] = {
    {"NoRunCloseBox", Run::None, "close"},
    {"NoRunStopSignal", Run::None, "signal"},
    {"StopSignalDuringARun", Run::Stopped, "signal"},
    {"CloseBoxAfterARun", Run::Finished, "close"},
};

int pellaqLife(const QuitCase& c, const std::filesystem::path& image, const std::filesystem::path& patch) {
    fixtures::ProgramArguments args("pellaq");
    platform::ui::Application runtime(args.argc, args.argv());
    platform::ui::setModalHandler(uitest::realSheets(image));
    // As the program's main wires it.
    pellaq::Controller controller;
    controller.onQuit = [] { platform::ui::Application::quit(); };
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&controller] { controller.quit(); });
    runtime.endOnStopSignals([&controller] { controller.quit(); });
    controller.applicationDidFinishLaunching();
    pellaq::MainWindow& main = controller.mainWindow();

    uitest::WindowSteps steps;
    steps.then([&] {
        if (!uitest::bringToFront(main))
            return false;
        main.selectImageButton->widget()->setFocus();
        return pressKeys("Space").empty() && controller.imagePath() == image;
    });
    steps.then([&] { return controller.applicationOpenFile(patch); });
    if (c.run != Run::None) {
        steps.then([&] {
            if (!uitest::bringToFront(main))
                return false;
            main.applyButton->widget()->setFocus();
            steps.runNextInsideThis();
            return pressKeys("Space").empty();
        });
        steps.await([&] { return controller.progressSheet() && controller.progressSheet()->up(); });
        if (c.run == Run::Finished) {
            steps.await([&] { return controller.progressSheet()->contentView() == View::Finished; });
            steps.then([&] { return uitest::bringToFront(*controller.progressSheet()) && pressKeys("Return").empty(); });
            steps.await([&] { return !controller.progressSheet()->up(); });
        }
    }
    steps.then([&] {
        const std::string how = c.quit;
        if (how == "signal")
            return ::kill(::getpid(), SIGTERM) == 0;
        return main.widget()->close();
    });
    const int code = steps.runWith(runtime);
    if (steps.failed())
        return code;
    // Every way out stops the worker first.
    return pellaq::gWorkerThread.joinable() ? 80 : code;
}

// The case's name where a test names its parameter.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class PellaqQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(PellaqQuit, EndsCleanlyEveryTime) {
    const QuitCase& c = GetParam();
    fixtures::TempDir dir{"pellaq-quit"};
    const ppftest::Bytes before = ppftest::pattern(300000, 5);
    ppftest::Bytes after = before;
    for (size_t i = 0; i < after.size(); i += 7)
        after[i] = uint8_t(~after[i]);
    const auto image = dir.path() / "image.iso";
    const auto patch = dir.path() / "change.ppf";
    const ppftest::Bytes ppf = ppftest::writePpf({.version = 1, .records = ppftest::diffRecords(before, after)});
    fixtures::writeFile(patch, std::string(ppf.begin(), ppf.end()));
    // Each run patches the image as it was before.
    fixtures::expectCleanEnds([&] { return pellaqLife(c, image, patch); }, 3,
                              [&] { fixtures::writeFile(image, std::string(before.begin(), before.end())); });
}

INSTANTIATE_TEST_SUITE_P(Windows, PellaqQuit, ::testing::ValuesIn(kCases), fixtures::CaseName());

} // namespace
