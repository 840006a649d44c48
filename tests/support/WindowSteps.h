// A user's session as steps run by the program's own event loop, one after
// the other: each either acts (and must succeed) or awaits what the window
// system or the program settles later, within a bound. A step that enters a
// loop of its own (a sheet, a dialog) lets the next steps run inside it.
// A step that fails ends every event loop; failed() then says which (one
// past the last: the program did not end after the last step).
#pragma once

#include "platform/ui/Modal.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace platform::ui {
class Application;
}

namespace uitest {

// Sheets shown for real, in their own loop; every other box and dialog
// answered at once: accepted, a file dialog choosing `chosen`.
platform::ui::ModalHandler realSheets(std::filesystem::path chosen = {});

class WindowSteps {
public:
    void then(std::function<bool()> act) { steps_.push_back({std::move(act), false}); }
    void await(std::function<bool()> ready) { steps_.push_back({std::move(ready), true}); }
    // Starts the steps once the event loop runs.
    void start();
    // Starts the steps and runs the application's event loop: what a
    // program's main returns, or 90 + the step that failed.
    int runWith(platform::ui::Application& runtime);
    // From a step that is about to enter a loop of its own.
    void runNextInsideThis();

    bool failed() const { return failed_; }
    size_t failedAt() const { return failedAt_; }
    bool done() const { return next_ >= steps_.size(); }

private:
    struct Step {
        std::function<bool()> run;
        bool awaits;
    };
    void schedule(int ms);
    void runOne();
    void fail(size_t at);
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool scheduled_ = false;
    bool failed_ = false;
    size_t failedAt_ = 0;
    std::chrono::steady_clock::time_point awaitSince_{};
    bool awaiting_ = false;
    bool endAwaited_ = false;
};

} // namespace uitest
