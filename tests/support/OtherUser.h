// Runs a check as another user, for the cases a shared folder makes: only
// root can take another user's part.
#pragma once

#include <functional>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

// Runs `body` in a child process under `uid`; its exit code is the number of
// failed checks (100: the child could not become that user).
inline int asAnotherUser(uid_t uid, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// A second process under `uid` that runs `act` each time `run()` asks and
// answers with its result: another user's move at a moment a test picks,
// from inside a step of the user's own (a child under asAnotherUser
// included). Made before that child, so that it inherits the pipes.
class AnotherUserOnCall {
public:
    AnotherUserOnCall(uid_t uid, const std::function<int()>& act) {
        if (::pipe(ask_) != 0 || ::pipe(answer_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ask_[1]);
            ::close(answer_[0]);
            const bool became = ::setgid(uid) == 0 && ::setuid(uid) == 0;
            char c = 0;
            while (::read(ask_[0], &c, 1) == 1) {
                c = became ? char(act()) : char(100);
                if (::write(answer_[1], &c, 1) != 1)
                    break;
            }
            ::_exit(0);
        }
        ::close(ask_[0]);
        ::close(answer_[1]);
    }
    AnotherUserOnCall(const AnotherUserOnCall&) = delete;
    AnotherUserOnCall& operator=(const AnotherUserOnCall&) = delete;
    ~AnotherUserOnCall() {
        ::close(ask_[1]);
        ::close(answer_[0]);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    // The act's result (0: done), or 101 when the other process is gone.
    int run() {
        char c = 0;
        if (pid_ <= 0 || ::write(ask_[1], &c, 1) != 1 || ::read(answer_[0], &c, 1) != 1)
            return 101;
        return c;
    }

private:
    int ask_[2] = {-1, -1};
    int answer_[2] = {-1, -1};
    pid_t pid_ = -1;
};

} // namespace fixtures
