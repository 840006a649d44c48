// A program's whole life in a child process: the body builds the
// application, runs it and returns main's result; the child then leaves by
// exit(), so the static objects are destroyed after it as after a program's
// main. The test runner lives on whatever the end does (an abort, a signal).
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

struct ProgramEnd {
    bool exited = false; // by exit(), with `code`
    int code = 0;
    int signal = 0; // the signal that ended it, or 0
    bool timedOut = false;
    bool clean() const { return exited && code == 0; }
    std::string text() const {
        if (timedOut)
            return "did not end in time";
        if (signal)
            return "ended by signal " + std::to_string(signal);
        return "exited with " + std::to_string(code);
    }
};

// Runs `body` in a child and awaits its end, for `bound` at most (the child
// is then killed). The sanitizers' reports go to the child's stderr.
inline ProgramEnd endOf(const std::function<int()>& body, std::chrono::seconds bound = std::chrono::seconds(180)) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        std::exit(body());
    ProgramEnd end;
    if (pid < 0) {
        end.code = -1;
        return end;
    }
    const auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            break;
        if (got < 0 && errno != EINTR) {
            end.code = -1;
            return end;
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            end.timedOut = true;
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else if (WIFEXITED(status)) {
        end.exited = true;
        end.code = WEXITSTATUS(status);
    }
    return end;
}

// The arguments a program's main gets: its name alone.
struct ProgramArguments {
    explicit ProgramArguments(const char* name) : name_(name) { argv_[0] = name_.data(); }
    int argc = 1;
    char** argv() { return argv_; }

private:
    std::string name_;
    char* argv_[2] = {nullptr, nullptr};
};

} // namespace fixtures
