// brenvo_screenshot META PNG [MAP]: starts Brenvo, answers "open" with MAP
// (or no map) and META, selects the first geometry and its first part, and
// saves a picture of the converter window. For checking the layout;
// scripts/screenshot runs it under Xvfb.
#include "brenvo/app/App.h"
#include "brenvo/app/Window1.h"
#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"

#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: brenvo_screenshot META PNG [MAP]\n");
        return 2;
    }
    const std::string meta = argv[1], png = argv[2], map = argc == 4 ? argv[3] : "";
    platform::ui::Application runtime(argc, argv);
    brenvo::startUp();
    class brenvo::Window1& w = brenvo::Window1();

    int dialog = 0;
    std::string problems;
    platform::ui::setModalHandler([&](const platform::ui::ModalRequest& r) {
        platform::ui::ModalAnswer a;
        if (r.kind == platform::ui::ModalKind::OpenFile) {
            const std::string& file = dialog++ == 0 ? map : meta;
            a.accepted = !file.empty();
            a.path = file;
        } else {
            problems += r.text + "\n";
            a.accepted = true;
        }
        return a;
    });
    w.PushButton1->push();
    platform::ui::setModalHandler({});
    if (!problems.empty())
        std::fprintf(stderr, "brenvo_screenshot: %s", problems.c_str());
    if (w.GeometriesList->ListCount() > 0) {
        w.GeometriesList->setListIndex(0);
        if (w.GeoPartsList->ListCount() > 0)
            w.GeoPartsList->setListIndex(0);
    }

    int rc = 1;
    QTimer::singleShot(800, [&] {
        QWidget* win = w.widget();
        QPixmap shot;
        if (QScreen* screen = win->screen())
            shot = screen->grabWindow(win->winId());
        if (shot.isNull() || shot.width() < 10)
            shot = win->grab();
        rc = shot.save(QString::fromStdString(png), "PNG") ? 0 : 1;
        if (rc != 0)
            std::fprintf(stderr, "brenvo_screenshot: cannot write %s\n", png.c_str());
        platform::ui::Application::quit();
    });
    runtime.run();
    return rc;
}
