// Who may read files written beside their targets. Such a file is made
// readable and writable by its owner alone and stays so while it is
// written; after its last byte, before it takes its name, it is given what
// the file it replaces had (group, owner, access ACL, extended attributes,
// then the mode), or where it replaces none the mode a plain create gives.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace platform {

// Where a write beside a target is made: its owner's alone.
constexpr unsigned kPrivateMode = 0600;

// `asked` less the process's umask. The umask is read once, before main
// (umask(2) set and put back while no other thread runs), so no later
// reading can fail or race another thread's create.
unsigned plainCreateMode(unsigned asked = 0666);
// umask(2) and the value plainCreateMode takes off: a program that changes
// its umask after start-up does so here.
void setUmask(unsigned mask);

// What a new file that is to take `target`'s name is given before it does.
struct ReplacementMode {
    // The replaced file's, or a plain create's where `replaces` is false.
    unsigned mode = 0;
    bool replaces = false;
    // A regular file stood there, in `group`: kept where `replaces`, else
    // another user's, whose mode only narrows the plain create's.
    bool stood = false;
    uid_t owner = 0;
    gid_t group = 0;
    // The access ACL's bytes, empty when it has none beyond its mode.
    std::string acl;
    // The "user." extended attributes: name and value.
    std::vector<std::pair<std::string, std::string>> attributes;

    // Gives all of it to the written file through its descriptor, in that
    // order, the mode last: a chown clears set-ID bits, and so does a write
    // by a user without CAP_FSETID. Set-ID bits are dropped where the owner
    // or group could not be kept. Where a file stood, the new one opens to
    // nobody the old one kept out: an access ACL the folder's default gave
    // it is taken off when the old file had none, and where it ends in
    // another group, that group gets only what others had. A file system that keeps no modes, owners
    // or ACLs (FAT) takes the file as it is; any other refusal gives false,
    // with the system's error number in `error` when one is given.
    bool give(int fd, int* error = nullptr) const;
};

// Looks at what stands at `target` through a descriptor that does not follow
// a link. Only a regular file of the user's own (of anyone's, for root) is
// replaced in this sense: a link gives what a plain create of `asked` gives;
// another user's file (perhaps swapped in) gives the same narrowed by its
// mode, so that saving a map another user shares opens it to nobody new.
ReplacementMode replacementMode(const std::filesystem::path& target, unsigned asked = 0666);
// The same for a file already open: a copy of it is given what it has.
ReplacementMode replacementModeOf(int fd, unsigned asked = 0666);

// fchmod on a file the program has just made. A file system that keeps no
// modes (FAT) refuses with ENOSYS, EOPNOTSUPP or EPERM; the file is then
// written as it is, so only another refusal gives false, with the system's
// error number in `error` when one is given.
bool giveMode(int fd, unsigned mode, int* error = nullptr);

// Tests stand in for such a file system: given the descriptor, a non-zero
// result is the error number fchmod fails with.
void setModeChangeFaultHook(std::function<int(int fd)> hook);

} // namespace platform
