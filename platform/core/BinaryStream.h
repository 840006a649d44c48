// Buffered byte stream over one open file, with 64-bit positions and a
// per-stream byte-order switch. Reads past the end never touch memory they
// should not: they yield what the file has and set shortRead().
#pragma once

#include "FileModes.h"
#include "FileNote.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class BinaryStream {
public:
    // Null when no regular file opens there (platform/core/ReadOpen.h: the
    // open never waits), with the system's error number in `error` when one
    // is given.
    static std::shared_ptr<BinaryStream> open(const std::filesystem::path& path, bool writeable, int* error = nullptr);
    // The one opening that never follows a link planted at the name.
    // ReadExisting: a regular file that is there, for reading only.
    // CreateNew: a file that does not exist yet (O_CREAT|O_EXCL), for reading
    // and writing, readable and writable by its owner only; anything standing
    // at the name (a file, a link, a folder) makes it fail. Null when it cannot, with the system's error number in
    // `error` when one is given.
    enum class NoFollow { ReadExisting, CreateNew };
    static std::shared_ptr<BinaryStream> openNoFollow(const std::filesystem::path& path, NoFollow how,
                                                      int* error = nullptr);
    // The first n bytes of a file, read without a stream: one open, the one
    // look at its type, one read, one close. The count the file gave (fewer
    // where it is shorter), or -1 when it does not open as a regular file or
    // does not read.
    static int64_t readStart(const std::filesystem::path& path, void* dst, size_t n);

    // Tests make writes fail part way here: given the file, the position and
    // the length of a write about to reach it, the hook returns how many of
    // its bytes may (n for all); the write then fails after those.
    using WriteFaultHook = std::function<size_t(const std::filesystem::path&, int64_t at, size_t n)>;
    static void setWriteFaultHook(WriteFaultHook hook);
    // Benchmarks compare writes without the disk: off, durable flushes only
    // push to the file. On unless switched.
    static void setDurableFlushes(bool on);

    ~BinaryStream();
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;

    // Big-endian until a caller switches it; the map records switch it themselves.
    bool littleEndian = false;

    int64_t position() const { return pos_; }
    void setPosition(int64_t pos) { pos_ = pos; }
    int64_t length() const;
    bool eof() const { return pos_ >= length(); }
    bool writeable() const { return writeable_; }

    uint8_t readUInt8();
    int8_t readInt8() { return static_cast<int8_t>(readUInt8()); }
    uint16_t readUInt16();
    int16_t readInt16() { return static_cast<int16_t>(readUInt16()); }
    uint32_t readUInt32();
    int32_t readInt32() { return static_cast<int32_t>(readUInt32()); }
    // Up to n bytes; fewer where the file ends first.
    std::string read(size_t n);
    // Fills dst, returns the number of bytes the file had (the rest is zeroed).
    size_t readInto(void* dst, size_t n);
    // The same, straight from the file whatever the size: for a read that
    // nothing near it follows, where a 64 KiB block would be read and copied
    // for a few bytes.
    size_t readThrough(void* dst, size_t n);

    void writeUInt8(uint8_t v);
    void writeInt8(int8_t v) { writeUInt8(static_cast<uint8_t>(v)); }
    void writeUInt16(uint16_t v);
    void writeInt16(int16_t v) { writeUInt16(static_cast<uint16_t>(v)); }
    void writeUInt32(uint32_t v);
    void writeInt32(int32_t v) { writeUInt32(static_cast<uint32_t>(v)); }
    void write(std::string_view bytes);
    void write(const void* src, size_t n);
    // The same write, straight to the file whatever its size, for callers that
    // gather their own pieces: a copy into the stream's buffer would be a second one.
    void writeThrough(const void* src, size_t n);

    // Sticky flags: a read came up short of what it asked for / a write failed.
    bool shortRead() const { return shortRead_; }
    void clearShortRead() { shortRead_ = false; }
    bool writeFailed() const { return writeFailed_; }

    // Pushes buffered writes to the file; with durable, also to the disk.
    bool flush(bool durable = false);
    // Flushes, then cuts or extends the file to `length` bytes; false when
    // either fails, a flush that wrote only part of the bytes included.
    bool setLength(int64_t length);
    // Flushes and closes; further reads yield nothing and writes fail.
    bool close();
    // What close() gives the file through its descriptor after its last
    // byte, before the descriptor goes (platform/core/FileModes.h); by name
    // it could follow a link someone else put there since.
    void giveAtClose(ReplacementMode rule) { atClose_.emplace(std::move(rule)); }
    // Gives it now, after the bytes written so far, and close() gives
    // nothing more: a note taken then sees the file as it will stay. False
    // where it fails, with the system's error number in `error` when one is
    // given.
    bool giveNow(int* error = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    // A note of the file as written so far (FileNote.h), taken through this
    // stream's descriptor: a writer that renames the file into place takes
    // it before the rename, since by name after it another program's file
    // could stand there.
    FileNote note(const FileNote::Pick& pick = {});

private:
    // knownLength: the file's length when the opener has just asked for it; -1 to ask.
    BinaryStream(int fd, bool writeable, std::filesystem::path path, int64_t knownLength = -1);

    struct Block {
        int64_t start = -1;
        size_t size = 0;
        uint64_t used = 0;
        // Left unfilled: only what a read brings in is ever looked at, and a
        // stream opened for one small file must not zero 64 KiB per block.
        std::unique_ptr<uint8_t[]> data;
    };

    size_t readAt(int64_t pos, uint8_t* dst, size_t n, bool direct = false);
    size_t readIntoAt(void* dst, size_t n, bool direct);
    Block* blockFor(int64_t pos);
    void invalidate(int64_t start, size_t n);
    // False when the buffered bytes did not all reach the file.
    bool flushPending();
    void grewTo(int64_t end);
    void put(const uint8_t* src, size_t n);
    size_t writeAt(const uint8_t* src, size_t n, int64_t at);

    int fd_ = -1;
    std::filesystem::path path_;
    bool writeable_ = false;
    int64_t pos_ = 0;
    int64_t fileLength_ = 0;
    bool shortRead_ = false;
    bool writeFailed_ = false;
    std::optional<ReplacementMode> atClose_;
    std::vector<Block> blocks_;
    uint64_t clock_ = 0;
    int64_t pendingStart_ = 0;
    std::vector<uint8_t> pending_;
};

} // namespace platform
