#include "platform/core/ProgressGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Waits for the gate to open; a gate that never opens would leave a run's
// progress unposted for good.
bool opensWithin(const platform::ProgressGate& gate, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!gate.isOpen() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return gate.isOpen();
}

TEST(ProgressGate, ClosesOnlyWhenThereIsTimeAndOpensAgain) {
    platform::ProgressGate gate;
    EXPECT_TRUE(gate.isOpen());
    double now = platform::ProgressGate::now();
    // Less time left than it opens early by: not worth closing.
    gate.closeUntil(now + platform::ProgressGate::kEarly / 2, now);
    EXPECT_TRUE(gate.isOpen());
    gate.closeUntil(now - 5, now);
    EXPECT_TRUE(gate.isOpen());

    gate.closeUntil(now + 1000, now);
    EXPECT_FALSE(gate.isOpen());
    gate.open();
    EXPECT_TRUE(gate.isOpen());

    // Closed again, and for less time than before: the later call counts.
    now = platform::ProgressGate::now();
    gate.closeUntil(now + 1000, now);
    gate.closeUntil(now + 0.2, now);
    EXPECT_TRUE(opensWithin(gate, std::chrono::seconds(30)));
    now = platform::ProgressGate::now();
    gate.closeUntil(now + 0.2, now);
    EXPECT_TRUE(opensWithin(gate, std::chrono::seconds(30)));
}

// A gate that opened after a post fell due would move the post to a later
// step, or lose it when the work ends first.
TEST(ProgressGate, OpensBeforeThePostFallsDue) {
    // Seconds since boot: strictly before, for any uptime a machine has.
    for (const double until : {1.0, 1.05, 2.5, 86400.0, 1e9})
        EXPECT_LT(platform::ProgressGate::opensAt(until), until) << until;
    // Where a double cannot tell them apart, at the time itself.
    EXPECT_LE(platform::ProgressGate::opensAt(4.5e15), 4.5e15);
}

// The waker reads the clock the gate is fed, so by that clock the gate is
// never seen open before its time, however late the waker wakes.
TEST(ProgressGate, OpensByTheClockItIsFed) {
    platform::ProgressGate gate;
    for (const double wait : {0.1, 0.2}) {
        const double now = platform::ProgressGate::now();
        const double until = now + wait;
        gate.closeUntil(until, now);
        ASSERT_FALSE(gate.isOpen());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!gate.isOpen() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(gate.isOpen()) << wait;
        EXPECT_GE(platform::ProgressGate::now(), platform::ProgressGate::opensAt(until)) << wait;
    }
}

TEST(ProgressGate, EndsWhileClosed) {
    auto gate = std::make_unique<platform::ProgressGate>();
    const double now = platform::ProgressGate::now();
    gate->closeUntil(now + 1000, now);
    gate.reset(); // the waker is told to end and joined, not waited out
    SUCCEED();
}

} // namespace
