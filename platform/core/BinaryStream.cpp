/*
 * Positioned binary file I/O over a POSIX descriptor, with a small read cache and a write-behind
 * buffer. Reads go through eight 64 KiB blocks, reused by a least-recently-used clock, or straight
 * to pread when large or direct. Writes collect in one contiguous pending run of up to 1 MiB that
 * is written out on a gap, on reaching its limit, on an overlapping read, and on flush, setLength,
 * note, giveNow or close. writeAt is the one path to pwrite, where a process-wide hook may allow
 * fewer bytes; any short write sets writeFailed_, which flush and close report. grewTo and
 * invalidate keep the cached blocks in line with what has been written.
 */
#include "BinaryStream.h"

#include "FileModes.h"
#include "ReadOpen.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Eight blocks of 64 KiB, 512 KiB in all; a read of 64 KiB or more bypasses them.
constexpr size_t kBlockSize = 64 * 1024;
constexpr size_t kBlockCount = 8;
// The pending run is written out once it reaches 1 MiB, and a write this large with nothing
// pending skips the buffer.
constexpr size_t kPendingMax = 1024 * 1024;

// Whole transfers at a position, retried where the system stops short.
size_t preadAll(int fd, uint8_t* dst, size_t n, int64_t at) {
    size_t have = 0;
    while (have < n) {
        ssize_t got = ::pread(fd, dst + have, n - have, at + static_cast<int64_t>(have));
        if (got < 0 && errno == EINTR)
            continue;
        // Ends short only when pread gives 0 at end of file or fails with an error other than
        // EINTR.
        if (got <= 0)
            break;
        have += static_cast<size_t>(got);
    }
    return have;
}

// One hook for every stream; gFaultSet lets writeAt skip the lock while no hook is set.
std::mutex gFaultLock;
BinaryStream::WriteFaultHook gFault;
std::atomic<bool> gFaultSet{false};
// When false, flush(true) skips fsync on every stream.
std::atomic<bool> gDurable{true};

// The same loop as preadAll for writes: a 0 or an error ends it with the count written so far.
size_t pwriteAll(int fd, const uint8_t* src, size_t n, int64_t at) {
    size_t done = 0;
    while (done < n) {
        ssize_t put = ::pwrite(fd, src + done, n - done, at + static_cast<int64_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    return done;
}
} // namespace

// Returns null on failure, with the reason in *error as openRegular gives it; the length
// openRegular fills in becomes the cached file length.
std::shared_ptr<BinaryStream> BinaryStream::open(const std::filesystem::path& path, bool writeable, int* error) {
    int64_t length = 0;
    const int fd = openRegular(path, writeable ? O_RDWR : O_RDONLY, error, &length);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<BinaryStream>(new BinaryStream(fd, writeable, path, length));
}

std::shared_ptr<BinaryStream> BinaryStream::openNoFollow(const std::filesystem::path& path, NoFollow how,
                                                         int* error) {
    if (how == NoFollow::ReadExisting) {
        int64_t length = 0;
        const int fd = openRegular(path, O_RDONLY | O_NOFOLLOW, error, &length);
        return fd < 0 ? nullptr : std::shared_ptr<BinaryStream>(new BinaryStream(fd, false, path, length));
    }
    // O_EXCL with O_CREAT fails on any name that exists, a link included.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (error)
        *error = fd < 0 ? errno : 0;
    if (fd < 0)
        return nullptr;
    // A file just made is empty: no look at its length.
    return std::shared_ptr<BinaryStream>(new BinaryStream(fd, true, path, 0));
}

// Reads up to n bytes from offset 0 without keeping a stream: returns the count read, less than n
// for a short file, or -1 if the open or the first pread fails.
int64_t BinaryStream::readStart(const std::filesystem::path& path, void* dst, size_t n) {
    const int fd = openRegular(path, O_RDONLY);
    if (fd < 0)
        return -1;
    // A short file reads what it has.
    ssize_t got = 0;
    do
        got = ::pread(fd, dst, n, 0);
    while (got < 0 && errno == EINTR);
    // Only a first read that gave something, but not everything, goes on; a first read of 0
    // returns 0.
    if (got > 0 && static_cast<size_t>(got) < n)
        got = static_cast<ssize_t>(preadAll(fd, static_cast<uint8_t*>(dst) + got, n - static_cast<size_t>(got), got)) + got;
    ::close(fd);
    return got < 0 ? -1 : got;
}

void BinaryStream::setDurableFlushes(bool on) { gDurable.store(on, std::memory_order_relaxed); }

// The flag is set under the lock, so a writer that sees it set and then takes the lock finds the
// hook already stored.
void BinaryStream::setWriteFaultHook(WriteFaultHook hook) {
    std::lock_guard<std::mutex> g(gFaultLock);
    gFaultSet.store(static_cast<bool>(hook), std::memory_order_release);
    gFault = std::move(hook);
}

// The hook is copied out under the lock and called outside it. Example: a hook returning 100 for n
// 4096 writes 100 bytes, returns 100 and marks the stream failed.
size_t BinaryStream::writeAt(const uint8_t* src, size_t n, int64_t at) {
    size_t allowed = n;
    if (gFaultSet.load(std::memory_order_acquire)) {
        WriteFaultHook hook;
        {
            std::lock_guard<std::mutex> g(gFaultLock);
            hook = gFault;
        }
        if (hook)
            allowed = std::min(n, hook(path_, at, n));
    }
    size_t done = pwriteAll(fd_, src, allowed, at);
    // Any shortfall from n, from the hook or from pwrite, counts as a failed write.
    if (done < n)
        writeFailed_ = true;
    return done;
}

// A negative knownLength asks fstat; if fstat fails, fileLength_ keeps the value it was
// initialised with.
BinaryStream::BinaryStream(int fd, bool writeable, std::filesystem::path path, int64_t knownLength)
    : fd_(fd), path_(std::move(path)), writeable_(writeable) {
    struct stat st {};
    if (knownLength >= 0)
        fileLength_ = knownLength;
    else if (fstat(fd, &st) == 0)
        fileLength_ = st.st_size;
    // Block buffers are allocated on first use in blockFor.
    blocks_.resize(kBlockCount);
}

BinaryStream::~BinaryStream() { close(); }

// Pending bytes past the file's end count toward the length. Example: a file of 1000 with 200
// bytes pending at 950 gives 1150.
int64_t BinaryStream::length() const {
    int64_t pendingEnd = pending_.empty() ? 0 : pendingStart_ + static_cast<int64_t>(pending_.size());
    return std::max(fileLength_, pendingEnd);
}

// Aligns pos down to its block: pos 70000 gives start 65536. A hit refreshes the block's clock; a
// miss reuses the block with the smallest clock and fills it from the file.
BinaryStream::Block* BinaryStream::blockFor(int64_t pos) {
    int64_t start = pos - pos % static_cast<int64_t>(kBlockSize);
    Block* victim = &blocks_[0];
    for (auto& b : blocks_) {
        if (b.start == start) {
            b.used = ++clock_;
            return &b;
        }
        if (b.used < victim->used)
            victim = &b;
    }
    if (!victim->data)
        victim->data.reset(new uint8_t[kBlockSize]);
    victim->start = start;
    // A read-only stream gives nothing past the length it was opened with,
    // so a block need not ask beyond it (and then once more to meet the end).
    size_t want = kBlockSize;
    if (!writeable_)
        want = static_cast<size_t>(std::clamp<int64_t>(fileLength_ - start, 0, static_cast<int64_t>(kBlockSize)));
    // The size can come back short at end of file; readAt stops copying there.
    victim->size = want == 0 ? 0 : preadAll(fd_, victim->data.get(), want, start);
    victim->used = ++clock_;
    return victim;
}

// Drops each cached block that overlaps [start, start + n). Example: a write of 10 bytes at 100000
// drops the block at 65536; a start of -1 marks a block unused.
void BinaryStream::invalidate(int64_t start, size_t n) {
    int64_t end = start + static_cast<int64_t>(n);
    for (auto& b : blocks_)
        if (b.start >= 0 && b.start < end && b.start + static_cast<int64_t>(kBlockSize) > start)
            b.start = -1, b.used = 0;
}

size_t BinaryStream::readAt(int64_t pos, uint8_t* dst, size_t n, bool direct) {
    if (fd_ < 0 || pos < 0 || n == 0)
        return 0;
    if (!pending_.empty()) {
        int64_t pEnd = pendingStart_ + static_cast<int64_t>(pending_.size());
        int64_t end = pos + static_cast<int64_t>(n);
        // The cache and pread see only the file, so a read that overlaps the pending run, or that
        // reaches past what the file holds so far, writes the run out first.
        if ((pos < pEnd && end > pendingStart_) || end > fileLength_)
            flushPending();
    }
    int64_t len = length();
    if (pos >= len)
        return 0;
    // Clamped to the length: pos 900 and n 200 on a length of 1000 reads 100.
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), len - pos));
    if (direct || n >= kBlockSize)
        return preadAll(fd_, dst, n, pos);
    size_t done = 0;
    while (done < n) {
        int64_t at = pos + static_cast<int64_t>(done);
        Block* b = blockFor(at);
        size_t inBlock = static_cast<size_t>(at - b->start);
        // A block read short at end of file ends the copy early.
        if (inBlock >= b->size)
            break;
        size_t take = std::min(n - done, b->size - inBlock);
        std::memcpy(dst + done, b->data.get() + inBlock, take);
        done += take;
    }
    return done;
}

size_t BinaryStream::readInto(void* dst, size_t n) { return readIntoAt(dst, n, false); }

size_t BinaryStream::readThrough(void* dst, size_t n) { return readIntoAt(dst, n, true); }

// pos_ always advances by n, even when less was read, and the rest of dst is zero-filled;
// shortRead_ records that this happened.
size_t BinaryStream::readIntoAt(void* dst, size_t n, bool direct) {
    auto* out = static_cast<uint8_t*>(dst);
    size_t got = readAt(pos_, out, n, direct);
    if (got < n) {
        std::memset(out + got, 0, n - got);
        shortRead_ = true;
    }
    pos_ += static_cast<int64_t>(n);
    return got;
}

uint8_t BinaryStream::readUInt8() {
    uint8_t b = 0;
    readInto(&b, 1);
    return b;
}

uint16_t BinaryStream::readUInt16() {
    uint8_t b[2];
    readInto(b, 2);
    // littleEndian picks the byte order for every multi-byte read and write.
    return littleEndian ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t BinaryStream::readUInt32() {
    uint8_t b[4];
    readInto(b, 4);
    if (littleEndian)
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
}

std::string BinaryStream::read(size_t n) {
    // Never allocate more than the file can still give.
    int64_t left = pos_ < 0 ? 0 : std::max<int64_t>(0, length() - pos_);
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), left));
    std::string out(want, '\0');
    size_t got = readAt(pos_, reinterpret_cast<uint8_t*>(out.data()), want);
    out.resize(got);
    // Unlike readInto, pos_ advances only by what was read, and nothing is padded.
    if (got < n)
        shortRead_ = true;
    pos_ += static_cast<int64_t>(got);
    return out;
}

// Returns false when not all pending bytes reached the file; the run is dropped either way, and
// writeAt has already set writeFailed_.
bool BinaryStream::flushPending() {
    if (pending_.empty())
        return true;
    size_t done = writeAt(pending_.data(), pending_.size(), pendingStart_);
    int64_t end = pendingStart_ + static_cast<int64_t>(done);
    // Grows the known length only by the bytes actually written.
    grewTo(end);
    // Reads that overlap the pending run flush it first, so cached blocks
    // only need to be dropped here.
    invalidate(pendingStart_, pending_.size());
    const bool whole = done == pending_.size();
    pending_.clear();
    return whole;
}

void BinaryStream::grewTo(int64_t end) {
    // Only growth matters here; setLength handles shrinking.
    if (end <= fileLength_)
        return;
    fileLength_ = end;
    // A block read short at the old end holds less than the file now does.
    for (auto& b : blocks_)
        if (b.start >= 0 && b.size < kBlockSize)
            b.start = -1, b.used = 0;
}

// Buffers n bytes at pos_; a gap from the pending run's end writes the run out first and starts a
// new one at pos_.
void BinaryStream::put(const uint8_t* src, size_t n) {
    if (n == 0)
        return;
    if (fd_ < 0 || !writeable_ || pos_ < 0) {
        writeFailed_ = true;
        return;
    }
    // A large write goes straight to the file rather than through the buffer.
    if (n >= kPendingMax && pending_.empty()) {
        size_t done = writeAt(src, n, pos_);
        invalidate(pos_, n);
        grewTo(pos_ + static_cast<int64_t>(done));
        // pos_ moves by n even if fewer bytes were written; the failure is kept in writeFailed_.
        pos_ += static_cast<int64_t>(n);
        return;
    }
    // Example: with 100 bytes pending at 0, pos_ 100 appends to the run, while pos_ 50 after a
    // seek writes the run out and starts a new one at 50.
    bool contiguous = !pending_.empty() && pendingStart_ + static_cast<int64_t>(pending_.size()) == pos_;
    if (!contiguous) {
        flushPending();
        pendingStart_ = pos_;
    }
    pending_.insert(pending_.end(), src, src + n);
    pos_ += static_cast<int64_t>(n);
    if (pending_.size() >= kPendingMax)
        flushPending();
}

void BinaryStream::writeUInt8(uint8_t v) { put(&v, 1); }

void BinaryStream::writeUInt16(uint16_t v) {
    uint8_t b[2];
    if (littleEndian)
        b[0] = uint8_t(v), b[1] = uint8_t(v >> 8);
    else
        b[0] = uint8_t(v >> 8), b[1] = uint8_t(v);
    put(b, 2);
}

void BinaryStream::writeUInt32(uint32_t v) {
    uint8_t b[4];
    // i counts from the low byte: little endian puts byte i at index i, big endian at 3 - i.
    for (int i = 0; i < 4; ++i)
        b[littleEndian ? i : 3 - i] = uint8_t(v >> (8 * i));
    put(b, 4);
}

void BinaryStream::write(std::string_view bytes) { put(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
void BinaryStream::write(const void* src, size_t n) { put(static_cast<const uint8_t*>(src), n); }

// Like put's large-write path but for any size: the pending run is written out first, so earlier
// writes reach the file before this one.
void BinaryStream::writeThrough(const void* src, size_t n) {
    if (n == 0)
        return;
    if (fd_ < 0 || !writeable_ || pos_ < 0) {
        writeFailed_ = true;
        return;
    }
    flushPending();
    size_t done = writeAt(static_cast<const uint8_t*>(src), n, pos_);
    invalidate(pos_, n);
    grewTo(pos_ + static_cast<int64_t>(done));
    pos_ += static_cast<int64_t>(n);
}

// durable also asks for fsync, which is skipped for a read-only stream or after
// setDurableFlushes(false). Returns false if any write so far has failed, not only this flush.
bool BinaryStream::flush(bool durable) {
    if (fd_ < 0)
        return false;
    flushPending();
    if (durable && writeable_ && gDurable.load(std::memory_order_relaxed) && ::fsync(fd_) != 0)
        writeFailed_ = true;
    return !writeFailed_;
}

bool BinaryStream::setLength(int64_t length) {
    if (fd_ < 0 || !writeable_ || length < 0)
        return false;
    // The length asked for is of the bytes written so far, all of them.
    if (!flushPending())
        return false;
    if (::ftruncate(fd_, length) != 0)
        return false;
    fileLength_ = length;
    // All blocks are dropped, since any of them may hold bytes past the new end or lack bytes the
    // file now has.
    for (auto& b : blocks_)
        b.start = -1, b.used = 0;
    return true;
}

// The pending run is written out first, so FileNote::take works on the file as written.
FileNote BinaryStream::note(const FileNote::Pick& pick) {
    if (fd_ >= 0)
        flushPending();
    return FileNote::take(fd_, pick);
}

// Errors are checked in order: no descriptor gives EBADF, a short flush gives errno or EIO, and
// then atClose_'s give. atClose_ is released in every case, so close does not give it again.
bool BinaryStream::giveNow(int* error) {
    int e = 0;
    if (fd_ < 0)
        e = EBADF;
    else if (!flushPending())
        e = errno ? errno : EIO;
    else if (atClose_ && !atClose_->give(fd_, &e))
        e = e ? e : EIO;
    atClose_.reset();
    if (e)
        writeFailed_ = true;
    if (error)
        *error = e;
    return !e;
}

// A second call only reports writeFailed_. A failing close of a writeable file also counts as a
// failed write.
bool BinaryStream::close() {
    if (fd_ < 0)
        return !writeFailed_;
    flushPending();
    // A file whose write failed is removed as it is: its owner's alone.
    if (atClose_ && !writeFailed_ && !atClose_->give(fd_))
        writeFailed_ = true;
    if (::close(fd_) != 0 && writeable_)
        writeFailed_ = true;
    fd_ = -1;
    return !writeFailed_;
}

} // namespace platform
