// The link between a patch run on its worker thread and the progress sheet
// on the main thread: the run's state below, shared under gPatchMutex, and
// the notifications "Update", "Warning", "Finished" and "Error", which carry
// no data. The worker queues them in order, under a lock of their own, and
// calls the wakeup a window set; the main thread takes them oldest first and
// reads the state. One worker at a time: the main thread starts it and joins
// it.
#pragma once

#include "platform/core/ProgressGate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pellaq {

enum class Notification { Update, Warning, Finished, Error };
std::string_view notificationName(Notification n);

// Shared state: every field below gWorkerThread is read and written under
// gPatchMutex while a worker exists.
extern std::mutex gPatchMutex;
extern std::condition_variable gPatchCondition;
extern std::thread gWorkerThread; // main thread only
// Also read without the lock by the worker, once per record, to see whether
// it needs the lock at all.
extern std::atomic<uint8_t> gStopRequested;
extern uint8_t gWarningNumber;
extern uint8_t gWarningPending;
extern uint8_t gContinueAnswer;
extern int64_t gDoneBytes;
extern int64_t gTotalBytes;
extern std::string gErrorText; // English key of the message that ended a run

// Main thread, before a run: guiCreateThread starts its worker on `entry`
// (EBUSY while one has not been joined).
int guiInitSync();
int guiCreateThread(void (*entry)());

// Worker thread side.
// The gate of the run on this thread: each worker that guiCreateThread
// starts owns one for its run, and with it the gate's waker, which ends
// with the run. Elsewhere there is none, and under a clock other than the
// real one the gate never closes: the clock is then read every time.
extern thread_local constinit platform::ProgressGate* tRunGate;
void guiPostProgressIfDue(int64_t done, int64_t total);
// Offered after every record: between posts it costs a load or two, as the
// clock is read only while a post may be due.
inline void guiPostProgress(int64_t done, int64_t total) {
    const platform::ProgressGate* gate = tRunGate;
    if (!gate || gate->isOpen())
        guiPostProgressIfDue(done, total);
}
bool guiAskWarning(uint8_t number);
bool guiCheckAbort();
void guiPostFinished();
// Ends a run that failed: the message (an English key) is kept for the sheet.
void guiPostError(std::string_view message);
// The clock below, read by the worker and by the sheet's estimate.
double guiCurrentTime();

// Main thread side.
void guiAnswerWarning(bool continueRun);
void guiRequestStop();
// Waits for the worker to end; it has been let go (Stop) or has posted its end.
void guiJoinWorker();
// Stops a worker wherever it is (a warning waiting is answered Stop) and
// waits for it, and so for its gate's waker: no thread of a run is left.
// Also runs by itself when the program exits.
void guiShutdown();
// Takes every notification posted so far, oldest first.
std::vector<Notification> guiTakeNotifications();
// Blocks until a notification is queued or the timeout passes; tests use it
// in place of an event loop.
bool guiWaitForNotification(std::chrono::milliseconds timeout);
// Called on the posting thread (the worker) after each post, so a window can
// schedule a drain; it must not wait for the main thread. Set only while no
// worker runs.
void guiSetNotificationWakeup(std::function<void()> wakeup);

// The clock behind guiCurrentTime and the sheet's estimate; nullptr restores
// the real one, the progress gate's. Tests and the screenshot install another
// while no worker runs; a change of clock forgets the time of the last post,
// a reading of the other clock.
void guiSetClock(double (*clock)());

} // namespace pellaq
