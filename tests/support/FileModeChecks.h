// For tests of the modes a write beside its target gives: the modes a
// replaced file may have, a file system that keeps none (a fault hook, or a
// real FAT image where the tools are installed), and another user's try at
// the files being written.
#pragma once

#include "platform/core/FileModes.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SyntheticMap.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

// The modes a replaced file keeps: private, group-readable, readable by
// others but not the group, executable, set-group-ID.
inline constexpr unsigned kReplacedModes[] = {0600, 0640, 0604, 0755, 02750};

inline unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : ~0u;
}

// The mode change hook for one scope.
struct ModeFaults {
    explicit ModeFaults(std::function<int(int fd)> hook) { platform::setModeChangeFaultHook(std::move(hook)); }
    ~ModeFaults() { platform::setModeChangeFaultHook(nullptr); }
    ModeFaults(const ModeFaults&) = delete;
    ModeFaults& operator=(const ModeFaults&) = delete;
};

// Runs `body` in a child process under umask `mask`; its exit code is the
// number of failed checks.
inline int underUmask(mode_t mask, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        platform::setUmask(mask);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// Another user's try at every file in `folder` but `except`: 0 when at least
// one was there and each refused them with EACCES, 1 when one opened or
// failed otherwise, 2 when there was none.
inline int theyAreRefusedAll(const std::filesystem::path& folder, const std::string& except = "") {
    int tried = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().filename() == except)
            continue;
        ++tried;
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return 1;
        }
        if (errno != EACCES)
            return 1;
    }
    return tried ? 0 : 2;
}

// A sticky folder both users may write, under a root others may only pass
// through: where another user would find the files being written.
struct StickyPlace {
    explicit StickyPlace(const TempDir& dir) : place(dir.path()) { made = place.make(01777); }
    std::filesystem::path folder() const { return place.shared; }
    SharedPlace place;
    std::string made;
};

// A FAT file system in an image, mounted through FUSE for the scope: a file
// system without modes or hard links. Unmounted when `mounted` is false
// (the tools missing, or no FUSE here).
class FatImage {
public:
    explicit FatImage(const TempDir& dir) : image_(dir / "fat.img"), at_(dir / "fat") {
        if (!tool("mkfs.vfat") || !tool("fusefat"))
            return;
        std::filesystem::create_directory(at_);
        const std::string img = quoted(image_), mnt = quoted(at_);
        mounted_ = std::system(("truncate -s 8M " + img + " && mkfs.vfat " + img + " >/dev/null 2>&1").c_str()) == 0 &&
                   std::system(("fusefat -o rw+ " + img + " " + mnt + " >/dev/null 2>&1").c_str()) == 0;
    }
    ~FatImage() {
        if (mounted_)
            (void)std::system(("fusermount -u " + quoted(at_) + " >/dev/null 2>&1").c_str());
    }
    FatImage(const FatImage&) = delete;
    FatImage& operator=(const FatImage&) = delete;
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return at_; }

private:
    static bool tool(const char* name) {
        return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
    }
    static std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
    std::filesystem::path image_, at_;
    bool mounted_ = false;
};

} // namespace fixtures
