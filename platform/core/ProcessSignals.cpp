#include "platform/core/ProcessSignals.h"

#include "platform/core/Runtime.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");
int gPipe[2] = {-1, -1};

void onStopSignal(int) {
    const int saved = errno;
    gStop.store(true);
    const char byte = 1;
    // Non-blocking: with the pipe full the loop has a byte to wake on already.
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

// The three signals run `onStop`, or keep what they do without one. The
// file size limit's signal is ignored either way.
void setUpProcessSignals(void (*onStop)(int)) {
    if (onStop) {
        struct sigaction action = {};
        action.sa_handler = onStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }
    // The default would end the program mid-run with nothing shown.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace

int setUpStopSignals() {
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gPipe[0] = gPipe[1] = -1;
    setUpProcessSignals(gPipe[0] >= 0 ? &onStopSignal : nullptr);
    return gPipe[0];
}

bool stopRequested() { return gStop.load(std::memory_order_relaxed); }

bool yieldThenStopRequested() {
    yieldToEventLoop();
    return stopRequested();
}

} // namespace platform
