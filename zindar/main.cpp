// Zindar: each map named on the command line, chosen from the File menu or
// dropped on the program opens as a document with its own window.
#include "platform/ui/Application.h"
#include "zindar/App.h"

int main(int argc, char** argv) {
    platform::ui::Application app(argc, argv);
    app.setWindowIcon("zindar");
    // A save under way unwinds and removes its temporary file first.
    app.endOnStopSignals();
    zindar::ZindarApp zindar;
    zindar.infoPanel().show();
    // The maps named below are read before the event loop first runs.
    platform::ui::drawNow(zindar.infoPanel());
    zindar.openFiles(app.arguments());
    return app.run();
}
