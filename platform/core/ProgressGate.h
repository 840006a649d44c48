// Tells a worker whether the clock is worth reading after a step. Once
// progress has been posted the next post cannot come for a while, so the
// gate closes and a waker thread opens it again a little before that time
// is over; meanwhile a step costs one load instead of a clock reading.
// Opening early keeps every post where reading the clock at every step
// would put it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class ProgressGate {
public:
    // Opened this long before the time it is closed until: the waker may
    // wake late, and the coarse clock lags the one it sleeps on.
    static constexpr double kEarly = 0.05;

    ProgressGate() = default;
    ProgressGate(const ProgressGate&) = delete;
    ProgressGate& operator=(const ProgressGate&) = delete;
    ~ProgressGate();

    // When a gate closed until `until` opens: never after it.
    static double opensAt(double until) { return until - kEarly; }

    bool open() const { return open_.load(std::memory_order_relaxed); }
    // Closes the gate until kEarly before `until`, in seconds of the
    // monotonic clock; stays open when there is no time for that, or no
    // waker can be started.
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

} // namespace platform
