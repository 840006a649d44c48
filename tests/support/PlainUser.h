// Checks that need file permissions to bind, as they bind a user: root
// passes them all, so as root (as CI runs) they run in a child under a
// plain user's uid instead of being skipped.
#pragma once

#include "tests/support/OtherUser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

// Runs `body`, whose checks are gtest's own, as a plain user: here where
// this process is one, else in a child under SharedPlace::kMe, to whom
// `dir` and all it holds are given first. A check failed in the child (its
// message printed there) or a child that could not become that user fails
// the test here.
inline void asPlainUser(const std::filesystem::path& dir, const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    constexpr uid_t me = SharedPlace::kMe;
    std::error_code ec;
    bool given = ::lchown(dir.c_str(), me, me) == 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         given && !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        given = ::lchown(it->path().c_str(), me, me) == 0;
    ASSERT_TRUE(given && !ec) << "the folder could not be given to the plain user";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t groups[] = {me};
        if (::setgroups(1, groups) != 0 || ::setgid(me) != 0 || ::setuid(me) != 0)
            ::_exit(100);
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 101;
    EXPECT_EQ(code, 0) << (code == 100 ? "the child could not become a plain user"
                           : code == 1 ? "a check failed as the plain user (its message is above)"
                                       : "the child did not finish");
}

} // namespace fixtures
