// Brenvo, the model converter.
#include "brenvo/app/App.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    platform::ui::Application runtime(argc, argv);
    return brenvo::Main();
}
