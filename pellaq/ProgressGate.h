// Tells the worker whether the clock is worth reading after a record. Once
// progress has been posted the next post cannot come for a second, so the
// gate closes and a waker thread opens it again once that second is over;
// meanwhile a record costs one load instead of a clock reading.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pellaq {

class ProgressGate {
public:
    ProgressGate() = default;
    ProgressGate(const ProgressGate&) = delete;
    ProgressGate& operator=(const ProgressGate&) = delete;
    ~ProgressGate();

    bool open() const { return open_.load(std::memory_order_relaxed); }
    // Closes the gate until `until`, in seconds of the coarse monotonic
    // clock, has surely passed on that clock: it opens one step of that
    // clock later, so that the first reading after it is not still short of
    // `until`. Stays open when `until` is not after `now`, or no waker can
    // be started.
    void closeUntil(double until, double now);
    void openNow();

private:
    void wake();

    std::atomic<bool> open_{true};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread waker_;
    double opensAt_ = 0; // 0: no opening waits
    bool quit_ = false;
};

} // namespace pellaq
