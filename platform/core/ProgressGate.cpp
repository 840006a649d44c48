#include "platform/core/ProgressGate.h"

#include <chrono>
#include <system_error>

#include <time.h>

namespace platform {

double ProgressGate::now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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
                return; // without a waker the gate stays open: the clock is read after every step
            }
        }
        opensAt_ = opensAt;
        open_.store(false, std::memory_order_relaxed);
    }
    changed_.notify_one();
}

void ProgressGate::open() {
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
        // The opening time is a reading of now(), which no std clock is
        // known to share a start with: sleep for what is left by it, and
        // read it again on waking, as the sleep may end early or late.
        const double left = opensAt_ - now();
        if (left <= 0) {
            open_.store(true, std::memory_order_relaxed);
            opensAt_ = 0;
            continue;
        }
        changed_.wait_for(lock, std::chrono::duration<double>(left));
    }
}

} // namespace platform
