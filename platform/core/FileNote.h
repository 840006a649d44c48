// What a program read of a file, kept so that it can tell, before it uses
// what it read, whether the file on disk still holds it. Another program may
// change a map between two uses (an append moves every meta behind the
// model data), and offsets read before are then wrong.
//
// A note holds the file's identity (device and inode), its size, its
// modification time and its inode's change time (which no user can set back)
// to the nanosecond, and the bytes the program relies on (for a map: its
// header and index). A check opens the path as the program's own open does (a
// link followed as open(2) follows it), looks at that descriptor and reads the
// bytes through it. The file is "changed" when it is another file, grown or
// cut, or its noted bytes differ, whatever its times say. Times that moved
// over equal bytes (a touch, a sync tool) are no change, and the note takes
// the new times; a note that holds no bytes has nothing to tell equal bytes
// by, and there new times are a change. Since a check may renew the note's
// times, one note is checked from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct stat;

namespace platform {

class FileNote {
public:
    enum class OnDisk { Unchanged, Changed };

    // Bytes read through the descriptor the note is taken from; each is kept.
    class Reading {
    public:
        // Up to n bytes at `at`: fewer where the file ends first.
        std::string keep(int64_t at, size_t n);
        // The file's length as the note has it.
        int64_t fileLength() const;
        // A digest of the n bytes at `at`, kept in their place: a check
        // reads them all again, and tells any that differ.
        void keepDigest(int64_t at, size_t n);

    private:
        friend class FileNote;
        Reading(int fd, FileNote& note) : fd_(fd), note_(note) {}
        int fd_;
        FileNote& note_;
    };
    using Pick = std::function<void(Reading&)>;
    // Keeps the first `head` bytes, and `n` bytes where the 32-bit
    // little-endian word at `wordAt` among them points (a map: its header,
    // and the index header it names).
    static Pick headAndPointed(size_t head, size_t wordAt, size_t n);

    // A note of nothing: a check compares only the bytes it is given to hold.
    FileNote() = default;
    // The file at `path` as it stands now; `pick` keeps the bytes the program
    // relies on. A file that does not open, or is not a regular file, gives a
    // note that every check tells changed.
    static FileNote take(const std::filesystem::path& path, const Pick& pick = {});
    // The same through a descriptor the program reads the file by.
    static FileNote take(int fd, const Pick& pick = {});

    // Bytes the program holds as lying at `at`, for a check to compare.
    void hold(int64_t at, std::string bytes);
    // The same for a 32-bit little-endian word.
    void holdWord(int64_t at, uint32_t word);

    OnDisk check(const std::filesystem::path& path) const;
    bool changed(const std::filesystem::path& path) const { return check(path) == OnDisk::Changed; }
    // The same through a descriptor the program reads or writes the file by:
    // a check before the first byte written through it is of that very file.
    OnDisk check(int fd) const;
    // This note against one taken now with the same pick (as a writer takes
    // one through the descriptor it is about to write by).
    OnDisk check(const FileNote& now) const;
    // Whether `other` holds the same bytes at the same places (whatever the
    // files' identities, sizes and times): a writer's note taken after its
    // own write, where that write did not reach them, holds the bytes it
    // read unless another program changed them meanwhile.
    bool sameBytesAs(const FileNote& other) const { return held_ == other.held_; }
    // A quick look, for a use repeated many times over (a tag at a time): by
    // name, with no open and no read while identity, size and both times
    // are as noted; the whole check when any of them moved. A change that
    // keeps all four (within one tick of a coarse clock) is left to the
    // checks made before each write.
    OnDisk glance(const std::filesystem::path& path) const;
    // Tells every byte of the file (a program that holds the whole file): by
    // a digest of them, so that the note does not hold the file twice.
    static Pick everything();

    // The digest everything() keeps, of bytes the program has in memory
    // (those it just read, or just wrote), fed in pieces of any size: the
    // file need not be read a second time to note them.
    class Digest {
    public:
        void add(const void* bytes, size_t n);
        size_t length() const { return length_; }

    private:
        friend class FileNote;
        std::string value() const;
        std::vector<size_t> pieces_; // one hash per whole piece, as a check cuts the file
        std::string partial_;        // the bytes of the piece not yet whole
        size_t length_ = 0;
    };
    // Holds what everything() keeps of a file whose bytes are those fed to
    // `digest`, on a note taken (the stamp only) through the descriptor they
    // were read or written by. A digest of other than the noted length is
    // not of that file, and every check tells it changed.
    void holdDigest(const Digest& digest);
    // Whether the note holds the file itself, not only bytes.
    bool ofAFile() const { return stamp_.has_value() || unreadable_; }

private:
    struct Stamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0;
        int64_t seconds = 0, nanoseconds = 0;             // modified
        int64_t changeSeconds = 0, changeNanoseconds = 0; // the inode changed
        bool operator==(const Stamp&) const = default;
        bool sameFile(const Stamp& o) const { return device == o.device && inode == o.inode && size == o.size; }
    };
    static std::optional<Stamp> stampOf(int fd);
    static std::optional<Stamp> stampOf(const std::filesystem::path& path);
    static std::optional<Stamp> stampOf(const struct ::stat& st);
    OnDisk against(const std::optional<Stamp>& now, int fd) const;
    // The same file with the same held bytes, stamped `now`: where only its
    // times moved the note takes them, unless it holds no bytes to tell.
    OnDisk timesMoved(const Stamp& now) const;

    // Renewed by a check that finds only the times moved.
    mutable std::optional<Stamp> stamp_;
    bool unreadable_ = false;
    struct Held {
        int64_t at = 0;
        std::string bytes; // or, with `digest`, the digest of `span` bytes
        bool digest = false;
        size_t span = 0;
        bool operator==(const Held&) const = default;
        bool sameIn(int fd) const;
    };
    std::vector<Held> held_;
};

} // namespace platform
