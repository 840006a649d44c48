// The application object: owns the Qt application, runs the event loop and
// connects the core's yield, beep and message-box seams to the window layer.
#pragma once

#include <string>
#include <vector>

class QApplication;

namespace platform::ui {

class Application {
public:
    // One per process; argc must outlive the object (Qt keeps a reference).
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* current();

    // Runs the event loop until quit(); returns the exit code.
    int run();
    static void quit();

    // The command-line arguments after the program's own name.
    std::vector<std::string> arguments() const;

private:
    QApplication* app_;
};

// Handles pending events now; the core's yield calls this on the main thread.
void pumpEvents();

} // namespace platform::ui
