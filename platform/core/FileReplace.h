// Files written beside their targets under names that no other writer shares,
// and the renames and links that put them in place. Tests make any of these
// steps fail through a hook, to prove what their callers do then.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class BinaryStream;

struct UniqueFile {
    std::filesystem::path path;
    std::shared_ptr<BinaryStream> stream;
};

// A new, empty file in the folder of `target`, named after it with a random
// part ("c.bitm.meta.k3Jx9a.tmp~"), made with O_CREAT|O_EXCL so that it is
// never a file some other writer made or is writing. None when no such file
// can be made, with the system's error number in `error` when one is given.
// It is its owner's alone until the stream's close() (or giveNow()) gives it
// what the file at `target` has, or a plain create of `asked` would
// (platform/core/FileModes.h).
std::optional<UniqueFile> createBeside(const std::filesystem::path& target, unsigned asked = 0666,
                                       int* error = nullptr);
// `size` bytes from `bytes` written whole into a file made by createBeside,
// then renamed over `target`. False where any step fails; nothing is then
// left beside `target`, which holds what it held. The bytes are not forced
// to the disk first, as a plain save's are not.
bool replaceWithBytes(const std::filesystem::path& target, const void* bytes, size_t size, unsigned asked = 0666);
// The same under a name the caller chose, `at`: none when anything stands
// there, with the system's error number in `error` when one is given.
std::shared_ptr<BinaryStream> createToReplace(const std::filesystem::path& at, const std::filesystem::path& target,
                                              int* error = nullptr);

// A second name, beside it and unique in the same way, for an existing file:
// a hard link, so the file stays where it is. Where the file system has no
// hard links the file is renamed to that name instead, and `moved` says so.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file, bool& moved);

// Makes `backup` hold `file` as it is now: a hard link, or where the file
// system has none a copy into a file made exclusively, under a fresh name
// beside `backup` that is then renamed over it. Whatever stood at `backup`
// (a link another user planted, say) is replaced, never followed or
// written. On failure `backup` holds what it held, nothing else is left and
// `error`, when given, gets the system's error number. Its callers then
// replace `file` by a rename, so the backup's link keeps the old bytes;
// a file written over in place would change them too.
bool keepBackup(const std::filesystem::path& file, const std::filesystem::path& backup, int* error = nullptr);
// What stood in the way of a keepBackup that failed with `error`: a folder
// at the backup's name, a file there that a sticky folder lets only another
// user replace, or neither of them.
enum class BackupBlock { None, Folder, AnotherUsersFile };
BackupBlock backupBlockedBy(const std::filesystem::path& backup, int error);

// False where this user could not take a file at `target` out of its
// folder again: a sticky folder (as /tmp) lets only the owner of a file, or
// of the folder, rename or remove it. A second name for such a file could
// not be removed either, so none is made.
bool mayReplace(const std::filesystem::path& target);
// False where the kernel's protection of links (fs.protected_symlinks)
// would not follow the link at `link` for this user: in a sticky folder
// that every user may write (as /tmp), only a link of the user's own or of
// the folder's owner is followed. A writer that reads a link itself and
// writes where it points asks this first. True where `link` is no link.
bool mayFollowLink(const std::filesystem::path& link);
// Whether this user may change the file at `target`, whose mode is `mode`:
// a replacement by rename needs only the folder's permission, so the
// file's own is asked here. access() answers for the user; root passes it
// whatever the mode, so for root a file without any write bit counts as
// protected too.
bool userMayWrite(const std::filesystem::path& target, unsigned mode);
// Empty where this user may change the file at `target` (userMayWrite), or
// none stands there; else the words every writer that refuses it gives:
// "“m.map” is read-only."
std::string readOnlyNote(const std::filesystem::path& target);
// rename(2), replacing `to` in one step; false with errno set where it fails.
bool renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

enum class FileStep { Create, Rename, Link, Examine };
// Given a step and the path it would make or replace, true makes it fail; a
// failed Link behaves as on a file system without hard links, and a failed
// Examine (of the file a new one is to replace) finds none there.
void setFileStepFaultHook(std::function<bool(FileStep, const std::filesystem::path&)> hook);

namespace detail {
// The hook's answer, for the steps platform/core/FileModes takes.
bool stepFaulted(FileStep step, const std::filesystem::path& p);
} // namespace detail

} // namespace platform
