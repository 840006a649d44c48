#include "FileReplace.h"

#include "BinaryStream.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::mutex gHookLock;
std::function<bool(FileStep, const fs::path&)> gHook;
std::atomic<bool> gHookSet{false};

bool faulted(FileStep step, const fs::path& p) {
    if (!gHookSet.load(std::memory_order_acquire))
        return false;
    std::function<bool(FileStep, const fs::path&)> hook;
    {
        std::lock_guard<std::mutex> g(gHookLock);
        hook = gHook;
    }
    return hook && hook(step, p);
}

// Six characters that differ between threads and processes alike.
std::string randomPart() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    std::string s(6, 'a');
    for (auto& c : s)
        c = alphabet[rng() % (sizeof alphabet - 1)];
    return s;
}

fs::path besideName(const fs::path& target, const char* tail) {
    return target.parent_path() / (target.filename().string() + "." + randomPart() + tail);
}

constexpr int kTries = 100;

} // namespace

void setFileStepFaultHook(std::function<bool(FileStep, const fs::path&)> hook) {
    std::lock_guard<std::mutex> g(gHookLock);
    gHookSet.store(static_cast<bool>(hook), std::memory_order_release);
    gHook = std::move(hook);
}

std::optional<UniqueFile> createBeside(const fs::path& target) {
    for (int i = 0; i < kTries; ++i) {
        fs::path p = besideName(target, ".tmp~");
        if (faulted(FileStep::Create, p))
            return std::nullopt;
        int error = 0;
        auto s = BinaryStream::openNoFollow(p, BinaryStream::NoFollow::CreateNew, &error);
        if (s)
            return UniqueFile{p, s};
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

bool mayReplace(const fs::path& target) {
    struct stat folder {}, file {};
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (::stat(parent.c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX))
        return true;
    if (::lstat(target.c_str(), &file) != 0)
        return true;
    const uid_t me = ::geteuid();
    return me == 0 || file.st_uid == me || folder.st_uid == me;
}

std::optional<fs::path> keepAside(const fs::path& file, bool& moved) {
    moved = false;
    if (!mayReplace(file))
        return std::nullopt;
    for (int i = 0; i < kTries; ++i) {
        fs::path p = besideName(file, ".old~");
        // A faulted link behaves as on a file system without hard links.
        int error = EPERM;
        if (!faulted(FileStep::Link, p)) {
            if (::link(file.c_str(), p.c_str()) == 0)
                return p;
            error = errno;
        }
        if (error == EEXIST)
            continue;
        if (error != EPERM && error != EXDEV && error != EOPNOTSUPP && error != EMLINK)
            return std::nullopt;
        // No hard links here: move the file aside under a name that is still free.
        if (faulted(FileStep::Rename, p))
            return std::nullopt;
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, p.c_str(), RENAME_NOREPLACE) == 0) {
            moved = true;
            return p;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

bool renameFile(const fs::path& from, const fs::path& to) {
    if (faulted(FileStep::Rename, to))
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace platform
