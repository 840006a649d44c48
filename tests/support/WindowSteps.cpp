/*
 * Runs the steps of a WindowSteps on Qt's event loop: schedule sets a single-shot timer whose
 * callback calls runOne, which runs the next step and schedules the one after, so each step starts
 * from the loop and not from the caller's stack. While scheduled_ is set, no second timer is
 * started. Awaiting steps retry every 10 ms until they return true or kAwaitBound passes. Once
 * every step is done, one last timer fails the session unless the program has exited before it
 * fires.
 */
#include "tests/support/WindowSteps.h"

#include "platform/ui/Application.h"
#include "platform/ui/Sheet.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

namespace uitest {

namespace {
// What a busy two-core machine may take to show or activate a window.
constexpr auto kAwaitBound = std::chrono::seconds(20);
} // namespace

platform::ui::ModalHandler realSheets(std::filesystem::path chosen) {
    return [chosen](const platform::ui::ModalRequest& r) {
        platform::ui::ModalAnswer a;
        if (r.kind == platform::ui::ModalKind::Sheet && r.sheet && r.parent)
            platform::ui::runSheetForReal(*r.sheet, *r.parent);
        a.accepted = true;
        a.path = chosen;
        return a;
    };
}

void WindowSteps::start() { schedule(0); }

int WindowSteps::runWith(platform::ui::Application& runtime) {
    start();
    const int code = runtime.run();
    // A failure at step 2 gives 92; a program still running after its 5 steps gives 95.
    return failed_ ? 90 + static_cast<int>(failedAt_) : code;
}

void WindowSteps::runNextInsideThis() { schedule(0); }

void WindowSteps::schedule(int ms) {
    if (scheduled_ || failed_)
        return;
    if (done()) {
        // std::exchange arms the end bound only once, though schedule can be called again after
        // the last step.
        if (std::exchange(endAwaited_, true))
            return;
        // The last step ends the program, or the session fails.
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kAwaitBound),
                           QCoreApplication::instance(), [this] { fail(steps_.size()); });
        return;
    }
    scheduled_ = true;
    QTimer::singleShot(ms, QCoreApplication::instance(), [this] {
        scheduled_ = false;
        runOne();
    });
}

void WindowSteps::fail(size_t at) {
    failed_ = true;
    failedAt_ = at;
    QCoreApplication::exit(1);
}

void WindowSteps::runOne() {
    if (failed_ || done())
        return;
    const size_t at = next_;
    Step& step = steps_[at];
    if (step.awaits) {
        if (!awaiting_) {
            awaiting_ = true;
            // The start time is taken only on a step's first try, so the bound counts from when
            // this step began waiting, not from each retry.
            awaitSince_ = std::chrono::steady_clock::now();
        }
        if (step.run()) {
            awaiting_ = false;
            ++next_;
            schedule(0);
        } else if (std::chrono::steady_clock::now() - awaitSince_ > kAwaitBound) {
            fail(at);
        } else {
            schedule(10);
        }
        return;
    }
    // Moving past the step before running it means a step that calls runNextInsideThis schedules
    // the step after it, not itself again.
    ++next_;
    if (!step.run()) {
        fail(at);
        return;
    }
    schedule(0);
}

} // namespace uitest
