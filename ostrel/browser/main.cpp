// Ostrel, the map tag editor.
#include "ostrel/browser/App.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    platform::ui::Application runtime(argc, argv);
    runtime.setWindowIcon("ostrel");
    // A write under way unwinds and removes its temporary file first.
    runtime.endOnStopSignals();
    return ostrel::Main(runtime.arguments());
}
