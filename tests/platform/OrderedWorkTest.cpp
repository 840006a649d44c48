/*
 * Checks platform::inOrder, which is given an item count, a window of how far ahead making may
 * run, a maker of item k's result, and a consumer of k and its result that returns whether to go
 * on. busy makes results finish out of order, yet they must be consumed 0, 1, 2 in turn. Making
 * must stay within the window past the item being taken. An exception from making an item must
 * come out at that item's turn, a false from the consumer must stop the run, and a zero window
 * must be refused. onOneCore pins the thread to one CPU, where the calling thread makes every
 * result.
 */
#include "platform/core/OrderedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sched.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Runs the body with this thread held to one core, as `taskset -c 0` would.
template <class Body>
void onOneCore(Body body) {
    cpu_set_t was, one;
    // The old set is kept so it can be put back after body. If this assertion fails, the function
    // returns before body runs.
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    // The first CPU the thread may already use is taken; the set is not empty, since the thread is
    // running on one of them.
    int cpu = 0;
    while (!CPU_ISSET(cpu, &was))
        ++cpu;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    body();
    sched_setaffinity(0, sizeof was, &was);
}

// A few microseconds of work that varies by item, so that workers finish
// out of order.
void busy(size_t k) {
    // The multiplier spreads the delay over 0 to 299 microseconds: k = 1, 2, 3 wait 119, 238 and
    // 57, so item 3 can finish before 1 and 2.
    std::this_thread::sleep_for(std::chrono::microseconds((k * 7919) % 300));
}

} // namespace

TEST(OrderedWork, ConsumesEveryResultInOrder) {
    for (const size_t ahead : {size_t{1}, size_t{4}, size_t{64}}) {
        SCOPED_TRACE(ahead);
        std::vector<size_t> seen;
        platform::inOrder<size_t>(
            200, ahead,
            [](size_t k) {
                busy(k);
                return k * 3;
            },
            [&](size_t k, size_t&& v) {
                EXPECT_EQ(v, k * 3);
                seen.push_back(k);
                return true;
            });
        ASSERT_EQ(seen.size(), 200u);
        for (size_t k = 0; k < seen.size(); ++k)
            EXPECT_EQ(seen[k], k);
    }
}

TEST(OrderedWork, StartsAtMostAheadPastTheResultBeingTaken) {
    constexpr size_t kAhead = 3;
    std::atomic<size_t> highest{0}; // 1 + the highest item started
    platform::inOrder<int>(
        60, kAhead,
        [&](size_t k) {
            // Raises highest to k + 1 unless it is already at least that. A failed
            // compare_exchange_weak reloads h, and the loop ends once h reaches k + 1.
            for (size_t h = highest; h < k + 1 && !highest.compare_exchange_weak(h, k + 1);)
                ;
            return 0;
        },
        [&](size_t k, int&&) {
            // Slow here, so that workers run as far ahead as they may.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            // While item k is being taken, no item past k + kAhead may have started: with k = 10,
            // nothing beyond item 13.
            EXPECT_LE(highest.load(), k + 1 + kAhead) << "while taking " << k;
            return true;
        });
}

TEST(OrderedWork, AnExceptionComesOutAtItsItem) {
    for (const bool oneCore : {false, true}) {
        SCOPED_TRACE(oneCore ? "one core" : "all cores");
        auto run = [] {
            std::vector<size_t> seen;
            EXPECT_THROW(platform::inOrder<size_t>(
                             50, 8,
                             [](size_t k) {
                                 busy(k);
                                 // Items 17 and 30 both throw, but only 0 to 16 may be consumed,
                                 // so the run ends at the first failing item in order.
                                 if (k == 17 || k == 30)
                                     throw std::runtime_error("bad item");
                                 return k;
                             },
                             [&](size_t k, size_t&&) {
                                 seen.push_back(k);
                                 return true;
                             }),
                         std::runtime_error);
            ASSERT_EQ(seen.size(), 17u);
            EXPECT_EQ(seen.back(), 16u);
        };
        if (oneCore)
            onOneCore(run);
        else
            run();
    }
}

TEST(OrderedWork, StopsWhenConsumeSaysSo) {
    for (const bool oneCore : {false, true}) {
        SCOPED_TRACE(oneCore ? "one core" : "all cores");
        auto run = [] {
            std::vector<size_t> seen;
            std::atomic<size_t> made{0};
            platform::inOrder<size_t>(
                1000, 16,
                [&](size_t k) {
                    ++made;
                    return k;
                },
                [&](size_t k, size_t&&) {
                    seen.push_back(k);
                    // The consumer still records item 9, then returns false, which gives ten items
                    // seen.
                    return k < 9;
                });
            ASSERT_EQ(seen.size(), 10u);
            EXPECT_EQ(seen.back(), 9u);
            // No more than the window past the stop was made.
            EXPECT_LE(made.load(), 10u + 16u + 1u);
        };
        if (oneCore)
            onOneCore(run);
        else
            run();
    }
}

TEST(OrderedWork, MakesEveryResultOnTheCallingThreadOnOneCore) {
    onOneCore([] {
        // Pinned to one core, inOrder starts no workers, so every result must carry the calling
        // thread's id.
        EXPECT_EQ(platform::workersFor(100), 0u);
        const auto self = std::this_thread::get_id();
        size_t elsewhere = 0, seen = 0;
        platform::inOrder<std::thread::id>(
            100, 8, [](size_t) { return std::this_thread::get_id(); },
            [&](size_t, std::thread::id&& id) {
                elsewhere += id != self;
                ++seen;
                return true;
            });
        EXPECT_EQ(seen, 100u);
        EXPECT_EQ(elsewhere, 0u);
    });
}

// With nothing allowed ahead no worker could start the result this thread
// waits for: a call that would hang is refused, whatever the cores.
TEST(OrderedWork, RefusesNothingAhead) {
    for (const bool oneCore : {true, false}) {
        SCOPED_TRACE(oneCore ? "one core" : "all cores");
        auto run = [] {
            std::atomic<size_t> made{0};
            size_t seen = 0;
            EXPECT_THROW(platform::inOrder<size_t>(
                             20, 0,
                             [&](size_t k) {
                                 ++made;
                                 return k;
                             },
                             [&](size_t, size_t&&) {
                                 ++seen;
                                 return true;
                             }),
                         std::invalid_argument);
            // The refusal comes before any work: neither the maker nor the consumer is ever
            // called.
            EXPECT_EQ(made.load(), 0u);
            EXPECT_EQ(seen, 0u);
        };
        if (oneCore)
            onOneCore(run);
        else
            run();
    }
}
