/*
 * Keeps the process-wide hooks in one mutex-guarded record and runs them outside the lock: each
 * seam copies its function under the lock, then calls the copy or falls back to stderr. The yield
 * paces the installed pump per thread by the coarse clock, runs it only on the thread that
 * installed it, and never nests it inside itself. Every message and warning box returns at once
 * once a stop has been requested.
 */
#include "Runtime.h"

#include "ProcessSignals.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sched.h>
#include <thread>
#include <time.h>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point gStart = Clock::now();

struct Hooks {
    std::mutex lock;
    std::function<void()> pump;
    std::thread::id pumpThread;
    std::function<void()> beep;
    std::function<void(const std::string&)> message;
    std::function<void(const std::string&)> warning;
    std::function<void(const std::string&, const std::string&)> informativeMessage;
    std::function<void(const std::string&, const std::string&)> informativeWarning;
};
// A function-local static, built on first use whatever the order of static initialisation.
Hooks& hooks() {
    static Hooks h;
    return h;
}
int64_t gIntervalMicros = 10'000;
// Set while this thread runs the pump, so a yield from inside the pump returns at once instead of
// nesting.
thread_local bool tPumping = false;

// The coarse clock costs a few nanoseconds and ticks every few milliseconds,
// fine enough for a pump every ~10 ms.
int64_t coarseMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}
// Per thread, starting at 0, so the first yield on a thread is due at once.
thread_local int64_t tNextPumpMicros = 0;
} // namespace

int64_t ticks() {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - gStart).count();
    // Microseconds scaled to sixtieths: 1'000'000 µs gives 60 ticks, 16'667 µs gives 1, and 16'666
    // µs still gives 0.
    return us * 60 / 1'000'000;
}

namespace {
// One hand-over; true when it ran the pump.
bool yieldOnce() {
    int64_t now = coarseMicros();
    if (now < tNextPumpMicros || tPumping)
        return false;
    // The next due time is set before the thread check, so a worker's call also waits a full
    // interval before it takes the lock again.
    tNextPumpMicros = now + gIntervalMicros;
    std::function<void()> pump;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        // Only the thread that installed the pump runs it: a worker's
        // hand-over is a no-op.
        if (hooks().pumpThread != std::this_thread::get_id())
            return false;
        // The pump is copied and then called outside the lock, so a pump that installs a hook or
        // shows a box does not deadlock on this non-recursive mutex.
        pump = hooks().pump;
    }
    if (!pump)
        return false;
    tPumping = true;
    pump();
    tPumping = false;
    return true;
}
} // namespace

void yieldToEventLoop() { yieldOnce(); }

void yieldToEventLoop(int32_t times) {
    // Stops at the first hand-over that did not pump: with a 10 ms interval, times = 5 runs the
    // pump once and the second call returns false, unless the pump itself took a full interval.
    for (int32_t i = 0; i < times; ++i)
        if (!yieldOnce())
            return;
}

void setEventPump(std::function<void()> pump) {
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().pump = std::move(pump);
    hooks().pumpThread = std::this_thread::get_id();
}

void setPumpInterval(int64_t micros) {
    // A negative interval becomes 0, which makes every yield on the pump thread run the pump.
    gIntervalMicros = micros < 0 ? 0 : micros;
    tNextPumpMicros = 0; // the new interval counts from now on this thread
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first; a failed call or an empty mask falls back to
    // hardware_concurrency, and a 0 from that becomes 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

void beep() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        hook = hooks().beep;
    }
    if (hook)
        hook();
    else
        std::fputc('\a', stderr);
}

void setBeepHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().beep = std::move(hook);
}

// A program asked to end tells nothing in a box: nobody is there to read it.
void messageBox(const std::string& text) {
    if (stopRequested())
        return;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        hook = hooks().message;
    }
    if (hook)
        hook(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void setMessageBoxHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().message = std::move(hook);
}

void warningBox(const std::string& text) {
    if (stopRequested())
        return;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        hook = hooks().warning;
    }
    // Without a layer that shows icons a warning is a message like any other.
    if (hook)
        hook(text);
    else
        messageBox(text);
}

void setWarningBoxHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().warning = std::move(hook);
}

void messageBox(const std::string& text, const std::string& informative) {
    if (stopRequested())
        return;
    std::function<void(const std::string&, const std::string&)> hook;
    std::function<void(const std::string&)> plain;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        hook = hooks().informativeMessage;
        plain = hooks().message;
    }
    // The fallback order is the informative hook, then the plain hook with the informative text
    // dropped, then both lines on stderr.
    if (hook)
        hook(text, informative);
    else if (plain)
        plain(text);
    else
        std::fprintf(stderr, "%s\n%s\n", text.c_str(), informative.c_str());
}

void setInformativeMessageBoxHook(std::function<void(const std::string&, const std::string&)> hook) {
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().informativeMessage = std::move(hook);
}

void warningBox(const std::string& text, const std::string& informative) {
    if (stopRequested())
        return;
    std::function<void(const std::string&, const std::string&)> hook;
    std::function<void(const std::string&)> plain;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        // Both hooks are read under one lock, so the pair comes from a single moment.
        hook = hooks().informativeWarning;
        plain = hooks().warning;
    }
    // Without a window the smaller text still names what the box is about.
    if (hook)
        hook(text, informative);
    else if (plain)
        plain(text);
    else
        messageBox(text, informative);
}

void setInformativeWarningBoxHook(std::function<void(const std::string&, const std::string&)> hook) {
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().informativeWarning = std::move(hook);
}

} // namespace platform
