// The main thread's wake-up: what a worker stored before it woke the main
// thread is what the handler sees (and, under the thread sanitizer, is seen
// to be ordered), and wakes before a run are answered by one run.
#include "platform/ui/MainThreadWake.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Lets the event loop run until `done`; false if it never came.
template <class Pred>
bool pumpUntil(Pred done) {
    // Each turn sleeps until an event comes: a wake not yet answered is one.
    for (int i = 0; i < 1000 && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

void pumpIdle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(MainThreadWake, TheHandlerSeesWhatTheWorkerStoredBeforeWaking) {
    // Plain data, no lock: the wake-up alone orders it.
    std::vector<int> made;
    std::vector<int> seen;
    int runs = 0;
    platform::ui::MainThreadWake wake([&] {
        ++runs;
        seen = made;
    });
    std::thread worker([&] {
        for (int k = 0; k < 1000; ++k)
            made.push_back(k);
        wake.wake();
    });
    // Joined only after the run: the join would order the stores by itself.
    const bool ran = pumpUntil([&] { return runs > 0; });
    worker.join();
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(seen.back(), 999);
}

TEST(MainThreadWake, WakesBeforeARunAreAnsweredByOneAndALaterOneByAnother) {
    int runs = 0;
    platform::ui::MainThreadWake wake([&] { ++runs; });
    // More than a pipe holds: a wake never blocks, and none is lost.
    for (int k = 0; k < 200000; ++k)
        wake.wake();
    ASSERT_TRUE(pumpUntil([&] { return runs > 0; }));
    pumpIdle();
    EXPECT_EQ(runs, 1);
    std::thread([&] { wake.wake(); }).join();
    ASSERT_TRUE(pumpUntil([&] { return runs > 1; }));
    pumpIdle();
    EXPECT_EQ(runs, 2);
}
