// The application object: owns the Qt application, runs the event loop and
// connects the core's yield, beep and message-box seams to the window layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QApplication;

namespace platform::ui {

class Control;
class Window;

class Application {
public:
    // One per process; argc must outlive the object (Qt keeps a reference).
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* current();

    // Runs the event loop until quit(); returns the exit code. A program
    // stopped by a signal before it got here returns at once.
    int run();
    static void quit();

    // Takes the stop signals as platform/core/ProcessSignals.h says: once the
    // handler has woken the event loop, `end` runs on the main thread, by
    // default ending every event loop at once. That is all: whatever was
    // under way sees the stop request and unwinds, and run() then returns.
    // Windows are not closed first, as a quit from the window system would:
    // a window that asks before it closes would hold the program up.
    void endOnStopSignals(std::function<void()> end = {});

    // The command-line arguments after the program's own name, less the
    // options Qt takes, as the bytes of argv: a file name need not be UTF-8.
    std::vector<std::string> arguments() const;

    // Every window of the program carries the icon compiled in under `name`
    // (desktop/icons), at each size it was drawn. False when there is none.
    bool setWindowIcon(const std::string& name);

private:
    QApplication* app_;
    std::vector<std::string> arguments_;
};

// Handles pending events now; the core's yield calls this on the main thread.
void pumpEvents();

// For a handler that runs long inside one event: draws the window now and
// lets the window system's own events through (the mapping and exposure of
// a window just shown, the repaint of the windows a hidden one uncovers),
// never user input, so that what the handler shows reaches the screen. A
// window just shown or hidden is waited for, a moment at most, until the
// window system has put it on the screen or taken it off.
void drawNow(Window& window);
// The same for one control that has changed: only it is drawn again.
void drawNow(Control& control);

} // namespace platform::ui
