// The modes of files written beside their targets: made readable and
// writable by their owner only, a file that replaces another is given that
// file's mode before its first byte, and one that replaces nothing the mode
// a plain create would give, before it takes its name.
#pragma once

#include <filesystem>
#include <functional>

namespace platform {

// Where a write beside a target is made: its owner's alone.
constexpr unsigned kPrivateMode = 0600;

// 0666 less the process's umask, read once per process.
unsigned plainCreateMode();

// The mode a new file that is to take `target`'s name ends with: that of the
// regular file standing there (a link counts as what it names), or where
// none stands, a plain create's.
struct ReplacementMode {
    unsigned mode = 0;
    bool replaces = false;
    // The rule on the new file's descriptor: atCreate before its first byte,
    // beforeRename once it is written; each false as giveMode is.
    bool atCreate(int fd, int* error = nullptr) const;
    bool beforeRename(int fd, int* error = nullptr) const;
};
ReplacementMode replacementMode(const std::filesystem::path& target);

// fchmod on a file the program has just made. A file system that keeps no
// modes (FAT) refuses with ENOSYS, EOPNOTSUPP or EPERM; the file is then
// written as it is, so only another refusal gives false, with the system's
// error number in `error` when one is given.
bool giveMode(int fd, unsigned mode, int* error = nullptr);

// Tests stand in for such a file system: given the descriptor, a non-zero
// result is the error number fchmod fails with.
void setModeChangeFaultHook(std::function<int(int fd)> hook);

} // namespace platform
