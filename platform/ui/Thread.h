// Threads of the cooperative kind the programs were written for: they run on
// the event loop, one at a time, and switch only where their body hands
// control back. A thread's body is written as turns: Run() does the work up
// to its next hand-over and returns false once the body has ended.
//
// Started threads take turns in the order they were started. Between two
// turns the window's events are handled at least every ~10 ms, as at any
// other hand-over of the programs; a hand-over made inside a turn handles
// events too, but never starts another thread's turn, so turns of two
// threads never interleave.
#pragma once

#include <memory>

namespace platform::ui {

class Thread : public std::enable_shared_from_this<Thread> {
public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Queues the thread behind those already running; it is kept alive until
    // its body ends or it is stopped. Starting it a second time does nothing.
    void start();
    // Ends the thread before its next turn (a turn in progress finishes).
    void stop();
    bool running() const { return running_; }

protected:
    // One turn of the body; false when the body has ended.
    virtual bool Run() = 0;

private:
    friend struct ThreadScheduler;
    bool running_ = false;
    bool started_ = false;
};

// Threads started and not yet ended.
int runningThreads();
// Driver: runs up to n turns now, as the event loop would; returns how many ran.
int runThreadTurns(int n);

} // namespace platform::ui
