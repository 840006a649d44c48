// ostrel_screenshot MAP PNG [CLASS]: starts Ostrel with MAP as a drop, opens
// CLASS (when given) and selects its first tag, and saves a picture of the
// main window. For CLASS bitm it also presses "Preview", so the picture shows
// the texture page with the tag's first image. With "rebuild" in place of
// CLASS it saves the Map Rebuild window instead. For checking the layout;
// scripts/screenshot runs it under Xvfb.
#include "ostrel/browser/App.h"
#include "ostrel/browser/Window1.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "platform/ui/Application.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: ostrel_screenshot MAP PNG [CLASS | rebuild]\n");
        return 2;
    }
    const std::string map = argv[1], png = argv[2], cls = argc == 4 ? argv[3] : "";
    platform::ui::Application runtime(argc, argv);
    ostrel::startUp({map});
    class ostrel::Window1& w = ostrel::Window1();
    QWidget* shown = w.widget();
    if (cls == "rebuild") {
        class ostrel::maprebuildwindow& r = ostrel::maprebuildwindow();
        r.show();
        shown = r.widget();
    }
    int folder = -1;
    std::string classes;
    for (int r = 0; r < w.ListBox1->ListCount(); ++r) {
        classes += " " + w.ListBox1->Cell(r, 0);
        if (w.ListBox1->Cell(r, 0) == cls)
            folder = r;
    }
    if (!cls.empty() && cls != "rebuild" && folder < 0) {
        std::fprintf(stderr, "ostrel_screenshot: the map has no class %s; its classes:%s\n", cls.c_str(),
                     classes.c_str());
        return 2;
    }
    if (folder >= 0) {
        w.ListBox1->setExpanded(folder, true);
        if (w.ListBox1->ListCount() > folder + 1)
            w.ListBox1->setListIndex(folder + 1);
    }
    if (cls == "bitm" && w.PagePanel1->value() == 1 && w.textureimages->ListCount() > 0)
        w.PushButton8->push();
    int rc = 1;
    QTimer::singleShot(800, [&] {
        QWidget* win = shown;
        QPixmap shot;
        if (QScreen* screen = win->screen())
            shot = screen->grabWindow(win->winId());
        if (shot.isNull() || shot.width() < 10)
            shot = win->grab();
        rc = shot.save(QString::fromStdString(png), "PNG") ? 0 : 1;
        if (rc != 0)
            std::fprintf(stderr, "ostrel_screenshot: cannot write %s\n", png.c_str());
        platform::ui::Application::quit();
    });
    runtime.run();
    return rc;
}
