// Who may read a file once a writer has replaced it: the cases a replaced
// file's mode (set-ID bits included), group, owner, access ACL and "user."
// attributes are kept in, and the swap another user may make just before
// the writer looks at the file. Each case runs the writer in a child
// process as the user it names (so a user without CAP_FSETID writes), and
// needs root to set that up.
#pragma once

#include "platform/core/FileModes.h"
#include "platform/core/FileReplace.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SyntheticMap.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fixtures {

struct KeptCase {
    const char* what;
    unsigned mode;
    uid_t owner;
    gid_t group;
    // Who writes (0: root), with their groups after their own.
    uid_t writer;
    std::vector<gid_t> writerGroups;
    // setfacl's -m argument, or none.
    const char* acl = nullptr;
    bool attribute = false;
    // What another user puts at the map's name just before the writer looks at it.
    enum Swap { None, TheirFile, LinkToTheirFile } swap = None;
    // What the written map must be.
    unsigned keptMode = 0;
    uid_t keptOwner = 0;
    gid_t keptGroup = 0;
    // The writer's umask.
    unsigned umask = 077;
    // The folder's mode and group where not the usual, and a default ACL set on it once the file stands.
    unsigned folderMode = 0;
    gid_t folderGroup = 0;
    const char* folderAcl = nullptr;
    // The mode of the file another user swaps in, where not the usual.
    int theirMode = -1;
    // What is swapped in the writer cannot read, nor so keep a backup of.
    bool unreadable() const { return theirMode >= 0 && !(unsigned(theirMode) & S_IROTH); }
};

inline constexpr uid_t kMe = SharedPlace::kMe, kOther = SharedPlace::kOther;
inline constexpr gid_t kSecondGroup = 40010;

// A new map under umask 077 is 0600: only what is kept can open it further.
// Another user's map is not kept, but the new one opens to nobody it kept out.
inline const std::vector<KeptCase>& keptCases() {
    static const std::vector<KeptCase> cases = {
        {"a set-group-ID map saved by its owner", 02750, kMe, kMe, kMe, {}, nullptr, false, KeptCase::None, 02750, kMe, kMe},
        {"a set-user-ID map saved by its owner", 04755, kMe, kMe, kMe, {}, nullptr, false, KeptCase::None, 04755, kMe, kMe},
        {"a map in its owner's second group", 0640, kMe, kSecondGroup, kMe, {kSecondGroup}, nullptr, false,
         KeptCase::None, 0640, kMe, kSecondGroup},
        {"a set-group-ID map in its owner's second group", 02750, kMe, kSecondGroup, kMe, {kSecondGroup}, nullptr,
         false, KeptCase::None, 02750, kMe, kSecondGroup},
        {"a set-group-ID map in a group its owner has left", 02750, kMe, kSecondGroup, kMe, {}, nullptr, false,
         KeptCase::None, 0700, kMe, kMe},
        {"another user's map in a group the writer shares, in a set-group-ID folder", 0660, kOther, kSecondGroup, kMe,
         {kSecondGroup}, nullptr, false, KeptCase::None, 0640, kMe, kSecondGroup, 022, 02775, kSecondGroup},
        {"another user's map in a group the writer shares", 0660, kOther, kSecondGroup, kMe, {kSecondGroup}, nullptr,
         false, KeptCase::None, 0600, kMe, kMe, 022, 0775},
        {"a map without an ACL in a folder whose default ACL lets another user in", 0640, kMe, kMe, kMe, {}, nullptr,
         false, KeptCase::None, 0640, kMe, kMe, 077, 0, 0, "u:40005:rw-"},
        {"a user's set-user-ID map saved by root", 04755, kMe, kMe, 0, {}, nullptr, false, KeptCase::None, 04755, kMe,
         kMe},
        {"a user's map in their second group saved by root", 0640, kMe, kSecondGroup, 0, {}, nullptr, false,
         KeptCase::None, 0640, kMe, kSecondGroup},
        {"an ACL that keeps the owning group out", 0660, kMe, kMe, kMe, {}, "u:40001:rw-,g::---", false,
         KeptCase::None, 0660, kMe, kMe},
        {"an ACL that keeps the owning group out, saved by root", 0660, kMe, kMe, 0, {}, "u:40001:rw-,g::---", false,
         KeptCase::None, 0660, kMe, kMe},
        {"a user attribute", 0644, kMe, kMe, kMe, {}, nullptr, true, KeptCase::None, 0644, kMe, kMe},
        {"their 0666 file swapped in", 0600, kMe, kMe, kMe, {}, nullptr, false, KeptCase::TheirFile, 0600, kMe, kMe},
        {"a link to their 0644 file swapped in", 0600, kMe, kMe, kMe, {}, nullptr, false, KeptCase::LinkToTheirFile,
         0600, kMe, kMe},
        // Their mode narrows only what the group and others get: the user keeps the map.
        {"their 0000 file swapped in", 0600, kMe, kMe, kMe, {}, nullptr, false, KeptCase::TheirFile, 0600, kMe, kMe,
         077, 0, 0, nullptr, 0000},
        {"their 0200 file swapped in", 0600, kMe, kMe, kMe, {}, nullptr, false, KeptCase::TheirFile, 0600, kMe, kMe,
         077, 0, 0, nullptr, 0200},
    };
    return cases;
}

inline std::string octal(unsigned mode) {
    char s[16];
    std::snprintf(s, sizeof s, "%04o", mode);
    return s;
}

inline bool haveSetfacl() { return std::system("command -v setfacl >/dev/null 2>&1") == 0; }

inline std::string aclOf(const std::filesystem::path& p) {
    char buffer[1024];
    const ssize_t n = ::lgetxattr(p.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

inline std::string attributeOf(const std::filesystem::path& p) {
    char buffer[64];
    const ssize_t n = ::lgetxattr(p.c_str(), "user.origin", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// Runs `write` (true: it wrote) on a map `make` lays at the path it is
// given, once per case; one line per case that did not keep what it should.
// A writer that `keepsBackup` must refuse where it could keep none; one that
// `refusesSwaps` notes the file it read and writes nothing over another put
// in its place since, which must stay there.
using MakeFile = std::function<void(const std::filesystem::path& file)>;
using WriteFile = std::function<bool(const std::filesystem::path& file)>;
inline std::vector<std::string> notKept(const std::filesystem::path& dir, const std::string& name,
                                        const MakeFile& make, const WriteFile& write, bool keepsBackup = false,
                                        bool refusesSwaps = false) {
    namespace fs = std::filesystem;
    std::vector<std::string> failures;
    ::chmod(dir.c_str(), 0711);
    int n = 0;
    for (const KeptCase& c : keptCases()) {
        if ((c.acl || c.folderAcl) && !haveSetfacl())
            continue;
        const std::string fail = std::string(c.what) + ": ";
        // A folder of the writer's; where another user swaps, a folder anyone may change.
        const fs::path folder = dir / ("case" + std::to_string(n++));
        fs::create_directory(folder);
        if (::chown(folder.c_str(), kMe, c.folderGroup ? c.folderGroup : kMe) != 0 ||
            ::chmod(folder.c_str(), c.folderMode ? c.folderMode : c.swap ? 0777 : 0755) != 0) {
            failures.push_back(fail + "the folder could not be given to the user");
            continue;
        }
        const fs::path file = folder / name, theirs = folder / "theirs";
        make(file);
        if (::chown(file.c_str(), c.owner, c.group) != 0 || ::chmod(file.c_str(), c.mode) != 0 ||
            (c.acl && std::system(("setfacl -m " + std::string(c.acl) + " '" + file.string() + "'").c_str()) != 0) ||
            (c.attribute && ::setxattr(file.c_str(), "user.origin", "kept", 4, 0) != 0)) {
            failures.push_back(fail + "the file could not be set up");
            continue;
        }
        const std::string acl = aclOf(file);
        if (c.acl && acl.empty()) {
            failures.push_back(fail + "the file system holds no ACL");
            continue;
        }
        if (c.folderAcl &&
            std::system(("setfacl -d -m " + std::string(c.folderAcl) + " '" + folder.string() + "'").c_str()) != 0) {
            failures.push_back(fail + "the folder's default ACL could not be set");
            continue;
        }
        std::optional<AnotherUserOnCall> other;
        if (c.swap)
            other.emplace(kOther, [&] {
                writeFile(theirs, "their bytes");
                ::chmod(theirs.c_str(), c.theirMode >= 0                 ? unsigned(c.theirMode)
                                        : c.swap == KeptCase::TheirFile ? 0666
                                                                        : 0644);
                if (c.swap == KeptCase::TheirFile)
                    return ::rename(theirs.c_str(), file.c_str()) == 0 ? 0 : 1;
                const fs::path link = folder / "link";
                return ::symlink(theirs.c_str(), link.c_str()) == 0 && ::rename(link.c_str(), file.c_str()) == 0 ? 0 : 1;
            });
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (c.writer != 0) {
                std::vector<gid_t> groups{c.writer};
                groups.insert(groups.end(), c.writerGroups.begin(), c.writerGroups.end());
                if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(c.writer) != 0 ||
                    ::setuid(c.writer) != 0)
                    ::_exit(100);
            }
            platform::setUmask(c.umask);
            bool swapped = false;
            if (c.swap)
                platform::setFileStepFaultHook([&](platform::FileStep s, const fs::path& p) {
                    if (s == platform::FileStep::Examine && p == file && !swapped)
                        swapped = other->run() == 0;
                    return false;
                });
            const bool wrote = write(file);
            ::_exit(!wrote ? 1 : c.swap && !swapped ? 2 : 0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 101;
        if (refusesSwaps && c.swap) {
            if (code != 1)
                failures.push_back(fail + "not refused, though their file had taken the map's place");
            else if (readFile(file) != "their bytes")
                failures.push_back(fail + "their file was not left in place");
            continue;
        }
        if (keepsBackup && c.unreadable()) {
            if (code != 1)
                failures.push_back(fail + "not refused, though no backup could be kept");
            continue;
        }
        if (code != 0) {
            failures.push_back(fail + (code == 1 ? "not written" : code == 2 ? "not swapped" : "the writer failed"));
            continue;
        }
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            failures.push_back(fail + "no file in place");
            continue;
        }
        std::string wrong;
        if ((st.st_mode & 07777) != c.keptMode)
            wrong += " mode " + octal(st.st_mode & 07777) + " (not " + octal(c.keptMode) + ")";
        if (st.st_uid != c.keptOwner)
            wrong += " owner " + std::to_string(st.st_uid);
        if (st.st_gid != c.keptGroup)
            wrong += " group " + std::to_string(st.st_gid);
        if (aclOf(file) != acl)
            wrong += " another ACL";
        if (c.attribute && attributeOf(file) != "kept")
            wrong += " no attribute";
        if (!wrong.empty())
            failures.push_back(fail + wrong.substr(1));
    }
    return failures;
}

} // namespace fixtures
