#include "pellaq/GUIWrapper.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <system_error>

namespace pellaq {

std::mutex gPatchMutex;
std::condition_variable gPatchCondition;
std::thread gWorkerThread;
std::atomic<uint8_t> gStopRequested{0};
uint8_t gWarningNumber = 0;
uint8_t gWarningPending = 0;
uint8_t gContinueAnswer = 1;
int64_t gDoneBytes = 0;
int64_t gTotalBytes = 0;
std::string gErrorText;
thread_local constinit platform::ProgressGate* tRunGate = nullptr;

namespace {

// The time of the last Update post, a reading of gClock. Only the
// posting thread touches it (a run's worker, or the screenshot while none
// runs), and guiSetClock while no worker runs; it lives on across runs.
double gLastUpdateTime = 0;

std::mutex gQueueMutex;
std::condition_variable gQueueCondition;
std::deque<Notification> gQueue;
std::function<void()> gWakeup;
// While set, every warning is answered Stop at once.
bool gShuttingDown = false;

// Steady rather than calendar time: a clock set back must not stall the
// throttle. The coarse clock: the worker asks after every record, and the
// throttle and the estimate need no finer steps than a few ms. It is the
// gate's own, so what the gate is fed is what its waker reads.
double (*const realClock)() = &platform::ProgressGate::now;

std::atomic<double (*)()> gClock{realClock};

// A worker's body: the run's gate lives as long as the run, and its waker
// is joined before the worker ends.
void runWorker(void (*entry)()) {
    platform::ProgressGate gate;
    tRunGate = &gate;
    entry();
    tRunGate = nullptr;
}

void post(Notification n) {
    {
        std::lock_guard lock(gQueueMutex);
        gQueue.push_back(n);
    }
    gQueueCondition.notify_all();
    if (gWakeup)
        gWakeup();
}

} // namespace

std::string_view notificationName(Notification n) {
    switch (n) {
    case Notification::Update: return "Update";
    case Notification::Warning: return "Warning";
    case Notification::Finished: return "Finished";
    case Notification::Error: return "Error";
    }
    return "";
}

int guiInitSync() {
    // The standard mutex and condition variable need no set-up that can fail.
    return 0;
}

int guiCreateThread(void (*entry)()) {
    if (gWorkerThread.joinable())
        return EBUSY; // one run at a time
    // Registered after every static object exists, so at exit the worker is
    // stopped and joined before any of them is destroyed.
    static const bool reaper = [] { return std::atexit(guiShutdown) == 0; }();
    (void)reaper;
    try {
        gWorkerThread = std::thread(runWorker, entry);
    } catch (const std::system_error& e) {
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    return 0;
}

void guiPostProgressIfDue(int64_t done, int64_t total) {
    double (*const clock)() = gClock.load();
    const double now = clock();
    // The gate shuts only on the real clock; another one is read every time.
    platform::ProgressGate* const gate = clock == realClock ? tRunGate : nullptr;
    if (now - gLastUpdateTime < 1.0) {
        if (gate)
            gate->closeUntil(gLastUpdateTime + 1.0, now);
        return;
    }
    gLastUpdateTime = now;
    if (gate)
        gate->closeUntil(now + 1.0, now);
    {
        std::lock_guard lock(gPatchMutex);
        gDoneBytes = done;
        gTotalBytes = total;
    }
    post(Notification::Update);
}

bool guiAskWarning(uint8_t number) {
    {
        std::lock_guard lock(gPatchMutex);
        if (gShuttingDown)
            return false;
        gWarningNumber = number;
        gWarningPending = 1;
    }
    // Posted outside the lock, so a wakeup that reads the shared state cannot
    // deadlock; the answer cannot come before the post is seen.
    post(Notification::Warning);
    std::unique_lock lock(gPatchMutex);
    gPatchCondition.wait(lock, [] { return gWarningPending == 0 || gShuttingDown; });
    return !gShuttingDown && gContinueAnswer == 1;
}

bool guiCheckAbort() {
    // The common case costs no lock; a request seen here is checked again under it.
    if (gStopRequested.load(std::memory_order_relaxed) != 1)
        return true;
    {
        std::lock_guard lock(gPatchMutex);
        if (gStopRequested != 1)
            return true;
    }
    bool answer = guiAskWarning(0);
    std::lock_guard lock(gPatchMutex);
    gStopRequested = 0;
    return answer;
}

void guiPostFinished() {
    post(Notification::Finished);
}

void guiPostError(std::string_view message) {
    {
        std::lock_guard lock(gPatchMutex);
        gErrorText = std::string(message);
    }
    post(Notification::Error);
}

double guiCurrentTime() {
    return gClock.load()();
}

void guiAnswerWarning(bool continueRun) {
    {
        std::lock_guard lock(gPatchMutex);
        gContinueAnswer = continueRun ? 1 : 0;
        gWarningPending = 0;
    }
    gPatchCondition.notify_one();
}

void guiRequestStop() {
    std::lock_guard lock(gPatchMutex);
    gStopRequested = 1;
}

void guiJoinWorker() {
    if (gWorkerThread.joinable())
        gWorkerThread.join();
}

void guiShutdown() {
    {
        std::lock_guard lock(gPatchMutex);
        gShuttingDown = true;
        gStopRequested = 1;
    }
    gPatchCondition.notify_all();
    guiJoinWorker();
    std::lock_guard lock(gPatchMutex);
    gShuttingDown = false;
    gStopRequested = 0;
    gWarningPending = 0;
}

std::vector<Notification> guiTakeNotifications() {
    std::lock_guard lock(gQueueMutex);
    std::vector<Notification> taken(gQueue.begin(), gQueue.end());
    gQueue.clear();
    return taken;
}

bool guiWaitForNotification(std::chrono::milliseconds timeout) {
    std::unique_lock lock(gQueueMutex);
    return gQueueCondition.wait_for(lock, timeout, [] { return !gQueue.empty(); });
}

void guiSetNotificationWakeup(std::function<void()> wakeup) {
    gWakeup = std::move(wakeup);
}

void guiSetClock(double (*clock)()) {
    double (*const next)() = clock ? clock : realClock;
    // No worker runs, so the worker's own last post time may be reset here.
    if (gClock.exchange(next) != next)
        gLastUpdateTime = 0;
}

} // namespace pellaq
