#include "pellaq/GUIWrapper.h"
#include "pellaq/PPFEngine.h"
#include "pellaq/ProgressSheet.h"
#include "tests/pellaq/RunDriver.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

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
