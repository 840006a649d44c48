// The window tests need the application object for the whole run.
#include "platform/ui/Application.h"
#include "tests/support/TestScreens.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fixtures::TestScreens screens;
    platform::ui::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
