/*
 * Tests the modes, owners and leftover names of files written by the platform's three replacing
 * ways: a file made beside the target and renamed over it, a FolderItem text file, and
 * replaceWithBytes. Each way in kReplacing returns an empty string on success or a short reason,
 * and records the mode seen before its bytes are whole. The tests expect that mode to be private
 * to the owner, and the final mode to be the replaced file's or a plain create's. Hooks for
 * writes, mode changes and file steps fake short writes, file systems without modes and missing
 * hard links. Tests needing root, a mount namespace or FAT skip without them.
 */
#include "platform/core/BinaryStream.h"
#include "platform/core/FileModes.h"
#include "platform/core/FileReplace.h"
#include "platform/core/FolderItem.h"
#include "platform/core/TextStream.h"
#include "tests/support/FileModeChecks.h"
#include "tests/support/FileSteps.h"
#include "tests/support/KeptAccess.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using fixtures::modeOf;

namespace {

// The ways a file replaces another through a new file beside it; each gives
// the mode of the file being written before its first byte, and the name's
// mode once it is in place.
struct Replacing {
    const char* what;
    // Performs the write and returns "" or a reason, storing in whileWritten the mode the file had
    // before its bytes were in place.
    std::function<std::string(const fs::path& target, unsigned& whileWritten)> write;
};

// Notes the beside file's mode before any byte, then writes, closes and renames it over the
// target. On a failed close or rename the beside file is removed so no extra name is left, and the
// reason says which step failed.
std::string byCreateBeside(const fs::path& target, unsigned& whileWritten) {
    auto made = platform::createBeside(target);
    if (!made)
        return "not made";
    whileWritten = modeOf(made->path);
    made->stream->write("new bytes");
    const bool closed = made->stream->close();
    if (closed && platform::renameFile(made->path, target))
        return "";
    fs::remove(made->path);
    return closed ? "not renamed" : "not closed";
}

// The mode is read at the target's own path right after createTextFile, before any byte is
// written. Success then rests on close alone.
std::string byTextFile(const fs::path& target, unsigned& whileWritten) {
    auto out = platform::FolderItem(target).createTextFile();
    if (!out)
        return "not made";
    whileWritten = modeOf(target);
    out->write("new bytes");
    return out->close() ? "" : "not closed";
}

// One call with the whole buffer: the file's mode is seen once its bytes
// are written, as it is given its own.
std::string byBytes(const fs::path& target, unsigned& whileWritten) {
    // The mode-change hook receives the descriptor, so fstat there records the mode the file had
    // until then. A failed fstat records 0, which fails the mode check, and returning 0 injects no
    // error.
    platform::setModeChangeFaultHook([&](int fd) {
        struct stat st {};
        whileWritten = ::fstat(fd, &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
        return 0;
    });
    const bool replaced = platform::replaceWithBytes(target, "new bytes", 9);
    // The hook is removed before returning, so it touches no other case.
    platform::setModeChangeFaultHook(nullptr);
    return replaced ? "" : "not replaced";
}

const Replacing kReplacing[] = {
    {"a file made beside it", byCreateBeside}, {"a text file", byTextFile}, {"a whole buffer", byBytes}};

// Counts a folder's entries, letting tests check that no temporary name outlives a write.
size_t entries(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

} // namespace

// While written the file is its owner's alone; a mode given before the
// bytes would lose its set-ID bits to them.
TEST(WriteModes, AReplacingWriteIsItsOwnersWhileWrittenThenHasTheReplacedFilesMode) {
    for (const auto& r : kReplacing) {
        // Each mode from kReplacedModes is set on the old file with chmod and must survive the
        // replacement.
        for (const unsigned mode : fixtures::kReplacedModes) {
            SCOPED_TRACE(std::string(r.what) + ", mode " + std::to_string(mode));
            fixtures::TempDir dir;
            const fs::path target = dir / "m.map";
            fixtures::writeFile(target, "old bytes");
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
            unsigned whileWritten = 0;
            ASSERT_EQ(r.write(target, whileWritten), "");
            EXPECT_EQ(whileWritten, platform::kPrivateMode) << "while written";
            EXPECT_EQ(modeOf(target), mode) << "in place";
            EXPECT_EQ(fixtures::readFile(target), "new bytes");
            // One entry means the file made for writing did not outlive the replacement.
            EXPECT_EQ(entries(dir.path()), 1u);
        }
    }
}

TEST(WriteModes, AReplacedFilesModeGroupOwnerAclAndAttributesAreKeptForEveryUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    for (const auto& r : kReplacing) {
        SCOPED_TRACE(r.what);
        fixtures::TempDir dir;
        // notKept prepares the file with the first lambda and replaces it with the second,
        // returning a list of failures, and an empty list passes. The replacing lambda counts as
        // done only if the write reports success and the new bytes are there.
        const auto failures = fixtures::notKept(
            dir.path(), "m.map", [](const fs::path& p) { fixtures::writeFile(p, "old bytes"); },
            [&](const fs::path& p) {
                unsigned whileWritten = 0;
                return r.write(p, whileWritten).empty() && fixtures::readFile(p) == "new bytes";
            });
        EXPECT_EQ(failures, std::vector<std::string>{});
    }
}

// With /proc hidden (a chroot, a sandbox) the umask is known all the same.
TEST(WriteModes, ANewFileHasThePlainCreateModeWhereProcIsMissing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hide /proc";
    // Umask 077 should turn the plain 0666 into 0600, and 002 into 0664.
    for (const auto& [mask, made] : {std::pair{mode_t(077), 0600u}, std::pair{mode_t(002), 0664u}}) {
        SCOPED_TRACE(mask);
        fixtures::TempDir dir;
        const fs::path target = dir / "new.map";
        const pid_t pid = ::fork();
        // The child makes a private mount namespace and mounts an empty tmpfs over /proc, exiting
        // 100 if any step fails. Exit 101 means execl failed.
        if (pid == 0) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                ::_exit(100);
            ::umask(mask);
            ::execl(NEW_FILE_TOOL, NEW_FILE_TOOL, target.c_str(), static_cast<char*>(nullptr));
            ::_exit(101);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // Exit 100 means the namespace or its mounts could not be made, so the test skips rather
        // than fails.
        if (WEXITSTATUS(status) == 100)
            GTEST_SKIP() << "no mount namespace here";
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(modeOf(target), made);
    }
}

// A plain create gives 0666 less the umask; the file is its owner's alone
// until it is written whole.
TEST(WriteModes, ANewFileIsItsOwnersWhileWrittenThenAsAPlainCreateMakesIt) {
    const struct {
        mode_t umask;
        unsigned mode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    for (const auto& r : kReplacing) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(r.what) + ", umask " + std::to_string(c.umask));
            fixtures::TempDir dir;
            // The lambda packs three checks into bits 1, 2 and 4 of its result, or returns 50 if
            // the write failed outright. A wrong final mode plus a stray entry, for example, gives
            // 2 + 4 = 6.
            const int failed = fixtures::underUmask(c.umask, [&] {
                unsigned whileWritten = 0;
                const fs::path target = dir / "new.map";
                if (!r.write(target, whileWritten).empty())
                    return 50;
                return int(whileWritten != 0600) + int(modeOf(target) != c.mode) * 2 +
                       int(entries(dir.path()) != 1) * 4;
            });
            EXPECT_EQ(failed, 0) << "1: while written, 2: in place, 4: a name left";
        }
    }
}

TEST(WriteModes, AnotherUserCannotOpenAFileBeingWrittenInASharedFolder) {
    using fixtures::SharedPlace;
    const struct {
        const char* what;
        bool replaces;
    } cases[] = {{"replacing a private map", true}, {"a new map", false}};
    for (const auto& r : kReplacing) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(r.what) + ", " + c.what);
            fixtures::TempDir dir;
            // The shared folder is only usable when place.made comes back empty.
            fixtures::StickyPlace place(dir);
            ASSERT_EQ(place.made, "");
            const fs::path target = place.folder() / "m.map";
            if (c.replaces) {
                fixtures::writeFile(target, "private bytes");
                ::chmod(target.c_str(), 0600);
            }
            fixtures::AnotherUserOnCall other(SharedPlace::kOther,
                                              [&] { return fixtures::theyAreRefusedAll(place.folder()); });
            int refused = -1;
            // The write hook first runs while the file exists but is not yet whole. Only on that
            // first call does it have the other user try to open it, and every write passes
            // through in full.
            platform::BinaryStream::setWriteFaultHook([&](const fs::path&, int64_t, size_t n) {
                if (refused < 0)
                    refused = other.run();
                return n;
            });
            unsigned whileWritten = 0;
            const std::string wrote = r.write(target, whileWritten);
            platform::BinaryStream::setWriteFaultHook(nullptr);
            ASSERT_EQ(wrote, "");
            EXPECT_EQ(refused, 0) << "0: refused with EACCES, 1: opened, 2: nothing there";
        }
    }
}

// FAT keeps no modes: fchmod fails there, and the write goes on.
TEST(WriteModes, AFileSystemThatKeepsNoModesTakesTheFileAsItIs) {
    // ENOSYS, EOPNOTSUPP and EPERM from the mode change mean a file system that keeps no modes, so
    // the write goes on. EIO stops it.
    const struct {
        int error;
        bool goesOn;
    } cases[] = {{ENOSYS, true}, {EOPNOTSUPP, true}, {EPERM, true}, {EIO, false}};
    // Every case is run both replacing an existing file and making a new one.
    for (const bool replaces : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(replaces ? "replacing" : "new") + ", error " + std::to_string(c.error));
            fixtures::TempDir dir;
            const fs::path target = dir / "m.map";
            if (replaces)
                fixtures::writeFile(target, "old bytes");
            fixtures::ModeFaults faults([&](int) { return c.error; });
            unsigned whileWritten = 0;
            const std::string wrote = byCreateBeside(target, whileWritten);
            EXPECT_EQ(wrote.empty(), c.goesOn) << wrote;
            // On failure a replaced target keeps its old bytes, and a new target is expected to
            // read back as an empty string.
            EXPECT_EQ(fixtures::readFile(target), c.goesOn ? "new bytes" : replaces ? "old bytes" : "");
            // Only a failed new write leaves the folder empty: the beside file is removed and
            // there never was a target.
            EXPECT_EQ(entries(dir.path()), c.goesOn || replaces ? 1u : 0u) << "no name left";
        }
    }
}

TEST(WriteModes, ABackupCopiedWhereThereAreNoHardLinksNeedsNoModes) {
    const struct {
        int error;
        bool kept;
    } cases[] = {{ENOSYS, true}, {EOPNOTSUPP, true}, {EPERM, true}, {EIO, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        fixtures::TempDir dir;
        fixtures::writeFile(dir / "m.map", "the map");
        // The Link step is made to fail, so keepBackup has to copy, and the mode faults then
        // strike the copy.
        fixtures::StepFaults noLinks([](platform::FileStep s, const fs::path&) { return s == platform::FileStep::Link; });
        fixtures::ModeFaults faults([&](int) { return c.error; });
        int error = 0;
        EXPECT_EQ(platform::keepBackup(dir / "m.map", dir / "m~.map", &error), c.kept);
        EXPECT_EQ(fs::exists(dir / "m~.map"), c.kept);
        EXPECT_EQ(entries(dir.path()), c.kept ? 2u : 1u);
        if (!c.kept) {
            // On failure the error handed back through the pointer is the errno the mode hook
            // gave.
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(WriteModes, OnARealFatFileSystemAFileIsReplacedAndItsBackupKept) {
    fixtures::TempDir dir;
    // The FAT image is mounted inside the temporary folder, and the test skips when that cannot be
    // done.
    fixtures::FatImage fat(dir);
    if (!fat.mounted())
        GTEST_SKIP() << "no FAT image could be mounted (mkfs.vfat and fusefat are needed)";
    const fs::path target = fat.path() / "m.map";
    fixtures::writeFile(target, "old bytes");
    EXPECT_TRUE(platform::keepBackup(target, fat.path() / "m~.map"));
    // Only the write made whole before its rename: fusefat loses what is
    // written through a descriptor whose file was renamed while open.
    unsigned whileWritten = 0;
    EXPECT_EQ(byCreateBeside(target, whileWritten), "");
    EXPECT_EQ(fixtures::readFile(target), "new bytes");
    EXPECT_EQ(fixtures::readFile(fat.path() / "m~.map"), "old bytes");
    // Two entries, the target and its backup, mean nothing temporary was left on FAT either.
    EXPECT_EQ(entries(fat.path()), 2u);
}

// A copy made where no hard link can be is the file's own: of another
// user's file it opens to nobody that file kept out.
TEST(WriteModes, ABackupCopyOfAnotherUsersFileOpensToNobodyItKeptOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    fixtures::TempDir dir;
    ::chmod(dir.path().c_str(), 0711);
    // With the temporary folder at 0711, the child can pass through to the shared folder without
    // listing it.
    const fs::path folder = dir / "shared", file = folder / "m.map", backup = folder / "m~.map";
    fs::create_directory(folder);
    fixtures::writeFile(file, "the map");
    // kMe owns the folder, while the file belongs to kOther and kSecondGroup with mode 0640, so
    // kMe can read it only through that group.
    ASSERT_EQ(::chown(folder.c_str(), fixtures::kMe, fixtures::kMe), 0);
    ASSERT_EQ(::chown(file.c_str(), fixtures::kOther, fixtures::kSecondGroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child takes kMe's identity with kSecondGroup as an extra group, so it can read the
        // 0640 file. Groups and gid are set before the uid, since afterwards they can no longer be
        // changed. It exits 100 if any switch fails.
        const gid_t groups[] = {fixtures::kMe, fixtures::kSecondGroup};
        if (::setgroups(2, groups) != 0 || ::setgid(fixtures::kMe) != 0 || ::setuid(fixtures::kMe) != 0)
            ::_exit(100);
        // Under umask 022 a plain create would be 0644, so the expected 0600 must come from the
        // copied file's own bits.
        platform::setUmask(022);
        fixtures::StepFaults noLinks([](platform::FileStep s, const fs::path&) { return s == platform::FileStep::Link; });
        ::_exit(platform::keepBackup(file, backup) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(fixtures::readFile(backup), "the map");
    // Not in the file's group, the copy's group gets what others had: nothing.
    EXPECT_EQ(fixtures::octal(modeOf(backup)), "0600");
}

// A write that failed leaves its file its owner's alone until it is removed.
TEST(WriteModes, AFailedWriteIsNotGivenTheReplacedFilesMode) {
    fixtures::TempDir dir;
    const fs::path target = dir / "m.map";
    fixtures::writeFile(target, "old bytes");
    ::chmod(target.c_str(), 0644);
    // The beside file starts private. The hooks that follow count mode changes and let no written
    // byte through.
    auto made = platform::createBeside(target);
    ASSERT_TRUE(made);
    int given = 0;
    fixtures::ModeFaults count([&](int) {
        ++given;
        return 0;
    });
    // Every write gets zero bytes through, so close must fail.
    platform::BinaryStream::setWriteFaultHook([](const fs::path&, int64_t, size_t) { return size_t(0); });
    made->stream->write("new bytes");
    const bool closed = made->stream->close();
    platform::BinaryStream::setWriteFaultHook(nullptr);
    EXPECT_FALSE(closed);
    EXPECT_EQ(modeOf(made->path), platform::kPrivateMode);
    // No mode change was attempted, so the failed file stays private until it is removed.
    EXPECT_EQ(given, 0);
    fs::remove(made->path);
}
