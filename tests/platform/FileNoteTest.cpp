// The note of what a program read of a file: "unchanged" only while the file
// on disk is the one read, as it was read.
#include "platform/core/FileNote.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FileNote;
using OnDisk = platform::FileNote::OnDisk;

namespace {

std::string bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(seed + i * 13);
    return s;
}

// Writes over the file's bytes through its own inode, then moves its time on
// by `seconds` (0 keeps the time it had before, as a tool that restores it).
void writeInPlace(const fs::path& p, size_t at, const std::string& b, int seconds) {
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    const int fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, b.data(), b.size(), off_t(at)), ssize_t(b.size()));
    timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// Waits (within a bound) until the clock the kernel stamps files by has moved
// past `p`'s change time: a change made in the same tick keeps it.
void awaitTickAfter(const fs::path& p) {
    struct stat noted {};
    ASSERT_EQ(::stat(p.c_str(), &noted), 0);
    const fs::path probe = p.parent_path() / ".tick";
    for (int i = 0; i < 3000; ++i) {
        fixtures::writeFile(probe, "t");
        struct stat now {};
        ASSERT_EQ(::stat(probe.c_str(), &now), 0);
        if (now.st_ctim.tv_sec > noted.st_ctim.tv_sec ||
            (now.st_ctim.tv_sec == noted.st_ctim.tv_sec && now.st_ctim.tv_nsec > noted.st_ctim.tv_nsec))
            return;
        ::usleep(1000);
    }
    FAIL() << "the file clock did not move";
}

// The header's 2048 bytes and the 40 of the index header it names, as a map reader keeps them.
const FileNote::Pick mapWords = FileNote::headAndPointed(2048, 16, 40);

} // namespace

// Every way of looking gives the same answer: by name, through a descriptor
// opened after the change, against a note taken now, and the quick look.
TEST(FileNote, TellsChangedForEveryChangeOfWhatWasReadSinceTheRead) {
    fixtures::TempDir dir;
    const fs::path map = dir / "m.map";
    std::string original = bytes(4096, 1);
    original.replace(16, 4, std::string("\x00\x08\x00\x00", 4)); // the index header at 2048
    struct Case {
        const char* what;
        std::function<void()> change;
        OnDisk expected;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, OnDisk::Unchanged},
        {"read again only",
         [&] {
             ASSERT_EQ(fixtures::readFile(map), original);
         },
         OnDisk::Unchanged},
        {"touched: new times over the same bytes", [&] { writeInPlace(map, 0, "", 3); }, OnDisk::Unchanged},
        {"the same bytes rewritten in place", [&] { writeInPlace(map, 0, original, 1); }, OnDisk::Unchanged},
        {"bytes it does not rely on rewritten, new times", [&] { writeInPlace(map, 3000, bytes(64, 7), 1); },
         OnDisk::Unchanged},
        {"grown copy renamed over it",
         [&] {
             fixtures::writeFile(dir / "grown", original + bytes(284, 9));
             fs::rename(dir / "grown", map);
         },
         OnDisk::Changed},
        {"replaced by another file of the same size",
         [&] {
             fixtures::writeFile(dir / "other", bytes(4096, 2));
             fs::rename(dir / "other", map);
         },
         OnDisk::Changed},
        {"replaced by a copy of the same bytes",
         [&] {
             fixtures::writeFile(dir / "copy", original);
             fs::rename(dir / "copy", map);
         },
         OnDisk::Changed},
        {"a noted word changed, its time put back", [&] { writeInPlace(map, 16, "\x01\x02\x03\x04", 0); },
         OnDisk::Changed},
        {"a word of the index header changed, its time put back",
         [&] { writeInPlace(map, 2048 + 20, "\x05\x06\x07\x08", 0); }, OnDisk::Changed},
        {"cut short", [&] { fs::resize_file(map, 2000); }, OnDisk::Changed},
        {"grown in place", [&] { writeInPlace(map, 4096, "more", 0); }, OnDisk::Changed},
        {"removed", [&] { fs::remove(map); }, OnDisk::Changed},
        {"a folder in its place",
         [&] {
             fs::remove(map);
             fs::create_directory(map);
         },
         OnDisk::Changed},
        {"a pipe in its place, with no one writing",
         [&] {
             fs::remove(map);
             ASSERT_EQ(::mkfifo(map.c_str(), 0600), 0);
         },
         OnDisk::Changed},
        {"a loop of links in its place",
         [&] {
             fs::remove(map);
             fs::create_symlink(dir / "loop", map);
             fs::create_symlink(map, dir / "loop");
         },
         OnDisk::Changed},
    };
    enum Way { ByName, ThroughADescriptor, AgainstANoteTakenNow, AtAGlance };
    for (const auto& c : cases) {
        for (Way way : {ByName, ThroughADescriptor, AgainstANoteTakenNow, AtAGlance}) {
            SCOPED_TRACE(std::string(c.what) + ", way " + std::to_string(way));
            fs::remove_all(map);
            fs::remove(dir / "loop");
            fixtures::writeFile(map, original);
            const FileNote note = FileNote::take(map, mapWords);
            EXPECT_TRUE(note.ofAFile());
            if (way == AtAGlance)
                awaitTickAfter(map);
            c.change();
            OnDisk seen = OnDisk::Unchanged;
            if (way == ByName) {
                seen = note.check(map);
            } else if (way == ThroughADescriptor) {
                const int fd = ::open(map.c_str(), O_RDONLY | O_NONBLOCK);
                seen = note.check(fd);
                if (fd >= 0)
                    ::close(fd);
            } else if (way == AgainstANoteTakenNow) {
                seen = note.check(FileNote::take(map, mapWords));
            } else {
                seen = note.glance(map);
            }
            EXPECT_EQ(seen, c.expected);
            // A note renewed by new times over equal bytes still tells the next change.
            if (c.expected == OnDisk::Unchanged) {
                writeInPlace(map, 16, "\x01\x02\x03\x04", 0);
                EXPECT_EQ(note.check(map), OnDisk::Changed);
            }
        }
    }
}

// What a note tells by: a note of no bytes has only the times, a note of
// the whole file every byte.
TEST(FileNote, NewTimesAreAChangeOnlyWhereNoBytesTellOtherwise) {
    fixtures::TempDir dir;
    const fs::path map = dir / "m.map";
    const std::string original = bytes(4096, 1);
    struct Case {
        const char* what;
        FileNote::Pick pick;
        std::function<void()> change;
        OnDisk expected;
    };
    const Case cases[] = {
        {"no bytes, touched", {}, [&] { writeInPlace(map, 0, "", 2); }, OnDisk::Changed},
        {"no bytes, nothing changed", {}, [] {}, OnDisk::Unchanged},
        {"every byte, touched", FileNote::everything(), [&] { writeInPlace(map, 0, "", 2); }, OnDisk::Unchanged},
        {"every byte, one far in changed with its time put back", FileNote::everything(),
         [&] { writeInPlace(map, 3500, "x", 0); }, OnDisk::Changed},
        {"the map's words, one far in changed with its time put back", mapWords,
         [&] { writeInPlace(map, 3500, "x", 0); }, OnDisk::Unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::writeFile(map, original);
        const FileNote note = FileNote::take(map, c.pick);
        c.change();
        EXPECT_EQ(note.check(map), c.expected);
    }
    fixtures::writeFile(map, "");
    EXPECT_EQ(FileNote::take(map, FileNote::everything()).check(map), OnDisk::Unchanged) << "an empty file";
}

TEST(FileNote, ANoteTakenThroughADescriptorIsOfTheFileThatWasRead) {
    fixtures::TempDir dir;
    const fs::path map = dir / "m.map", planted = dir / "planted";
    fixtures::writeFile(map, bytes(3000, 3));
    fixtures::writeFile(planted, bytes(3000, 3));
    const int fd = ::open(map.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Another program puts a link to a file of the same bytes at the name after the open.
    fs::rename(map, dir / "aside");
    fs::create_symlink(planted, map);
    const FileNote note = FileNote::take(fd, mapWords);
    ::close(fd);
    EXPECT_EQ(note.check(map), OnDisk::Changed);
    EXPECT_EQ(note.check(dir / "aside"), OnDisk::Unchanged);
}

TEST(FileNote, ALinkIsFollowedAsTheProgramsOwnOpenFollowsIt) {
    fixtures::TempDir dir;
    const fs::path real = dir / "real.map", link = dir / "m.map";
    fixtures::writeFile(real, bytes(3000, 4));
    fs::create_symlink(real, link);
    const FileNote note = FileNote::take(link, mapWords);
    EXPECT_EQ(note.check(link), OnDisk::Unchanged);
    // The link now names another file: the program's open would read that one.
    fixtures::writeFile(dir / "other.map", bytes(3000, 4));
    fs::remove(link);
    fs::create_symlink(dir / "other.map", link);
    EXPECT_EQ(note.check(link), OnDisk::Changed);
}

TEST(FileNote, HeldWordsAreComparedWithTheFileAndANoteOfNothingTellsUnchanged) {
    fixtures::TempDir dir;
    const fs::path map = dir / "m.map";
    std::string b = bytes(64, 5);
    b.replace(16, 4, std::string("\x78\x56\x34\x12", 4));
    fixtures::writeFile(map, b);
    EXPECT_EQ(FileNote().check(map), OnDisk::Unchanged);
    EXPECT_FALSE(FileNote().ofAFile());
    FileNote held;
    held.holdWord(16, 0x12345678u);
    EXPECT_EQ(held.check(map), OnDisk::Unchanged);
    held.holdWord(60, 0);
    EXPECT_EQ(held.check(map), OnDisk::Changed);
    FileNote beyond;
    beyond.holdWord(62, uint32_t(uint8_t(b[62])) | uint32_t(uint8_t(b[63])) << 8); // two bytes past the end
    EXPECT_EQ(beyond.check(map), OnDisk::Changed);
    FileNote before;
    before.holdWord(-4, 0);
    EXPECT_EQ(before.check(map), OnDisk::Changed);
}

TEST(FileNote, AFileThatCouldNotBeReadIsAlwaysChanged) {
    fixtures::TempDir dir;
    const FileNote missing = FileNote::take(dir / "none.map");
    EXPECT_TRUE(missing.ofAFile());
    fixtures::writeFile(dir / "none.map", "now it is there");
    EXPECT_EQ(missing.check(dir / "none.map"), OnDisk::Changed);
    const FileNote folder = FileNote::take(dir.path());
    EXPECT_EQ(folder.check(dir.path()), OnDisk::Changed);
}

// A digest of bytes in memory stands for a note of every byte read from the
// file, whatever pieces they came in.
TEST(FileNote, ADigestOfTheBytesInMemoryIsTheNoteOfEveryByteOfTheFile) {
    constexpr size_t MiB = size_t(1) << 20;
    struct Case {
        const char* name;
        size_t size;
        std::vector<size_t> chunks; // fed in turn, over and over
    } cases[] = {
        {"empty", 0, {1}},
        {"1 byte", 1, {1}},
        {"exactly 1 MiB", MiB, {MiB}},
        {"1 MiB and 1 byte, in one go", MiB + 1, {MiB + 1}},
        {"1 MiB and 1 byte, a byte first", MiB + 1, {1, MiB}},
        {"several MiB in odd pieces", 5 * MiB + 333, {1, 777777, MiB, 3, 2 * MiB + 5}},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path map = dir / "m.map";
        std::string content = bytes(c.size, 7);
        fixtures::writeFile(map, content);
        const auto fed = [&](const std::string& b, size_t n) {
            FileNote::Digest d;
            for (size_t at = 0, i = 0; at < n; ++i) {
                const size_t part = std::min(c.chunks[i % c.chunks.size()], n - at);
                d.add(b.data() + at, part);
                at += part;
            }
            return d;
        };
        const int fd = ::open(map.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const FileNote read = FileNote::take(fd, FileNote::everything());
        FileNote held = FileNote::take(fd);
        held.holdDigest(fed(content, c.size));
        EXPECT_TRUE(held.sameBytesAs(read));
        EXPECT_EQ(held.check(fd), OnDisk::Unchanged);
        EXPECT_EQ(read.check(held), OnDisk::Unchanged);
        if (c.size > 0) {
            std::string other = content;
            other[c.size / 2] = char(other[c.size / 2] ^ 1);
            FileNote changed = FileNote::take(fd);
            changed.holdDigest(fed(other, c.size));
            EXPECT_FALSE(changed.sameBytesAs(read)) << "one byte changed";
            EXPECT_EQ(changed.check(fd), OnDisk::Changed);
            FileNote shorter = FileNote::take(fd);
            shorter.holdDigest(fed(content, c.size - 1));
            EXPECT_EQ(shorter.check(fd), OnDisk::Changed) << "all but the last byte";
            writeInPlace(map, c.size / 2, std::string(1, other[c.size / 2]), 0);
            EXPECT_EQ(held.check(map), OnDisk::Changed) << "the file changed in one byte";
        }
        ::close(fd);
    }
}
