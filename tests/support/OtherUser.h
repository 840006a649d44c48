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

} // namespace fixtures
