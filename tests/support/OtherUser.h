// Runs a check as another user, and sets up what they plant, for the cases a
// shared folder makes: only root can take another user's part.
#pragma once

#include "tests/support/SyntheticMap.h"

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>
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

// Two users beside a folder both may write: "mine" and "theirs" hold a file
// of each, writable by anyone, so only a save's care keeps them as they are.
struct SharedPlace {
    static constexpr uid_t kOther = 40001, kMe = 40002;

    explicit SharedPlace(const std::filesystem::path& at)
        : root(at), shared(at / "shared"), myNotes(at / "mine" / "notes.txt"), theirSecret(at / "theirs" / "secret") {}

    // "" when all stands, else what could not be given to its owner.
    std::string make(mode_t sharedMode) const {
        std::filesystem::permissions(root, std::filesystem::perms(0711));
        for (const auto& [sub, owner] : {std::pair{"mine", kMe}, std::pair{"theirs", kOther}}) {
            std::filesystem::create_directory(root / sub);
            if (::chown((root / sub).c_str(), owner, owner) != 0)
                return (root / sub).string();
        }
        for (const auto& [file, owner, bytes] : {std::tuple{myNotes, kMe, "my notes"},
                                                 std::tuple{theirSecret, kOther, "their secret"}}) {
            writeFile(file, bytes);
            ::chmod(file.c_str(), 0666);
            if (::chown(file.c_str(), owner, owner) != 0)
                return file.string();
        }
        std::filesystem::create_directory(shared);
        ::chmod(shared.c_str(), sharedMode);
        return "";
    }

    std::filesystem::path root, shared, myNotes, theirSecret;
};

// The shared folder's two kinds: only in a sticky one may none but a
// name's owner replace it.
struct SharedMode {
    const char* what;
    mode_t mode;
    bool sticky() const { return (mode & S_ISVTX) != 0; }
};
inline constexpr SharedMode kSharedModes[] = {{"a sticky shared folder", 01777}, {"a shared folder", 0777}};

// What the other user puts at a name (`make` gives 0 when it stands), with
// files named from a SharedPlace's root.
struct Plant {
    using Make = std::function<int(const std::filesystem::path& at, const std::filesystem::path& root)>;
    const char* what;
    Make make;
    bool folder;
};

inline Plant::Make linkTo(const char* file) {
    return [file](const std::filesystem::path& at, const std::filesystem::path& root) {
        return ::symlink((root / file).c_str(), at.c_str());
    };
}

inline Plant::Make secondNameOf(const char* file) {
    return [file](const std::filesystem::path& at, const std::filesystem::path& root) {
        return ::link((root / file).c_str(), at.c_str());
    };
}

inline std::vector<Plant> theirPlants() {
    return {
        {"a link to a file of the user's", linkTo("mine/notes.txt"), false},
        {"a link to a file of theirs", linkTo("theirs/secret"), false},
        {"a file of theirs", secondNameOf("theirs/secret"), false},
        {"a folder of theirs",
         [](const std::filesystem::path& at, const std::filesystem::path&) {
             if (::mkdir(at.c_str(), 0755) != 0)
                 return -1;
             writeFile(at / "inside", "theirs");
             return 0;
         },
         true},
    };
}

// True when what stands there is the other user's.
inline bool isTheirs(const std::string& standing) {
    return standing.find(" of " + std::to_string(SharedPlace::kOther)) != std::string::npos;
}

} // namespace fixtures
