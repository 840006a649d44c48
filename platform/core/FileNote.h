// What a program read of a file, kept so that it can tell, before it uses
// what it read, whether the file on disk still holds it. Another program may
// change a map between two uses (an append moves every meta behind the
// model data), and offsets read before are then wrong.
//
// A note holds the file's identity (device and inode), its size and its
// modification time to the nanosecond, and any bytes the program relies on
// (for a map: its header and index header). A check opens the path as the
// program's own open does (a link followed as open(2) follows it), looks at
// that descriptor and reads the bytes through it. The file is "changed" when
// any of these differ: a file replaced by another, one grown or cut, one
// written in place since (even with the same bytes: what else it holds is not
// known), or one whose noted bytes differ although its time does not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class FileNote {
public:
    enum class OnDisk { Unchanged, Changed };

    // Bytes read through the descriptor the note is taken from; each is kept.
    class Reading {
    public:
        // Up to n bytes at `at`: fewer where the file ends first.
        std::string keep(int64_t at, size_t n);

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
    // Whether the note holds the file itself, not only bytes.
    bool ofAFile() const { return stamp_.has_value() || unreadable_; }

private:
    struct Stamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(int fd);

    std::optional<Stamp> stamp_;
    bool unreadable_ = false;
    struct Held {
        int64_t at = 0;
        std::string bytes;
    };
    std::vector<Held> held_;
};

} // namespace platform
