// zindar_screenshot MAP PNG: opens MAP as a document, opens its first class
// in both outlines with a tag selected in each, opens the swap drawer and
// shows the info panel, then saves a picture of the screen area they cover.
// For checking the layout; scripts/screenshot runs it under Xvfb.
#include "platform/ui/Application.h"
#include "zindar/App.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

void openFirstClass(platform::docapp::OutlineView* view, int tagRow) {
    if (view->numberOfRows() == 0)
        return;
    view->expandItem(view->itemAtRow(0));
    view->selectRow(view->numberOfRows() > tagRow ? tagRow : 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zindar_screenshot MAP PNG\n");
        return 2;
    }
    const std::string map = argv[1], png = argv[2];
    platform::ui::Application runtime(argc, argv);
    zindar::ZindarApp zindar;
    auto* doc = static_cast<zindar::MapDocument*>(zindar.openDocument(map));
    if (!doc) {
        std::fprintf(stderr, "zindar_screenshot: %s did not open as a map\n", map.c_str());
        return 1;
    }
    doc->window()->setPosition(16, 16);
    openFirstClass(doc->tagSelect(), 1);
    openFirstClass(doc->swapDrawerTagSelect(), 2);
    zindar.controller().currentDocumentToggleSwapDrawer();
    auto& info = zindar.infoPanel();
    info.setPosition(16, doc->window()->widget()->frameGeometry().bottom() + 16);
    info.show();
    doc->window()->activate();
    int rc = 1;
    QTimer::singleShot(800, [&] {
        QRect area = doc->window()->widget()->frameGeometry();
        area = area.united(doc->getDrawer()->widget()->frameGeometry());
        area = area.united(info.widget()->frameGeometry()).adjusted(-8, -8, 8, 8);
        QPixmap shot;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (shot.isNull() || shot.width() < 10)
            shot = doc->window()->widget()->grab();
        rc = shot.save(QString::fromStdString(png), "PNG") ? 0 : 1;
        if (rc != 0)
            std::fprintf(stderr, "zindar_screenshot: cannot write %s\n", png.c_str());
        platform::ui::Application::quit();
    });
    runtime.run();
    return rc;
}
