#include "platform/core/ProgressGate.h"

#include <chrono>
#include <system_error>

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

// The monotonic clock's seconds as a point of the clock the waker sleeps on;
// both count from the same start.
Steady::time_point at(double seconds) {
    return Steady::time_point(std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace

ProgressGate::~ProgressGate() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_one();
    if (waker_.joinable())
        waker_.join();
}

void ProgressGate::closeUntil(double until, double now) {
    const double opensAt = ProgressGate::opensAt(until);
    if (opensAt <= now)
        return;
    {
        std::lock_guard lock(mutex_);
        if (!waker_.joinable()) {
            try {
                waker_ = std::thread(&ProgressGate::wake, this);
            } catch (const std::system_error&) {
                return; // without a waker the gate stays open: the clock is read after every record
            }
        }
        opensAt_ = opensAt;
        open_.store(false, std::memory_order_relaxed);
    }
    changed_.notify_one();
}

void ProgressGate::openNow() {
    {
        std::lock_guard lock(mutex_);
        opensAt_ = 0;
        open_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_one();
}

void ProgressGate::wake() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (opensAt_ == 0) {
            changed_.wait(lock);
            continue;
        }
        const Steady::time_point when = at(opensAt_);
        if (Steady::now() >= when) {
            open_.store(true, std::memory_order_relaxed);
            opensAt_ = 0;
            continue;
        }
        changed_.wait_until(lock, when);
    }
}

} // namespace platform
