// Tells a worker whether the clock is worth reading after a step. Once
// progress has been posted the next post cannot come for a while, so the
// gate closes and a waker thread opens it again a little before that time
// is over; meanwhile a step costs one load instead of a clock reading.
// Opening early keeps every post where reading the clock at every step
// would put it.
//
// Threads: the gate starts its waker on the first close and joins it when it
// is destroyed, so its owner decides how long the waker lives. isOpen() may
// be asked on any thread; closeUntil() and open() are called by one thread
// at a time (the worker whose steps it gates).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class ProgressGate {
public:
    // Opened this long before the time it is closed until: the waker may
    // wake late.
    static constexpr double kEarly = 0.05;

    // The gate's clock, in seconds: the coarse monotonic clock, which costs
    // a few nanoseconds and steps every few milliseconds. closeUntil is fed
    // its readings and the waker reads it too, so both count alike.
    static double now();

    ProgressGate() = default;
    ProgressGate(const ProgressGate&) = delete;
    ProgressGate& operator=(const ProgressGate&) = delete;
    ~ProgressGate();

    // When a gate closed until `until` opens: never after it.
    static double opensAt(double until) { return until - kEarly; }

    bool isOpen() const { return open_.load(std::memory_order_relaxed); }
    // Closes the gate until kEarly before `until`; `until` and `now` are
    // readings of now(). Stays open when there is no time for that, or no
    // waker can be started.
    void closeUntil(double until, double now);
    void open();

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
