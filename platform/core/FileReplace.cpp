/*
 * Makes new files under fresh random names beside a target, gives an existing file a second name
 * (a hard link, or a rename or copy where links fail) and renames files into place. makeBeside and
 * the loops in keepAside and keepBackup try up to kTries names, moving on only while a name is
 * taken (EEXIST). linkAs, makeBeside, renameFile and the renames in keepAside and keepBackup first
 * ask the fault hook, so tests can make those steps fail as the system would. mayReplace and
 * mayFollowLink apply the sticky-folder rules that decide whether a second name may be made or a
 * link followed.
 */
#include "FileReplace.h"

#include "BinaryStream.h"
#include "FileModes.h"
#include "ReadOpen.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::mutex gHookLock;
std::function<bool(FileStep, const fs::path&)> gHook;
// Read without the lock, so a step pays only an atomic load while no hook is set;
// setFileStepFaultHook changes it under gHookLock together with gHook.
std::atomic<bool> gHookSet{false};

bool faulted(FileStep step, const fs::path& p) { return detail::stepFaulted(step, p); }

// Six characters that differ between threads and processes alike.
std::string randomPart() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One engine per thread, seeded from random_device with the process id in the high bits, so
    // threads share no state and need no lock.
    thread_local std::mt19937_64 rng{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    std::string s(6, 'a');
    for (auto& c : s)
        c = alphabet[rng() % (sizeof alphabet - 1)];
    return s;
}

fs::path besideName(const fs::path& target, const char* tail) {
    // A target "d/m.map" with tail ".tmp~" gives "d/m.map.k3Jx9a.tmp~"; a target without a folder
    // gives a name relative to the working directory.
    return target.parent_path() / (target.filename().string() + "." + randomPart() + tail);
}

constexpr int kTries = 100;

// These errors are read as the file system making no hard link here; callers then fall back to a
// rename or a copy, and stop on any other error.
bool noHardLinks(int error) { return error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == EMLINK; }

// link(2) to the fresh name `p`: 0, or the system's error number. A faulted
// link behaves as on a file system without hard links.
int linkAs(const fs::path& file, const fs::path& p) {
    // EPERM is one that noHardLinks accepts, so a test's fault drives the caller into its
    // fallback.
    if (faulted(FileStep::Link, p))
        return EPERM;
    return ::link(file.c_str(), p.c_str()) == 0 ? 0 : errno;
}

// The first fresh name beside `target` at which `make` creates a file.
// `make` gives 0 or the system's error number, and only EEXIST tries
// another name; `error` gets the last one.
template <class Make>
std::optional<fs::path> makeBeside(const fs::path& target, int& error, Make make) {
    // Starting at EEXIST lets the loop run at least once; it ends at the first success, at any
    // other error, or after kTries taken names with error still EEXIST. A faulted create reports
    // EIO without calling make.
    error = EEXIST;
    for (int i = 0; i < kTries && error == EEXIST; ++i) {
        fs::path p = besideName(target, ".tmp~");
        if (faulted(FileStep::Create, p)) {
            error = EIO;
            break;
        }
        error = make(p);
        if (error == 0)
            return p;
    }
    return std::nullopt;
}

} // namespace

bool detail::stepFaulted(FileStep step, const fs::path& p) {
    if (!gHookSet.load(std::memory_order_acquire))
        return false;
    std::function<bool(FileStep, const fs::path&)> hook;
    {
        std::lock_guard<std::mutex> g(gHookLock);
        // Copied under the lock and called outside it, so a hook that runs long or sets a new hook
        // holds no lock.
        hook = gHook;
    }
    return hook && hook(step, p);
}

void setFileStepFaultHook(std::function<bool(FileStep, const fs::path&)> hook) {
    std::lock_guard<std::mutex> g(gHookLock);
    // The flag may say set a moment before gHook holds the new hook; stepFaulted reads gHook under
    // this lock and tests it for emptiness before calling it.
    gHookSet.store(static_cast<bool>(hook), std::memory_order_release);
    gHook = std::move(hook);
}

namespace {

// Made its owner's alone, and so kept while written: another user's
// descriptor opened meanwhile would outlive any later change.
std::shared_ptr<BinaryStream> makeToReplace(const fs::path& at, const fs::path& target, unsigned asked, int* error) {
    int e = 0;
    auto s = BinaryStream::openNoFollow(at, BinaryStream::NoFollow::CreateNew, &e);
    if (s)
        s->giveAtClose(replacementMode(target, asked));
    // 0 on success; a failed open that gave no error number still reports EIO, so a failure never
    // reads as 0.
    if (error)
        *error = s ? 0 : e ? e : EIO;
    return s;
}

} // namespace

bool replaceWithBytes(const fs::path& target, const void* bytes, size_t size, unsigned asked) {
    auto made = createBeside(target, asked);
    if (!made)
        return false;
    made->stream->writeThrough(bytes, size);
    // Both the close and the rename must succeed; otherwise the temporary is removed and target is
    // left as it was.
    if (made->stream->close() && renameFile(made->path, target))
        return true;
    ::unlink(made->path.c_str());
    return false;
}

std::shared_ptr<BinaryStream> createToReplace(const fs::path& at, const fs::path& target, int* error) {
    return makeToReplace(at, target, 0666, error);
}

std::optional<UniqueFile> createBeside(const fs::path& target, unsigned asked, int* error) {
    std::shared_ptr<BinaryStream> s;
    int e = 0;
    const auto p = makeBeside(target, e, [&s, &target, asked](const fs::path& at) {
        int made = 0;
        s = makeToReplace(at, target, asked, &made);
        // The stream's error is passed on, so only EEXIST makes makeBeside try another name; s
        // holds the stream of the name that worked.
        return s ? 0 : made;
    });
    if (error)
        *error = p ? 0 : e;
    if (!p)
        return std::nullopt;
    return UniqueFile{*p, s};
}

bool mayReplace(const fs::path& target) {
    struct stat folder {}, file {};
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (::stat(parent.c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX))
        return true;
    // lstat judges a link by its own owner; with no file at target nothing stands to be kept from
    // replacing.
    if (::lstat(target.c_str(), &file) != 0)
        return true;
    const uid_t me = ::geteuid();
    // In a sticky folder, a file of another user in another user's folder gives false unless the
    // effective user is root.
    return me == 0 || file.st_uid == me || folder.st_uid == me;
}

bool mayFollowLink(const fs::path& link) {
    struct stat folder {}, st {};
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    const fs::path parent = link.has_parent_path() ? link.parent_path() : fs::path(".");
    // Unlike mayReplace, a folder that cannot be examined refuses the link.
    if (::stat(parent.c_str(), &folder) != 0)
        return false;
    // Only a folder both sticky and writable by all users restricts links; a sticky folder with
    // mode 1775 does not.
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    // As the kernel's, the rule holds for root too.
    return st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

std::optional<fs::path> keepAside(const fs::path& file, bool& moved) {
    moved = false;
    // Where the sticky rule forbids removing the file, a second name could never be removed again,
    // so none is made.
    if (!mayReplace(file))
        return std::nullopt;
    for (int i = 0; i < kTries; ++i) {
        fs::path p = besideName(file, ".old~");
        const int error = linkAs(file, p);
        if (error == 0)
            return p;
        if (error == EEXIST)
            continue;
        if (!noHardLinks(error))
            return std::nullopt;
        // No hard links here: move the file aside under a name that is still free.
        if (faulted(FileStep::Rename, p))
            return std::nullopt;
        // RENAME_NOREPLACE fails with EEXIST rather than replace a name that appeared meanwhile,
        // and the loop then tries another.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, p.c_str(), RENAME_NOREPLACE) == 0) {
            moved = true;
            return p;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

namespace {

bool writeAll(int fd, const char* p, size_t n) {
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write that takes no bytes would loop forever; it is reported as EIO so callers
            // always find an error number in errno.
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A copy of `file` in a new file beside `backup`, made with O_EXCL and
// O_NOFOLLOW so that it can only be the file just created.
std::optional<fs::path> copyBeside(const fs::path& file, const fs::path& backup, int& error) {
    const int in = openRegular(file, O_RDONLY, &error);
    if (in < 0)
        return std::nullopt;
    std::optional<fs::path> made;
    int out = -1;
    const auto p = makeBeside(backup, error, [&out](const fs::path& at) {
        // 0600 keeps the copy private until the source's mode is given below.
        out = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return out >= 0 ? 0 : errno;
    });
    if (p) {
        error = 0;
        // Copies in 1 MiB pieces until read gives 0 at the end of the file, or an error.
        std::vector<char> buffer(size_t(1) << 20);
        while (!error) {
            const ssize_t r = ::read(in, buffer.data(), buffer.size());
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                error = errno;
            if (r <= 0)
                break;
            if (!writeAll(out, buffer.data(), size_t(r)))
                error = errno;
        }
        if (!error && ::fsync(out) != 0)
            error = errno;
        // The copy is the file's own: it is given what the file has once whole.
        if (!error && !replacementModeOf(in).give(out, &error))
            error = error ? error : EIO;
        if (::close(out) != 0 && !error)
            error = errno;
        // Any failure removes the partial copy; the source is closed in every case.
        if (error)
            ::unlink(p->c_str());
        else
            made = p;
    }
    ::close(in);
    return made;
}

} // namespace

bool keepBackup(const fs::path& file, const fs::path& backup, int* error) {
    int e = EEXIST;
    std::optional<fs::path> made;
    // A taken name tries again; where links are unavailable copyBeside picks its own fresh name,
    // and its success or failure ends the loop, so at most one copy is made.
    for (int i = 0; i < kTries && !made; ++i) {
        const fs::path p = besideName(backup, ".tmp~");
        e = linkAs(file, p);
        if (e == 0) {
            made = p;
            break;
        }
        if (e == EEXIST)
            continue;
        if (!noHardLinks(e) || !(made = copyBeside(file, backup, e)))
            break;
    }
    if (made) {
        // rename(2) replaces the name itself, whatever it held.
        if (faulted(FileStep::Rename, backup))
            e = EIO;
        else if (::rename(made->c_str(), backup.c_str()) == 0) {
            // Between two names of one file (the backup already a name of
            // `file`) rename(2) does nothing and succeeds.
            struct stat fresh {}, kept {};
            // Only in that case does the fresh name still stand after the rename; otherwise lstat
            // of it fails and nothing is removed.
            if (::lstat(made->c_str(), &fresh) == 0 && ::lstat(backup.c_str(), &kept) == 0 &&
                fresh.st_dev == kept.st_dev && fresh.st_ino == kept.st_ino)
                ::unlink(made->c_str());
            return true;
        } else
            e = errno;
        ::unlink(made->c_str());
    }
    if (error)
        *error = e;
    return false;
}

BackupBlock backupBlockedBy(const fs::path& backup, int error) {
    struct stat st {};
    // A folder at the name is reported whatever the error was; lstat looks at a link there, not at
    // what it points to.
    if (::lstat(backup.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return BackupBlock::Folder;
    // A permission error counts as another user's file only where mayReplace shows the sticky rule
    // refuses it.
    if ((error == EPERM || error == EACCES) && !mayReplace(backup))
        return BackupBlock::AnotherUsersFile;
    return BackupBlock::None;
}

bool userMayWrite(const fs::path& target, unsigned mode) {
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    // Root passes access() whatever the mode, so for root mode 0444 gives false and 0644 true.
    return ::geteuid() != 0 || (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string readOnlyNote(const fs::path& target) {
    struct stat st {};
    // A target that cannot be examined, as where none stands, gives the empty note.
    if (::stat(target.c_str(), &st) != 0 || userMayWrite(target, st.st_mode))
        return {};
    return "\u201C" + target.filename().string() + "\u201D is read-only.";
}

bool renameFile(const fs::path& from, const fs::path& to) {
    if (faulted(FileStep::Rename, to)) {
        // Setting errno lets a faulted rename read as a real failure to callers that report errno.
        errno = EIO;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace platform
