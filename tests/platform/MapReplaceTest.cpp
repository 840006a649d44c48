// A map replaced by a new copy of it: each step that can fail, made to fail,
// leaves the map and its folder as they were and says which step it was; through a user's own link the map it names is written and the link
// stays.
#include "platform/core/BinaryStream.h"
#include "platform/core/FileModes.h"
#include "platform/core/MapReplace.h"
#include "tests/support/FileSteps.h"
#include "tests/support/StopSignals.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FileStep;
using platform::MapStep;

namespace {

platform::MapCopy copyOf(const std::string& bytes) {
    platform::MapCopy copy;
    copy.write = [bytes](platform::BinaryStream& out) {
        out.write(bytes);
        return true;
    };
    copy.backupOf = [](const fs::path& file) { return fs::path(file.string() + ".bak"); };
    return copy;
}

} // namespace

TEST(MapReplace, EachStepThatFailsLeavesTheMapAndItsBackupAsTheyWere) {
    struct Case {
        const char* what;
        MapStep failed;
        int error;
        // Made ready before the replacement; the hook makes a file step fail.
        std::function<void(const fs::path& map, platform::MapCopy&)> ready;
        std::function<bool(FileStep, const fs::path& p, const fs::path& map)> hook;
    };
    const Case cases[] = {
        {"the map may not be written", MapStep::ReadOnly, 0,
         [](const fs::path& map, platform::MapCopy&) { ::chmod(map.c_str(), 0444); }, nullptr},
        {"no copy can be made beside it", MapStep::Create, EIO, nullptr,
         [](FileStep s, const fs::path&, const fs::path&) { return s == FileStep::Create; }},
        {"the copy is not written whole", MapStep::Write, ENOSPC,
         [](const fs::path&, platform::MapCopy& copy) {
             copy.write = [](platform::BinaryStream& out) {
                 out.write("half");
                 errno = ENOSPC;
                 return false;
             };
         },
         nullptr},
        {"the copy is not given who may read it", MapStep::Write, EIO,
         [](const fs::path&, platform::MapCopy&) { platform::setModeChangeFaultHook([](int) { return EIO; }); },
         nullptr},
        {"the second look finds the map changed", MapStep::Changed, 0,
         [](const fs::path&, platform::MapCopy& copy) { copy.mayStillReplace = [] { return false; }; }, nullptr},
        {"the backup cannot take its name", MapStep::Backup, EIO, nullptr,
         [](FileStep s, const fs::path& p, const fs::path& map) {
             return s == FileStep::Rename && p == map.string() + ".bak";
         }},
        {"the copy cannot take the map's name", MapStep::Rename, EIO, nullptr,
         [](FileStep s, const fs::path& p, const fs::path& map) { return s == FileStep::Rename && p == map; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("map-replace");
        const fs::path map = dir / "m.map", backup = dir / "m.map.bak";
        fixtures::writeFile(map, "the map");
        fixtures::writeFile(backup, "an earlier backup");
        platform::MapCopy copy = copyOf("the new map");
        if (c.ready)
            c.ready(map, copy);
        platform::MapReplaced r;
        {
            fixtures::StepFaults faults([&](FileStep s, const fs::path& p) { return c.hook && c.hook(s, p, map); });
            r = platform::replaceMap(map, copy);
        }
        platform::setModeChangeFaultHook(nullptr);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.file, map);
        if (c.failed == MapStep::ReadOnly) {
            EXPECT_EQ(r.readOnly, "\u201Cm.map\u201D is read-only.");
        }
        if (c.failed == MapStep::Backup) {
            EXPECT_EQ(r.at, backup);
        }
        EXPECT_EQ(fixtures::readFile(map), "the map");
        // Kept before the rename, the backup then holds the map as it still is.
        EXPECT_EQ(fixtures::readFile(backup), c.failed == MapStep::Rename ? "the map" : "an earlier backup");
        EXPECT_EQ(fixtures::entries(dir.path()), 2) << "no copy is left beside them";
    }
}

TEST(MapReplace, AWholeCopyTakesTheMapsNameAfterTheBackupAndIsNotedAsWritten) {
    fixtures::TempDir dir("map-replace");
    const fs::path map = dir / "m.map";
    fixtures::writeFile(map, "the map");
    ::chmod(map.c_str(), 0640);
    platform::MapCopy copy = copyOf("the new map");
    bool looked = false;
    copy.mayStillReplace = [&] {
        looked = true;
        // Looked at once the copy is whole, before the backup.
        return !fs::exists(map.string() + ".bak") && fixtures::copiesBeside(map).size() == 1;
    };
    const platform::MapReplaced r = platform::replaceMap(map, copy);
    ASSERT_TRUE(r.ok()) << int(r.failed);
    EXPECT_TRUE(looked);
    EXPECT_EQ(fixtures::readFile(map), "the new map");
    EXPECT_EQ(fixtures::readFile(map.string() + ".bak"), "the map");
    EXPECT_EQ(fs::status(map).permissions(), fs::perms(0640));
    EXPECT_TRUE(r.written.ofAFile());
    EXPECT_FALSE(r.written.changed(map)) << "the note is of the map as it now stands";
    EXPECT_EQ(fixtures::entries(dir.path()), 2);

    // With no backup asked for, none is kept; nor of anything but a regular file.
    fs::remove(map.string() + ".bak");
    copy.backupOf = nullptr;
    ASSERT_TRUE(platform::replaceMap(map, copy).ok());
    EXPECT_FALSE(fs::exists(map.string() + ".bak"));
    const fs::path fifo = dir / "pipe.map";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(platform::replaceMap(fifo, copyOf("in the pipe's place")).ok());
    EXPECT_FALSE(fs::exists(fifo.string() + ".bak"));
    EXPECT_EQ(fixtures::readFile(fifo), "in the pipe's place");
}

// The user's own link stays a link, and the map it names (through links to
// links, or one still to be made) gets the new bytes, its backup beside it.
TEST(MapReplace, ThroughAUsersOwnLinkTheMapItNamesIsWrittenAndTheLinkStays) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links; // name, what it names
        const char* file;                                       // where the map lies
        bool there;
    };
    const Case cases[] = {
        {"a link", {{"m.map", "real/m.map"}}, "real/m.map", true},
        {"a link to a link", {{"m.map", "hop.map"}, {"hop.map", "real/m.map"}}, "real/m.map", true},
        {"an absolute link", {{"m.map", ""}}, "real/m.map", true},
        {"a link to a map still to be made", {{"m.map", "real/new.map"}}, "real/new.map", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("map-replace-link");
        fs::create_directory(dir / "real");
        const fs::path file = dir / c.file;
        if (c.there)
            fixtures::writeFile(file, "the map");
        for (const auto& [name, to] : c.links)
            fs::create_symlink(*to ? fs::path(to) : file, dir / name);
        const platform::MapReplaced r = platform::replaceMap(dir / "m.map", copyOf("the new map"));
        ASSERT_TRUE(r.ok()) << int(r.failed);
        EXPECT_EQ(r.file, c.links.size() == 1 && !*c.links[0].second ? file : dir / c.links.back().second);
        for (const auto& [name, to] : c.links)
            EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(fixtures::readFile(file), "the new map");
        EXPECT_EQ(fs::exists(file.string() + ".bak"), c.there);
        if (c.there) {
            EXPECT_EQ(fixtures::readFile(file.string() + ".bak"), "the map");
        }
        EXPECT_FALSE(fs::exists(dir / "m.map.bak"));
    }
    // A loop of links resolves to nothing: refused, nothing written.
    fixtures::TempDir dir("map-replace-loop");
    fs::create_symlink("b.map", dir / "a.map");
    fs::create_symlink("a.map", dir / "b.map");
    const platform::MapReplaced r = platform::replaceMap(dir / "a.map", copyOf("the new map"));
    EXPECT_EQ(r.failed, MapStep::FollowLink);
    EXPECT_EQ(r.error, ELOOP);
    EXPECT_EQ(fixtures::entries(dir.path()), 2);
}

// A fixed name for the copy: what a run cut short left there goes, a link
// there is removed and never followed.
TEST(MapReplace, ACopyUnderAFixedNameReplacesWhatWasLeftThereNeverWritingThroughIt) {
    fixtures::TempDir dir("map-replace-fixed");
    const fs::path map = dir / "m.map", fixed = dir / "m.map.copy", mine = dir / "mine";
    fixtures::writeFile(map, "the map");
    fixtures::writeFile(mine, "notes");
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link left there" : "a file left there");
        if (link)
            fs::create_symlink(mine, fixed);
        else
            fixtures::writeFile(fixed, "stale");
        platform::MapCopy copy = copyOf(link ? "second" : "first");
        copy.backupOf = nullptr;
        copy.copyAt = [&](const fs::path& file) {
            EXPECT_EQ(file, map);
            return fixed;
        };
        ASSERT_TRUE(platform::replaceMap(map, copy).ok());
        EXPECT_EQ(fixtures::readFile(map), link ? "second" : "first");
        EXPECT_EQ(fixtures::readFile(mine), "notes");
        EXPECT_FALSE(fs::exists(fs::symlink_status(fixed)));
    }
}

// Asked to stop, a replacement that ends on a stop leaves the map; one that
// finishes instead (a short write that would lose what was entered) goes on.
TEST(MapReplace, AStopLeavesTheMapUnlessTheWriteFinishesInstead) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "ends on a stop" : "finishes");
        fixtures::TempDir dir("map-replace-stop");
        const fs::path map = dir / "m.map";
        fixtures::writeFile(map, "the map");
        const int result = fixtures::inChild([&] {
            std::raise(SIGTERM);
            platform::MapCopy copy = copyOf("the new map");
            copy.endsOnStop = ends;
            const platform::MapReplaced r = platform::replaceMap(map, copy);
            return r.failed == (ends ? MapStep::Stopped : MapStep::None) ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(fixtures::readFile(map), ends ? "the map" : "the new map");
        EXPECT_EQ(fixtures::entries(dir.path()), ends ? 1 : 2);
    }
}

// A copy made from the map's own bytes: another program's write in place
// while it is made (into a part already copied) is not undone by the copy
// taking the map's name, whether or not the writer's own look sees it, and
// whatever the map's times say; new times alone are no change.
TEST(MapReplace, ACopyOfTheMapsBytesIsRefusedOnceAnyOfThemChangedWhileItWasMade) {
    struct Case {
        const char* what;
        void (*during)(const fs::path& map);
        bool replaced;
    };
    const Case cases[] = {
        {"a byte written in place", [](const fs::path& map) { fixtures::writeFile(map, "the mAp"); }, false},
        {"a byte written in place, its time put back",
         [](const fs::path& map) {
             struct stat st {};
             ASSERT_EQ(::stat(map.c_str(), &st), 0);
             fixtures::writeFile(map, "the mAp");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, map.c_str(), times, 0), 0);
         },
         false},
        {"touched",
         [](const fs::path& map) {
             struct stat st {};
             ASSERT_EQ(::stat(map.c_str(), &st), 0);
             timespec times[2] = {st.st_atim, st.st_mtim};
             times[1].tv_sec += 1;
             ASSERT_EQ(::utimensat(AT_FDCWD, map.c_str(), times, 0), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("map-replace");
        const fs::path map = dir / "m.map";
        fixtures::writeFile(map, "the map");
        platform::MapCopy copy = copyOf("the new map");
        copy.copiesTheMap = true;
        copy.write = [&](platform::BinaryStream& out) {
            out.write(fixtures::readFile(map) + " grown");
            c.during(map);
            return true;
        };
        bool looked = false;
        copy.mayStillReplace = [&] { return looked = true; }; // the writer's own look sees nothing
        const platform::MapReplaced r = platform::replaceMap(map, copy);
        EXPECT_TRUE(looked);
        EXPECT_EQ(r.ok(), c.replaced) << int(r.failed);
        EXPECT_EQ(r.failed, c.replaced ? MapStep::None : MapStep::Changed);
        EXPECT_EQ(fixtures::readFile(map), c.replaced ? "the map grown" : "the mAp");
        EXPECT_EQ(fixtures::entries(dir.path()), c.replaced ? 2 : 1)
            << "the copy is removed; a backup only once replaced";
    }
}
