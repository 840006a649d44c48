// Pellaq: one window; files given on the command line are opened on the
// program, as a file dropped on its icon would be.
#include "pellaq/Controller.h"
#include "pellaq/ProcessSignals.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    platform::ui::Application runtime(argc, argv);
    pellaq::Controller controller;
    controller.onQuit = [] { platform::ui::Application::quit(); };
    // Quitting from the window system (a session ending) stops a run the same way.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&controller] { controller.quit(); });
    // So does an interrupt or a termination request: the worker's buffered
    // writes reach the image before the program ends.
    const bool piped = pipe(gSignalPipe) == 0;
    if (piped) {
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, [&controller] {
            char byte;
            [[maybe_unused]] ssize_t n = read(gSignalPipe[0], &byte, 1);
            controller.quit();
        });
    }
    pellaq::setUpProcessSignals(piped ? &onSignal : nullptr);
    controller.applicationDidFinishLaunching();
    const std::vector<std::string> files = runtime.arguments();
    // Opened once the loop runs, so each alert shows as a sheet on a shown window.
    QTimer::singleShot(0, [&controller, files] {
        for (const std::string& f : files)
            controller.applicationOpenFile(f);
    });
    return runtime.run();
}
