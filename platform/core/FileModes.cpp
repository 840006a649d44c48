#include "FileModes.h"

#include "FileReplace.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// umask(2) is read only by setting it, which would change what another
// thread creates meanwhile: so it is read before main, where none runs yet.
// Negative until then, for a create made by another file's initialiser.
std::atomic<int> gUmask{-1};

int readUmask() {
    const mode_t mask = ::umask(077);
    ::umask(mask);
    gUmask.store(int(mask & 0777), std::memory_order_relaxed);
    return int(mask & 0777);
}

[[maybe_unused]] const int gUmaskAtStartUp = readUmask();

constexpr const char* kAclName = "system.posix_acl_access";
constexpr const char kUserPrefix[] = "user.";

bool notHeld(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

// One extended attribute's value, or none.
bool attributeOf(int fd, const char* name, std::string& value) {
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t n = ::fgetxattr(fd, name, nullptr, 0);
        if (n < 0)
            return false;
        value.resize(size_t(n));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> userAttributesOf(int fd) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string names;
    const ssize_t n = ::flistxattr(fd, nullptr, 0);
    if (n <= 0)
        return out;
    names.resize(size_t(n));
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got <= 0)
        return out;
    names.resize(size_t(got));
    for (size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        std::string value;
        if (name.rfind(kUserPrefix, 0) == 0 && attributeOf(fd, name.c_str(), value))
            out.emplace_back(name, std::move(value));
    }
    return out;
}

bool mayKeep(const struct stat& st) {
    const uid_t me = ::geteuid();
    return S_ISREG(st.st_mode) && (me == 0 || st.st_uid == me);
}

ReplacementMode fromStat(const struct stat& st) {
    ReplacementMode r;
    r.mode = unsigned(st.st_mode & 07777);
    r.replaces = true;
    r.stood = true;
    r.owner = st.st_uid;
    r.group = st.st_gid;
    return r;
}

ReplacementMode plain(unsigned asked) {
    ReplacementMode r;
    r.mode = plainCreateMode(asked);
    return r;
}

// Another user's file, or one this user may not keep: a plain create's mode,
// opened to no one the file kept out. Only the group and others are
// narrowed: the file is the user's own, and another user's swapped-in file
// of mode 0000 must not lock them out of it.
ReplacementMode narrowed(const struct stat& st, unsigned asked) {
    if (!S_ISREG(st.st_mode))
        return plain(asked);
    ReplacementMode r = plain(asked & (unsigned(S_IRWXU) | unsigned(st.st_mode & 077)));
    r.stood = true;
    r.group = st.st_gid;
    return r;
}

// A file that ends in another group than the replaced one's: its members
// were others to that file, and get what others had.
unsigned forTheGroupItHas(int fd, unsigned mode, gid_t group) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_gid == group)
        return mode;
    return (mode & ~unsigned(S_IRWXG)) | ((mode & S_IRWXO) << 3);
}

// The replaced file's owner and group where this user may give them: root
// both, anyone else a group they are a member of. False where either differs.
bool keepOwners(int fd, uid_t owner, gid_t group) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const bool root = ::geteuid() == 0;
    const uid_t u = root && st.st_uid != owner ? owner : uid_t(-1);
    const gid_t g = st.st_gid != group ? group : gid_t(-1);
    if (u != uid_t(-1) || g != gid_t(-1)) {
        // Refused (not a member, or FAT): the file stays as made.
        (void)::fchown(fd, u, g);
        if (::fstat(fd, &st) != 0)
            return false;
    }
    return st.st_uid == owner && st.st_gid == group;
}

// 0, or the error of an attribute the file system holds but refused.
int putAttribute(int fd, const char* name, const std::string& value) {
    if (::fsetxattr(fd, name, value.data(), value.size(), 0) == 0 || notHeld(errno))
        return 0;
    return errno;
}

} // namespace

unsigned plainCreateMode(unsigned asked) {
    int mask = gUmask.load(std::memory_order_relaxed);
    if (mask < 0)
        mask = readUmask();
    return asked & 0777 & ~unsigned(mask);
}

void setUmask(unsigned mask) {
    ::umask(mode_t(mask & 0777));
    gUmask.store(int(mask & 0777), std::memory_order_relaxed);
}

ReplacementMode replacementModeOf(int fd, unsigned asked) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return plain(asked);
    if (!mayKeep(st))
        return narrowed(st, asked);
    ReplacementMode r = fromStat(st);
    if (!attributeOf(fd, kAclName, r.acl))
        r.acl.clear();
    r.attributes = userAttributesOf(fd);
    return r;
}

ReplacementMode replacementMode(const std::filesystem::path& target, unsigned asked) {
    if (detail::stepFaulted(FileStep::Examine, target))
        return plain(asked);
    // O_PATH opens nothing but the name: no device is woken, no FIFO waited on.
    const int at = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0)
        return plain(asked);
    struct stat st {};
    const bool seen = ::fstat(at, &st) == 0;
    ::close(at);
    if (!seen)
        return plain(asked);
    if (!mayKeep(st))
        return narrowed(st, asked);
    // Attributes are read through a descriptor that can read them: the same file, else none.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? fromStat(st) : narrowed(st, asked);
    struct stat again {};
    ReplacementMode r = plain(asked);
    if (::fstat(fd, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino)
        r = replacementModeOf(fd, asked);
    else if (::fstat(fd, &again) == 0)
        r = narrowed(again, asked);
    ::close(fd);
    return r;
}

bool ReplacementMode::give(int fd, int* error) const {
    unsigned m = mode;
    int e = 0;
    if (replaces) {
        if (!keepOwners(fd, owner, group))
            m &= ~unsigned(S_ISUID | S_ISGID);
        for (const auto& [name, value] : attributes)
            if (!e)
                e = putAttribute(fd, name.c_str(), value);
        // The ACL sets the mode's bits, which may take away the owner's
        // write permission that the attributes need: it comes after them.
        if (!e && !acl.empty())
            e = putAttribute(fd, kAclName, acl);
    }
    if (stood) {
        if (!e && acl.empty() && ::fremovexattr(fd, kAclName) != 0 && errno != ENODATA && !notHeld(errno))
            e = errno;
        m = forTheGroupItHas(fd, m, group);
    }
    const bool ok = !e && giveMode(fd, m, &e);
    if (error)
        *error = ok ? 0 : e;
    return ok;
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
