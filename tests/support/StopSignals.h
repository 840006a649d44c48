// A stop signal sent to program code that runs in a child process, so that
// the test runner lives on whatever the signal does, and what the folder
// holds afterwards.
#pragma once

#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

struct StopSignal {
    int number;
    const char* name;
};
// A terminal's Ctrl+C, a termination request, a logout.
inline const StopSignal kStopSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// Runs `body` in a child with the programs' stop signals set up, unless
// `setUp` is false (the signal then does what it does by default). Gives
// body's result (0 for all well), or 200 plus the number of the signal that
// ended the child. The child leaves by _exit: the parent's fixtures stay.
inline int inChild(const std::function<int()>& body, bool setUp = true) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (setUp && platform::setUpStopSignals() < 0)
            ::_exit(199);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return 200 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Raises `signal` once: at the first hand-over to the event loop, or when
// `raise` is called first (for work that fails before it hands over).
// For a child: it takes over the event pump.
class SignalOnHandOver {
public:
    explicit SignalOnHandOver(int signal) : signal_(signal) {
        platform::setPumpInterval(0);
        platform::setEventPump([this] { raise(); });
    }
    void raise() {
        if (!std::exchange(raised_, true))
            std::raise(signal_);
    }
    // Raised, and taken as a stop request.
    bool stopTaken() const { return raised_ && platform::stopRequested(); }

private:
    int signal_;
    bool raised_ = false;
};

// The names in `folder`, sorted: a temporary file left behind shows as one
// name too many, whatever it is called.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace fixtures
