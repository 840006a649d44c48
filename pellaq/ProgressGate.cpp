#include "pellaq/ProgressGate.h"

#include <chrono>
#include <system_error>

#include <time.h>

namespace pellaq {

namespace {

using Steady = std::chrono::steady_clock;

// The monotonic clock's seconds as a point of the clock the waker sleeps on;
// both count from the same start.
Steady::time_point at(double seconds) {
    return Steady::time_point(std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds)));
}

// How far the coarse clock can lag the one the waker sleeps on: one step.
double coarseStep() {
    timespec step{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &step) != 0)
        return 0.01;
    return double(step.tv_sec) + double(step.tv_nsec) * 1e-9;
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
    static const double step = coarseStep();
    if (until <= now)
        return;
    const double opensAt = until + step;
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

} // namespace pellaq
