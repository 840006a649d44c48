#include "pellaq/GUIWrapper.h"
#include "pellaq/PPFEngine.h"
#include "pellaq/ProgressSheet.h"
#include "tests/pellaq/RunDriver.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>

using namespace ppftest;
using pellaq::Notification;
using pellaq::ProgressSheet;

namespace {

const char* const kWarning0 =
    "The partially patched image will probably not work once recorded! Do you really want to "
    "abort the current process?";
const char* const kWarning2 =
    "The image will probably not work once recorded, because the validation of the patch "
    "with the image failed. Continue?";

// Waits for the next batch of notifications; an empty result means none came.
std::vector<Notification> next() {
    if (!pellaq::guiWaitForNotification(std::chrono::seconds(60)))
        return {};
    return pellaq::guiTakeNotifications();
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        freshFakeClock();
        pellaq::guiTakeNotifications();
    }
};

TEST_F(Bridge, ProgressIsPostedAtMostOnceASecond) {
    ProgressSheet sheet;
    sheet.attachSheet("/discs/game.iso");
    pellaq::guiPostProgress(1, 10);
    advanceClock(0.5);
    pellaq::guiPostProgress(2, 10);
    advanceClock(0.25);
    pellaq::guiPostProgress(3, 10);
    EXPECT_EQ(pellaq::guiTakeNotifications(), std::vector<Notification>{Notification::Update});
    advanceClock(0.25); // exactly a second after the first post
    pellaq::guiPostProgress(4, 10);
    pellaq::guiPostProgress(5, 10);
    ASSERT_EQ(sheet.deliverNotifications(), 1u);
    EXPECT_DOUBLE_EQ(sheet.processIndicator().value, 40.0);
}

// The worker blocks in a warning until the main thread answers; stop then
// Continue clears the request, and a second stop asks again.
TEST_F(Bridge, StopRequestBecomesWarningZeroEachTime) {
    ProgressSheet sheet;
    sheet.attachSheet("/discs/game.iso");
    for (Answer answer : {Answer::Continue, Answer::Stop}) {
        sheet.processStopPatch();
        bool result = answer == Answer::Stop;
        std::thread worker([&] { result = pellaq::guiCheckAbort(); });
        EXPECT_EQ(next(), std::vector<Notification>{Notification::Warning});
        sheet.warningNotification();
        EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Warning);
        EXPECT_EQ(sheet.warningText(), kWarning0);
        {
            std::lock_guard lock(pellaq::gPatchMutex);
            EXPECT_EQ(pellaq::gWarningPending, 1);
        }
        if (answer == Answer::Continue)
            sheet.warningContinuePatch();
        else
            pellaq::guiAnswerWarning(false);
        worker.join();
        EXPECT_EQ(result, answer == Answer::Continue);
        std::lock_guard lock(pellaq::gPatchMutex);
        EXPECT_EQ(pellaq::gStopRequested, 0);
        EXPECT_EQ(pellaq::gWarningPending, 0);
    }
    // No stop pending: the check answers at once and asks nothing.
    EXPECT_TRUE(pellaq::guiCheckAbort());
    EXPECT_TRUE(pellaq::guiTakeNotifications().empty());
}

TEST_F(Bridge, NotificationsArriveInTheOrderPosted) {
    pellaq::guiPostProgress(1, 2);
    pellaq::guiPostError("x");
    pellaq::guiPostFinished();
    EXPECT_EQ(pellaq::guiTakeNotifications(),
              (std::vector<Notification>{Notification::Update, Notification::Error, Notification::Finished}));
    EXPECT_TRUE(pellaq::guiTakeNotifications().empty());
}

TEST_F(Bridge, SecondWorkerIsRefusedWhileOneExists) {
    static std::atomic<bool> release{false};
    release = false;
    ASSERT_EQ(pellaq::guiCreateThread([] {
                  while (!release)
                      std::this_thread::yield();
              }),
              0);
    EXPECT_NE(pellaq::guiCreateThread([] {}), 0);
    release = true;
    pellaq::guiJoinWorker();
    EXPECT_EQ(pellaq::guiCreateThread([] {}), 0);
    pellaq::guiJoinWorker();
}

// A whole run with a warning before the first "Update": the 30 seconds the
// question stood open leave the clock unstarted; the first update starts it.
TEST_F(Bridge, WarningHandshakeWithARealWorker) {
    fixtures::TempDir dir("pellaq-bridge");
    Bytes image = pattern(48 * 1024, 3);
    Bytes target = image;
    for (size_t i = 100; i < 900; ++i)
        target[i] ^= 0x5A;
    Patch contents;
    contents.version = 3;
    contents.check = Bytes(1024, 0x11); // does not match
    contents.records = diffRecords(image, target);
    fixtures::writeFile(dir / "img.bin", std::string(image.begin(), image.end()));
    Bytes patch = writePpf(contents);
    fixtures::writeFile(dir / "p.ppf", std::string(patch.begin(), patch.end()));

    ProgressSheet sheet;
    ASSERT_EQ(pellaq::ppfOpenFiles((dir / "img.bin").c_str(), (dir / "p.ppf").c_str()), 0);
    sheet.attachSheet((dir / "img.bin").string());
    EXPECT_EQ(sheet.processImageName(), "img.bin");
    ASSERT_EQ(pellaq::ppfInitThreading(), 0);
    static std::atomic<int> wakeups{0};
    wakeups = 0;
    pellaq::guiSetNotificationWakeup([] { ++wakeups; });
    ASSERT_EQ(pellaq::ppfStartPatchThread(1), 0);

    EXPECT_EQ(next(), std::vector<Notification>{Notification::Warning});
    sheet.warningNotification();
    EXPECT_EQ(sheet.warningText(), kWarning2);
    EXPECT_EQ(sheet.warningTimeLeft(), "calculating...");
    EXPECT_TRUE(sheet.warningIndicatorAnimating());
    EXPECT_FALSE(sheet.processIndicator().animating);
    advanceClock(30);
    sheet.warningContinuePatch();
    EXPECT_EQ(sheet.contentView(), ProgressSheet::View::Process);
    EXPECT_TRUE(sheet.processIndicator().animating);
    EXPECT_EQ(sheet.startTime(), 0);

    std::vector<std::string> names;
    while (sheet.contentView() != ProgressSheet::View::Finished) {
        std::vector<Notification> batch = next();
        ASSERT_FALSE(batch.empty()) << "no notification came";
        for (Notification n : batch)
            names.emplace_back(pellaq::notificationName(n));
        for (Notification n : batch) {
            if (n == Notification::Update)
                sheet.updateNotification();
            if (n == Notification::Finished)
                sheet.finishedNotification();
        }
    }
    // The clock did not move during the records: one update, then the end.
    EXPECT_EQ(names, (std::vector<std::string>{"Update", "Finished"}));
    EXPECT_EQ(sheet.startTime(), fakeClock());
    EXPECT_EQ(sheet.processTimeLeft(), "calculating...");
    sheet.processSuccessfull();
    pellaq::guiSetNotificationWakeup(nullptr);
    EXPECT_EQ(wakeups, 3); // one per post: Warning, Update, Finished
    EXPECT_FALSE(sheet.attached());
    EXPECT_EQ(fixtures::readFile(dir / "img.bin"), std::string(target.begin(), target.end()));
}

} // namespace

// Quitting with a run waiting on a warning: the worker is let go and joined,
// the image is untouched, and the files cannot be reopened under a live worker.
TEST_F(Bridge, ShutdownStopsAWorkerWaitingOnAWarning) {
    fixtures::TempDir dir("pellaq-shutdown");
    Bytes image = pattern(16 * 1024, 5);
    Bytes target = image;
    for (size_t i = 10; i < 400; ++i)
        target[i] ^= 0x33;
    Patch contents;
    contents.version = 3;
    contents.check = Bytes(1024, 0x22); // does not match: warning 2 waits
    contents.records = diffRecords(image, target);
    fixtures::writeFile(dir / "img.bin", std::string(image.begin(), image.end()));
    Bytes patch = writePpf(contents);
    fixtures::writeFile(dir / "p.ppf", std::string(patch.begin(), patch.end()));

    ASSERT_EQ(pellaq::ppfOpenFiles((dir / "img.bin").c_str(), (dir / "p.ppf").c_str()), 0);
    ASSERT_EQ(pellaq::ppfStartPatchThread(1), 0);
    EXPECT_EQ(next(), std::vector<Notification>{Notification::Warning});
    EXPECT_EQ(pellaq::ppfOpenFiles((dir / "img.bin").c_str(), (dir / "p.ppf").c_str()), pellaq::kOpenBusy);
    pellaq::guiShutdown();
    EXPECT_FALSE(pellaq::gWorkerThread.joinable());
    EXPECT_EQ(pellaq::gWarningPending, 0);
    pellaq::guiTakeNotifications();
    EXPECT_EQ(fixtures::readFile(dir / "img.bin"), std::string(image.begin(), image.end()));
}

namespace {

// The ids of this process's threads now.
std::set<std::string> threadsNow() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(task.path().filename().string());
    return ids;
}

// Those of `after` that `before` lacks.
std::set<std::string> startedSince(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::set<std::string> started;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(started, started.end()));
    return started;
}

// Whether none of `threads` is listed any more, awaited for a few seconds:
// a join returns once the thread has cleared its id, and the kernel may
// list it until it reaps it a moment later.
bool goneWithin(const std::set<std::string>& threads, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::set<std::string> now = threadsNow();
        if (std::none_of(threads.begin(), threads.end(), [&](const std::string& t) { return now.count(t) > 0; }))
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs on the real clock, where a post closes the run's gate and so starts
// its waker.
class BridgeRealClock : public ::testing::Test {
protected:
    void SetUp() override {
        pellaq::guiSetClock(nullptr);
        pellaq::guiTakeNotifications();
    }
    void TearDown() override {
        pellaq::guiTakeNotifications();
        freshFakeClock();
    }
};

// Written by the run's worker, read once it has been joined.
std::set<std::string> gThreadsInRun;

// The gate's waker belongs to the run: once the worker has been joined, at
// the end of a run or at shutdown, no thread of the run is left.
TEST_F(BridgeRealClock, ARunLeavesNoThreadBehind) {
    struct Case {
        const char* name;
        void (*entry)();
        bool shutDown; // else joined after its end
    };
    const Case cases[] = {
        {"joined after its end",
         [] {
             pellaq::guiPostProgress(1, 2);
             gThreadsInRun = threadsNow();
             pellaq::guiPostFinished();
         },
         false},
        {"stopped at shutdown while a warning waits",
         [] {
             pellaq::guiPostProgress(1, 2);
             gThreadsInRun = threadsNow();
             pellaq::guiAskWarning(1);
         },
         true},
    };
    // A sanitizer's runtime starts a thread of its own beside the first one
    // the process starts: let it be there before counting.
    std::thread([] {}).join();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A change of clock forgets the last post: the run's first record posts.
        pellaq::guiSetClock(&fakeClock);
        pellaq::guiSetClock(nullptr);
        // Counted by id: a thread that ended before may still be listed.
        const std::set<std::string> before = threadsNow();
        gThreadsInRun.clear();
        ASSERT_EQ(pellaq::guiCreateThread(c.entry), 0);
        // The update, then the end or the warning.
        size_t seen = 0;
        while (seen < 2 && pellaq::guiWaitForNotification(std::chrono::seconds(60)))
            seen += pellaq::guiTakeNotifications().size();
        EXPECT_EQ(seen, 2u);
        if (c.shutDown)
            pellaq::guiShutdown();
        else
            pellaq::guiJoinWorker();
        const std::set<std::string> run = startedSince(before, gThreadsInRun);
        EXPECT_EQ(run.size(), 2u) << "the worker and the waker its post started";
        EXPECT_TRUE(goneWithin(run, std::chrono::seconds(5)));
    }
}

// A run of records on the real clock, as its worker saw it: the clock read
// before and after each record (what the bridge read lies between), and the
// records that posted.
struct Timeline {
    bool gated = false;
    std::vector<double> before, after;
    std::vector<size_t> posts;
    size_t closed = 0; // records that found the gate closed
    // Seconds waited, before each post but the first, for a gate that
    // should have opened by then.
    std::vector<double> stalls;
};
Timeline gTimeline;
std::atomic<bool> gPosted{false};

// Records until the fourth post is well behind (or, should posts stop
// coming, for half a minute).
void recordFourPosts() {
    using platform::ProgressGate;
    Timeline& t = gTimeline;
    const ProgressGate* gate = pellaq::tRunGate;
    t.gated = gate != nullptr;
    const double start = ProgressGate::now();
    double due = 0;
    for (size_t k = 0;; ++k) {
        double before = ProgressGate::now();
        // A waker held back by the machine's load only pauses the records
        // here, so it cannot move a post to a later record. Only this
        // thread closes the gate, so once open it stays open for the record.
        if (gate && !gate->isOpen() && before >= due - ProgressGate::kEarly) {
            while (!gate->isOpen() && ProgressGate::now() - before < 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            t.stalls.back() = ProgressGate::now() - before;
            before = ProgressGate::now();
        }
        t.closed += gate && !gate->isOpen();
        gPosted = false;
        t.before.push_back(before);
        pellaq::guiPostProgress(int64_t(k + 1), int64_t(1) << 40);
        t.after.push_back(ProgressGate::now());
        if (gPosted) {
            t.posts.push_back(k);
            t.stalls.push_back(0);
            due = t.after.back() + 1.0;
        }
        if ((t.posts.size() == 4 && t.after.back() > t.after[t.posts.back()] + 0.3) || t.after.back() - start > 30)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Gated posts land on the records where reading the clock after every
// record puts them: each on a record that was due, with no record due
// before it. A record's reading is known to within the one step of the
// coarse clock that it may span.
TEST_F(BridgeRealClock, GatedPostsLandWhereReadingTheClockEveryRecordPutsThem) {
    pellaq::guiSetClock(&fakeClock);
    pellaq::guiSetClock(nullptr); // the first record posts
    gTimeline = {};
    pellaq::guiSetNotificationWakeup([] { gPosted = true; });
    ASSERT_EQ(pellaq::guiCreateThread(&recordFourPosts), 0);
    pellaq::guiJoinWorker();
    pellaq::guiSetNotificationWakeup(nullptr);

    const Timeline& t = gTimeline;
    ASSERT_TRUE(t.gated);
    ASSERT_EQ(t.posts.size(), 4u) << "a second apart";
    EXPECT_EQ(t.posts[0], 0u);
    EXPECT_GT(t.closed, t.before.size() / 2) << "the gate spared most clock readings";
    for (size_t i = 1; i <= t.posts.size(); ++i) {
        const size_t p = t.posts[i - 1];
        const size_t next = i < t.posts.size() ? t.posts[i] : t.before.size();
        if (i < t.posts.size()) {
            EXPECT_GE(t.after[next], t.before[p] + 1.0) << "post " << i << " came early";
        }
        for (size_t k = p + 1; k < next; ++k)
            ASSERT_LT(t.before[k], t.after[p] + 1.0) << "record " << k << " was due and did not post";
    }
    // The gate opens kEarly before a post falls due, so a stall is the
    // waker's lateness: a gate that opens late stalls every post, while the
    // machine's load may hold back any one waker.
    const std::vector<double> stalls(t.stalls.begin(), t.stalls.end() - 1); // none after the last post
    EXPECT_LT(*std::min_element(stalls.begin(), stalls.end()), 0.1);
    EXPECT_LT(*std::max_element(stalls.begin(), stalls.end()), 1.0);
}

} // namespace
