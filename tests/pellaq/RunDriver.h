// Drives a patch run headless: the test thread plays the main thread, takes
// the notifications in order and answers warnings from a script.
#pragma once

#include "pellaq/GUIWrapper.h"
#include "pellaq/PPFEngine.h"
#include "pellaq/ProgressSheet.h"
#include "tests/pellaq/PpfWriter.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ppftest {

// A clock that moves only when a test moves it. It never goes back, because
// the bridge's throttle remembers the last post across runs.
inline std::atomic<double> fakeNow{1.0e6};
inline double fakeClock() { return fakeNow.load(); }
inline void advanceClock(double seconds) { fakeNow.store(fakeNow.load() + seconds); }
// Installs the fake and moves it well past any earlier post.
inline void freshFakeClock() {
    pellaq::guiSetClock(&fakeClock);
    advanceClock(1000);
}

// The fake clock, but once the worker has asked it `stopAfter` times (once
// per record) it presses stop, so a run stops after that record.
inline std::atomic<int> stoppingClockCalls{0};
inline int stoppingClockAfter = 0;
inline std::thread::id stoppingClockCaller;
inline double stoppingClock() {
    if (std::this_thread::get_id() != stoppingClockCaller && ++stoppingClockCalls == stoppingClockAfter)
        pellaq::guiRequestStop();
    return fakeClock();
}
// Installs it, counted from now; -1 never stops. The test's own thread does not count.
inline void stopAfterRecords(int stopAfter) {
    stoppingClockCalls = 0;
    stoppingClockAfter = stopAfter;
    stoppingClockCaller = std::this_thread::get_id();
    pellaq::guiSetClock(&stoppingClock);
}

enum class Answer { Continue, Stop };

struct RunResult {
    int started = -1;              // ppfStartPatchThread's result
    std::vector<int> warnings;     // numbers asked, in order
    std::vector<std::string> names; // every notification, in order
    pellaq::ProgressSheet::View end = pellaq::ProgressSheet::View::None;
    std::string error;
};

// Opens the two files, runs the patch in `mode` on the worker and answers the
// warnings in order (Continue once the script runs out). `beforeStart` runs
// after the sheet is attached and before the worker starts; `atWarning` runs
// with the warning's number while the worker waits on it, before the answer.
struct NoHook {
    void operator()(int) const {}
};

template <class BeforeStart, class AtWarning = NoHook>
RunResult runPatch(const std::filesystem::path& image, const std::filesystem::path& patch,
                   uint8_t mode, std::vector<Answer> answers, BeforeStart beforeStart,
                   AtWarning atWarning = {}) {
    RunResult result;
    pellaq::ProgressSheet sheet;
    if (pellaq::ppfOpenFiles(image.c_str(), patch.c_str()) != pellaq::kOpenOk)
        return result;
    sheet.attachSheet(image.string());
    beforeStart(sheet);
    pellaq::ppfInitThreading();
    result.started = pellaq::ppfStartPatchThread(mode);
    if (result.started != 0) {
        pellaq::ppfCloseFiles();
        return result;
    }
    size_t next = 0;
    while (sheet.attached()) {
        // Only a stuck worker takes this long; fail rather than hang.
        if (!pellaq::guiWaitForNotification(std::chrono::seconds(60))) {
            result.error = "timed out";
            pellaq::guiRequestStop();
            pellaq::guiAnswerWarning(false);
            pellaq::guiJoinWorker();
            return result;
        }
        for (pellaq::Notification n : pellaq::guiTakeNotifications()) {
            result.names.emplace_back(pellaq::notificationName(n));
            switch (n) {
            case pellaq::Notification::Update: sheet.updateNotification(); break;
            case pellaq::Notification::Warning: sheet.warningNotification(); break;
            case pellaq::Notification::Finished: sheet.finishedNotification(); break;
            case pellaq::Notification::Error: sheet.errorNotification(); break;
            }
            result.end = sheet.contentView();
            if (n == pellaq::Notification::Warning) {
                int number;
                {
                    std::lock_guard lock(pellaq::gPatchMutex);
                    number = pellaq::gWarningNumber;
                }
                result.warnings.push_back(number);
                atWarning(number);
                Answer a = next < answers.size() ? answers[next++] : Answer::Continue;
                if (a == Answer::Stop)
                    sheet.warningStopPatch();
                else
                    sheet.warningContinuePatch();
            } else if (n == pellaq::Notification::Finished) {
                sheet.processSuccessfull();
            } else if (n == pellaq::Notification::Error) {
                result.error = sheet.errorText();
                sheet.processErrorClose();
            }
        }
    }
    return result;
}

inline RunResult runPatch(const std::filesystem::path& image, const std::filesystem::path& patch,
                          uint8_t mode = 1, std::vector<Answer> answers = {}) {
    return runPatch(image, patch, mode, std::move(answers), [](pellaq::ProgressSheet&) {});
}

} // namespace ppftest
