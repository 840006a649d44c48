#include "FileModes.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex gHookLock;
std::function<int(int)> gHook;
std::atomic<bool> gHookSet{false};

int faulted(int fd) {
    if (!gHookSet.load(std::memory_order_acquire))
        return 0;
    std::function<int(int)> hook;
    {
        std::lock_guard<std::mutex> g(gHookLock);
        hook = gHook;
    }
    return hook ? hook(fd) : 0;
}

// umask(2) can only be read by setting it, which would change the mode of
// whatever another thread creates meanwhile; the kernel also shows it here.
mode_t readUmask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 022;
    char buffer[4096];
    ssize_t n = 0;
    do
        n = ::read(fd, buffer, sizeof buffer - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return 022;
    buffer[n] = '\0';
    const char* at = std::strstr(buffer, "\nUmask:");
    unsigned mask = 022;
    if (!at || std::sscanf(at + 7, "%o", &mask) != 1)
        return 022;
    return mode_t(mask & 0777);
}

} // namespace

unsigned plainCreateMode() {
    // Keyed by the process: a forked child reads its own.
    static std::atomic<long> cached{-1};
    const long pid = long(::getpid());
    long packed = cached.load(std::memory_order_relaxed);
    if ((packed >> 12) != pid) {
        packed = (pid << 12) | long(readUmask());
        cached.store(packed, std::memory_order_relaxed);
    }
    return 0666u & ~unsigned(packed & 0777);
}

ReplacementMode replacementMode(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return {unsigned(st.st_mode & 07777), true};
    return {plainCreateMode(), false};
}

bool ReplacementMode::atCreate(int fd, int* error) const {
    if (error)
        *error = 0;
    return !replaces || giveMode(fd, mode, error);
}

bool ReplacementMode::beforeRename(int fd, int* error) const {
    if (error)
        *error = 0;
    return replaces || giveMode(fd, mode, error);
}

bool giveMode(int fd, unsigned mode, int* error) {
    int e = faulted(fd);
    if (!e && ::fchmod(fd, mode_t(mode)) != 0)
        e = errno;
    if (error)
        *error = e;
    return e == 0 || e == ENOSYS || e == EOPNOTSUPP || e == EPERM;
}

void setModeChangeFaultHook(std::function<int(int fd)> hook) {
    std::lock_guard<std::mutex> g(gHookLock);
    gHookSet.store(static_cast<bool>(hook), std::memory_order_release);
    gHook = std::move(hook);
}

} // namespace platform
