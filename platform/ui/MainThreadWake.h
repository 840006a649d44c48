// Runs a handler on the main thread's event loop when another thread asks.
//
// The request goes through a pipe: the asking thread writes a byte, the main
// thread reads it before the handler runs. The thread sanitizer sees that
// ordering, so what the asker stored before wake() is seen as stored before
// the handler, and nothing the asker allocates is handed to the main thread.
// (A queued call hands over a call object it made, under Qt's own locks, which
// the sanitizer cannot see.) Wakes that come before the handler runs are
// answered by one run.
#pragma once

#include <functional>

class QSocketNotifier;

namespace platform::ui {

class MainThreadWake {
public:
    // Made on the main thread, as is the handler run.
    explicit MainThreadWake(std::function<void()> handler);
    ~MainThreadWake();
    MainThreadWake(const MainThreadWake&) = delete;
    MainThreadWake& operator=(const MainThreadWake&) = delete;

    // From any thread; never blocks. The object must outlive every caller.
    void wake();

private:
    void answer();
    std::function<void()> handler_;
    int read_ = -1;
    int write_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform::ui
