/*
 * Checks that opening without following links, making a text file, keeping a file aside, deciding
 * whether to follow a link and keeping a backup never write through a link or another name of a
 * file, and never leave a stray name in the folder. Each test builds a temporary folder of files,
 * links and folders, runs one platform call, then compares what stands at each name with what
 * stood there before. Tests that act as other users run only as root and are skipped otherwise.
 * Step failures are injected through a StepFaults hook that is in force for its scope.
 */
#include "tests/support/OtherUser.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/FolderItem.h"
#include "platform/core/TextStream.h"
#include "tests/support/FileSteps.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::BinaryStream;
using NoFollow = platform::BinaryStream::NoFollow;

namespace {

// Counts every entry directly in the folder, whether a file, link or folder, without descending,
// so a leftover temporary name shows up as one more.
size_t entries(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

using fixtures::asAnotherUser;

} // namespace

// A name opens for reading only if it is a regular file reached without a link. CreateNew opens
// only where no entry stands at all, so even a dangling link blocks it.
TEST(NoFollowOpening, NeverFollowsALinkAndCreatesOnlyWhereNothingStands) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "file", "old");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case {
        const char* name;
        NoFollow how;
        bool opens;
    } cases[] = {
        {"file", NoFollow::ReadExisting, true},   {"link", NoFollow::ReadExisting, false},
        {"folder", NoFollow::ReadExisting, false}, {"missing", NoFollow::ReadExisting, false},
        {"file", NoFollow::CreateNew, false},     {"link", NoFollow::CreateNew, false},
        {"dangling", NoFollow::CreateNew, false}, {"folder", NoFollow::CreateNew, false},
        {"fresh", NoFollow::CreateNew, true},
    };
    for (const auto& c : cases) {
        // Starting at -1 means that a successful open must set the error to 0 itself.
        int error = -1;
        auto s = BinaryStream::openNoFollow(dir / c.name, c.how, &error);
        EXPECT_EQ(static_cast<bool>(s), c.opens) << c.name;
        EXPECT_EQ(error == 0, c.opens) << c.name << ": the error number tells why";
    }
    EXPECT_EQ(fixtures::readFile(dir / "file"), "old") << "nothing was written through the link";
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the dangling link's target was not made";
}

// The three names are a link to victim, a second hard name of victim and a fresh name. Each must
// end up as a new regular file of its own.
TEST(TextFile, IsMadeAnewInPlaceNeverThroughALink) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "debug.txt");
    fs::create_hard_link(dir / "victim", dir / "other.txt");
    for (const char* name : {"debug.txt", "other.txt", "new.txt"}) {
        auto out = platform::FolderItem(dir / name).createTextFile();
        ASSERT_TRUE(out) << name;
        EXPECT_FALSE(fs::is_symlink(dir / name));
        // The file is already at its name and empty before close, not put there only when it is
        // closed.
        EXPECT_EQ(fixtures::readFile(dir / name), "") << name << " is there and empty at once";
        out->write(name);
        EXPECT_TRUE(out->close());
        EXPECT_EQ(fixtures::readFile(dir / name), name);
    }
    EXPECT_EQ(fixtures::readFile(dir / "victim"), "keep") << "neither the link's target nor another name was emptied";
    // victim plus the three names make 4.
    EXPECT_EQ(entries(dir.path()), 4u) << "no temporary file is left behind";
}

TEST(KeepAside, MakesNoSecondNameItCouldNotRemoveInASharedFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    fixtures::TempDir dir;
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    // Others may only pass through the parent folder, which is enough for the other user to reach
    // the shared one.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ::chmod(shared.c_str(), 01777);
    const fs::path theirs = shared / "out.xml";
    fixtures::writeFile(theirs, "theirs");
    ::chmod(theirs.c_str(), 0666);
    // The file belongs to user 40001, while the lambda below runs as 40002.
    ASSERT_EQ(::chown(theirs.c_str(), 40001, 40001), 0);

    const int failed = asAnotherUser(40002, [&] {
        int bad = 0;
        // moved starts true, so keepAside must clear it as well as return nothing.
        bool moved = true;
        bad += platform::mayReplace(theirs) ? 1 : 0;
        bad += platform::keepAside(theirs, moved) ? 1 : 0;
        bad += moved ? 1 : 0;
        // A file of one's own there can be kept aside as ever.
        const fs::path mine = shared / "mine.xml";
        auto s = BinaryStream::openNoFollow(mine, NoFollow::CreateNew);
        s.reset();
        auto aside = platform::keepAside(mine, moved);
        // keepAside on one's own file must give an aside name without moving the file. That name
        // is removed so that only the other user's file counts at the end.
        bad += aside && !moved && ::unlink(aside->c_str()) == 0 ? 0 : 1;
        ::unlink(mine.c_str());
        return bad;
    });
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(entries(shared), 1u) << "no second name of their file is left in the shared folder";
    EXPECT_EQ(fixtures::readFile(theirs), "theirs");
}

// As the kernel's fs.protected_symlinks: only a sticky folder every user
// may write keeps a user from following another user's link.
TEST(FollowLink, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    constexpr uid_t kOther = 40001, kMe = 40002, kFolderOwner = 40003;
    struct Case {
        mode_t folder;
        uid_t linkOwner;
        bool followed;
    };
    // Of these, only the link owned by neither the caller nor the folder owner, in a folder that
    // has both the sticky bit and others-write, must not be followed.
    const Case cases[] = {
        {01777, kOther, false},     {01777, kMe, true},     {01777, kFolderOwner, true},
        {0777, kOther, true},       {01775, kOther, true},  {0755, kOther, true},
    };
    fixtures::TempDir dir;
    ::chmod(dir.path().c_str(), 0711);
    fixtures::writeFile(dir / "target", "bytes");
    int n = 0;
    for (const auto& c : cases) {
        // std::to_string prints the mode in decimal, so 01777 appears as 1023.
        SCOPED_TRACE(std::to_string(c.folder) + " " + std::to_string(c.linkOwner));
        const fs::path folder = dir / ("f" + std::to_string(n++)), link = folder / "new.map";
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), kFolderOwner, kFolderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        ASSERT_EQ(::symlink((dir / "target").c_str(), link.c_str()), 0);
        // lchown changes the owner of the link itself, not of its target.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        fixtures::writeFile(folder / "file", "a file");
        ASSERT_EQ(::chown((folder / "file").c_str(), kOther, kOther), 0);
        const int failed = asAnotherUser(kMe, [&] {
            int bad = platform::mayFollowLink(link) == c.followed ? 0 : 1;
            // What is no link is not asked about.
            bad += platform::mayFollowLink(folder / "file") && platform::mayFollowLink(folder / "none") ? 0 : 1;
            return bad;
        });
        EXPECT_EQ(failed, 0);
        // Guarded needs both bits. For example 01777 has both, while 01775 lacks S_IWOTH and 0777
        // lacks S_ISVTX.
        const bool guarded = (c.folder & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
        // Checked again as root: in the {01777, kMe} case, root owns neither the link nor the
        // folder, so the link is not followed.
        EXPECT_EQ(platform::mayFollowLink(link), !guarded || c.linkOwner == kFolderOwner) << "for root too";
    }
}

namespace {

// What stands at a name, for "as it was" comparisons: the kind, a link's
// target, a file's bytes and mode, a folder's listing.
std::string standing(const fs::path& p) {
    std::error_code ec;
    // symlink_status describes the link itself rather than what it points to.
    const auto st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st))
        return "nothing";
    if (fs::is_symlink(st))
        return "link to " + fs::read_symlink(p).string();
    if (fs::is_directory(st)) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(p))
            names.push_back(e.path().filename().string() + "=" + fixtures::readFile(e.path()));
        // Directory order is unspecified, so the names are sorted to make comparisons stable.
        std::sort(names.begin(), names.end());
        std::string s = "folder:";
        for (const auto& n : names)
            s += " " + n;
        return s;
    }
    // Permissions print in decimal, so mode 0640 reads as 416.
    return "file " + std::to_string(unsigned(st.permissions())) + " " + fixtures::readFile(p);
}

using fixtures::StepFaults;

} // namespace

TEST(KeepBackup, ReplacesWhateverStandsAtTheBackupsNameWithoutFollowingIt) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> plant; // at dir/m~.map
        bool kept;
    };
    // Anything but a folder at the backup name is replaced by a copy of the map. A folder, empty
    // or not, is refused with EISDIR and left as it was.
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, true},
        {"an earlier backup", [](const fs::path& d) { fixtures::writeFile(d / "m~.map", "earlier"); }, true},
        {"a link to another file", [](const fs::path& d) { fs::create_symlink(d / "notes.txt", d / "m~.map"); },
         true},
        {"a link to nothing", [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "m~.map"); }, true},
        {"a second name of another file",
         [](const fs::path& d) { fs::create_hard_link(d / "notes.txt", d / "m~.map"); }, true},
        // rename(2) between two names of one file leaves both.
        {"a second name of the file itself",
         [](const fs::path& d) { fs::create_hard_link(d / "m.map", d / "m~.map"); }, true},
        {"a folder", [](const fs::path& d) {
             fs::create_directory(d / "m~.map");
             fixtures::writeFile(d / "m~.map" / "inside", "kept");
         }, false},
        {"an empty folder", [](const fs::path& d) { fs::create_directory(d / "m~.map"); }, false},
    };
    // On the second pass every Link step fails, so the backup must be made without a hard link.
    for (const bool links : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (links ? "" : ", no hard links"));
            fixtures::TempDir dir;
            fixtures::writeFile(dir / "m.map", "the map");
            fs::permissions(dir / "m.map", fs::perms(0640));
            fixtures::writeFile(dir / "notes.txt", "notes");
            c.plant(dir.path());
            const std::string was = standing(dir / "m~.map");
            // The hook returns true to make the named step fail.
            StepFaults faults([&](platform::FileStep s, const fs::path&) {
                return !links && s == platform::FileStep::Link;
            });
            int error = -1;
            EXPECT_EQ(platform::keepBackup(dir / "m.map", dir / "m~.map", &error), c.kept);
            if (c.kept) {
                EXPECT_EQ(standing(dir / "m~.map"), "file 416 the map"); // 0640
                // With links allowed the backup is a second name of the map, so the link count is
                // 2. Without them it is 1.
                EXPECT_EQ(fs::hard_link_count(dir / "m.map"), links ? 2u : 1u);
            } else {
                EXPECT_EQ(error, EISDIR);
                EXPECT_EQ(standing(dir / "m~.map"), was);
            }
            EXPECT_EQ(standing(dir / "m.map"), "file 416 the map");
            EXPECT_EQ(fixtures::readFile(dir / "notes.txt"), "notes") << "never written through a link";
            EXPECT_FALSE(fs::exists(dir / "nowhere"));
            // The three entries are m.map, m~.map and notes.txt, so a link target or temporary
            // name that was made would raise the count.
            EXPECT_EQ(entries(dir.path()), 3u) << "nothing else is left beside them";
        }
    }
}

TEST(KeepBackup, AStepThatFailsLeavesTheEarlierBackupAsItWas) {
    using platform::FileStep;
    // Each fixture case names the step to fail and whether Link steps are allowed.
    for (const auto& c : fixtures::kBackupStepFaults) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        fixtures::writeFile(dir / "m.map", "the map");
        fixtures::writeFile(dir / "m~.map", "the earlier backup");
        int steps = 0;
        StepFaults faults([&](FileStep s, const fs::path&) {
            ++steps;
            return (!c.links && s == FileStep::Link) || s == c.fails;
        });
        int error = 0;
        EXPECT_FALSE(platform::keepBackup(dir / "m.map", dir / "m~.map", &error));
        EXPECT_NE(error, 0);
        // At least two file steps must have been attempted before the failure counts.
        EXPECT_GE(steps, 2);
        EXPECT_EQ(fixtures::readFile(dir / "m~.map"), "the earlier backup");
        EXPECT_EQ(fixtures::readFile(dir / "m.map"), "the map");
        // A count of 1 means that no second name of the map survives the failure.
        EXPECT_EQ(fs::hard_link_count(dir / "m.map"), 1u);
        EXPECT_EQ(entries(dir.path()), 2u) << "nothing else is left beside them";
    }
}
