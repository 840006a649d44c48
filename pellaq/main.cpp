// Pellaq: one window; files given on the command line are opened on the
// program, as a file dropped on its icon would be.
#include "pellaq/Controller.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    platform::ui::Application runtime(argc, argv);
    runtime.setWindowIcon("pellaq");
    pellaq::Controller controller;
    controller.onQuit = [] { platform::ui::Application::quit(); };
    // Quitting from the window system (a session ending) stops a run the same way.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&controller] { controller.quit(); });
    // So does an interrupt or a termination request: the worker's buffered
    // writes reach the image before the program ends.
    runtime.endOnStopSignals([&controller] { controller.quit(); });
    controller.applicationDidFinishLaunching();
    const std::vector<std::string> files = runtime.arguments();
    // Opened once the loop runs, so each alert shows as a sheet on a shown window.
    QTimer::singleShot(0, [&controller, files] {
        for (const std::string& f : files)
            controller.applicationOpenFile(f);
    });
    return runtime.run();
}
