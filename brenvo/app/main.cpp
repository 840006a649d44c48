// Brenvo, the model converter.
#include "brenvo/app/App.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    platform::ui::Application runtime(argc, argv);
    runtime.setWindowIcon("brenvo");
    // A write under way unwinds and removes its temporary file first.
    runtime.endOnStopSignals();
    return brenvo::Main();
}
