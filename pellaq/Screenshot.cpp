// pellaq_screenshot IMAGE PATCH MAIN.PNG SHEET.PNG: shows Pellaq's window with
// IMAGE and PATCH chosen (the patch checked as when it is opened) and saves
// a picture of it; then puts up the progress sheet for IMAGE as it stands
// halfway through a run and saves a picture of the sheet. Nothing is
// written to either file. For checking the layout; scripts/screenshot runs
// it under Xvfb.
#include "pellaq/Controller.h"
#include "pellaq/GUIWrapper.h"
#include "platform/ui/Application.h"

#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

double gNow = 5000;
double stillClock() { return gNow; }

bool save(QWidget* win, const std::string& png) {
    QPixmap shot;
    if (QScreen* screen = win->screen())
        shot = screen->grabWindow(win->winId());
    if (shot.isNull() || shot.width() < 10)
        shot = win->grab();
    if (shot.save(QString::fromStdString(png), "PNG"))
        return true;
    std::fprintf(stderr, "pellaq_screenshot: cannot write %s\n", png.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pellaq_screenshot IMAGE PATCH MAIN.PNG SHEET.PNG\n");
        return 2;
    }
    const std::string image = argv[1], patch = argv[2], mainPng = argv[3], sheetPng = argv[4];
    platform::ui::Application runtime(argc, argv);
    pellaq::Controller controller;
    controller.applicationDidFinishLaunching();
    controller.closeFileDialog(std::filesystem::path(image), "Select an image file:");
    if (!controller.preflightPatch(patch)) {
        std::fprintf(stderr, "pellaq_screenshot: %s is not a patch Pellaq takes\n", patch.c_str());
        return 2;
    }
    int rc = 1;
    QTimer::singleShot(600, [&] {
        if (!save(controller.mainWindow().widget(), mainPng)) {
            platform::ui::Application::quit();
            return;
        }
        // A run's state halfway, fed to the sheet as its notifications would.
        pellaq::guiSetClock(&stillClock);
        controller.showProcessSheet();
        pellaq::ProgressSheetWindow& sheet = *controller.progressSheet();
        pellaq::guiPostProgress(10 << 20, 64 << 20);
        sheet.deliverNotifications();
        gNow += 4;
        pellaq::guiPostProgress(29 << 20, 64 << 20);
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(600, [&] {
                rc = save(sheet.widget(), sheetPng) ? 0 : 1;
                sheet.shutdown();
                platform::ui::Application::quit();
            });
        });
        sheet.runSheet(controller.mainWindow());
    });
    runtime.run();
    return rc;
}
