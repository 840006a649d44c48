/*
 * Takes a note of a file and later tells whether the file still matches it. take() records a stamp
 * from fstat, then runs a Pick callback on a Reading, which keeps byte ranges or digests of ranges
 * through keep and keepDigest. check() first compares the stamps' identity, then rereads every
 * held range. Where only the times moved and bytes were held, it updates the stamp, so the next
 * glance() can answer from a stat alone. Digest folds bytes held in memory the same way digestAt
 * folds the file, so the two compare equal.
 */
#include "FileNote.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Retries on EINTR and stops at end of file or on an error, so the string is shorter than n where
// the file ends first. A negative offset yields an empty string.
std::string readAt(int fd, int64_t at, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (at >= 0 && got < n) {
        const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(at) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
}

// Opened as the programs open the files they read: a link is followed as
// open(2) follows it, so the note is of the file the program reads. A pipe
// put in its place opens at once and is found not to be a file.
int openToRead(const std::filesystem::path& path) {
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    return fd;
}

constexpr size_t kPiece = size_t(1) << 20;

// The digest of n bytes, folded a piece at a time; the file's and the one of
// bytes in memory are one fold, so that they agree bit for bit.
class Fold {
public:
    // The seed mixes in the requested length and end() mixes in the count actually read. So three
    // bytes asked but two found gives another digest than three found.
    explicit Fold(size_t n) : h_(0xcbf29ce484222325ull ^ n) {}
    void piece(size_t hash) {
        h_ = (h_ ^ hash) * 0x100000001b3ull;
        h_ ^= h_ >> 29;
    }
    std::string end(size_t done) const {
        const uint64_t h = h_ ^ done;
        return std::string(reinterpret_cast<const char*>(&h), sizeof h);
    }

private:
    uint64_t h_;
};

// std::hash is only required to agree within one run of the program, so digests compare only
// within a run.
size_t hashOf(std::string_view piece) { return std::hash<std::string_view>{}(piece); }

// Of the n bytes at `at`, read a piece at a time; fewer bytes than n
// (the file ends first) give another digest.
std::string digestAt(int fd, int64_t at, size_t n) {
    Fold fold(n);
    size_t done = 0;
    while (done < n) {
        const std::string piece = readAt(fd, at + static_cast<int64_t>(done), std::min(kPiece, n - done));
        // The empty piece that ends a short read is folded too, before the loop stops.
        fold.piece(hashOf(piece));
        if (piece.empty())
            break;
        done += piece.size();
    }
    return fold.end(done);
}

} // namespace

// Stored with the digest flag and the requested span, so sameIn recomputes over the same length.
void FileNote::Reading::keepDigest(int64_t at, size_t n) { note_.held_.push_back({at, digestAt(fd_, at, n), true, n}); }

bool FileNote::Held::sameIn(int fd) const {
    // A plain range is reread at its stored size, so a range kept short at the end of the file
    // matches only while the file is still short there.
    return digest ? digestAt(fd, at, span) == bytes : readAt(fd, at, bytes.size()) == bytes;
}

std::string FileNote::Reading::keep(int64_t at, size_t n) {
    std::string bytes = readAt(fd_, at, n);
    note_.held_.push_back({at, bytes});
    return bytes;
}

int64_t FileNote::Reading::fileLength() const { return note_.stamp_ ? note_.stamp_->size : 0; }

// Keeps the head, decodes a little-endian 32-bit word at wordAt from it, and keeps n bytes at that
// offset. For example, bytes 10 00 00 00 give offset 16. Bytes missing past a short head stay
// zero.
FileNote::Pick FileNote::headAndPointed(size_t head, size_t wordAt, size_t n) {
    return [=](Reading& r) {
        const std::string bytes = r.keep(0, head);
        uint32_t at = 0;
        for (size_t i = 0; i < 4 && wordAt + i < bytes.size(); ++i)
            at |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[wordAt + i])) << (8 * i);
        r.keep(at, n);
    };
}

std::optional<FileNote::Stamp> FileNote::stampOf(const struct ::stat& st) {
    // A pipe, folder or device gives no stamp, which take() turns into an unreadable note.
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    FileNote::Stamp s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<int64_t>(st.st_size);
    s.seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    s.nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    s.changeSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
    s.changeNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return s;
}

std::optional<FileNote::Stamp> FileNote::stampOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<FileNote::Stamp> FileNote::stampOf(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows a link, as openToRead does.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

FileNote::Pick FileNote::everything() {
    return [](Reading& r) {
        // The length comes from the stamp taken in take(), so the digest covers the size seen
        // then.
        r.keepDigest(0, static_cast<size_t>(r.fileLength()));
    };
}

void FileNote::Digest::add(const void* bytes, size_t n) {
    const char* at = static_cast<const char*>(bytes);
    length_ += n;
    while (n > 0) {
        // A whole piece in the caller's bytes is hashed where it lies.
        if (partial_.empty() && n >= kPiece) {
            pieces_.push_back(hashOf({at, kPiece}));
            at += kPiece;
            n -= kPiece;
            continue;
        }
        // Tops up the partial piece to kPiece, hashing it once it is full.
        const size_t part = std::min(n, kPiece - partial_.size());
        partial_.append(at, part);
        at += part;
        n -= part;
        if (partial_.size() == kPiece) {
            pieces_.push_back(hashOf(partial_));
            partial_.clear();
        }
    }
}

std::string FileNote::Digest::value() const {
    Fold fold(length_);
    for (const size_t hash : pieces_)
        fold.piece(hash);
    if (!partial_.empty())
        fold.piece(hashOf(partial_));
    return fold.end(length_);
}

void FileNote::holdDigest(const Digest& digest) {
    // A digest whose length differs from the stamp's size, or a note with no stamp, makes every
    // later check report Changed.
    if (!stamp_ || stamp_->size != static_cast<int64_t>(digest.length()))
        unreadable_ = true;
    held_.push_back({0, digest.value(), true, digest.length()});
}

FileNote FileNote::take(int fd, const Pick& pick) {
    FileNote note;
    note.stamp_ = stampOf(fd);
    note.unreadable_ = !note.stamp_;
    if (note.stamp_ && pick) {
        Reading reading(fd, note);
        pick(reading);
    }
    return note;
}

FileNote FileNote::take(const std::filesystem::path& path, const Pick& pick) {
    const int fd = openToRead(path);
    FileNote note = take(fd, pick);
    if (fd >= 0)
        ::close(fd);
    return note;
}

void FileNote::hold(int64_t at, std::string bytes) { held_.push_back({at, std::move(bytes)}); }

void FileNote::holdWord(int64_t at, uint32_t word) {
    std::string bytes(4, '\0');
    // Little-endian, the same order headAndPointed decodes.
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(word >> (8 * i) & 0xFF);
    hold(at, std::move(bytes));
}

FileNote::OnDisk FileNote::against(const std::optional<Stamp>& now, int fd) const {
    // A missing stamp or another file answers Changed before any bytes are read.
    if (!now || (stamp_ && !stamp_->sameFile(*now)))
        return OnDisk::Changed;
    for (const Held& h : held_)
        if (!h.sameIn(fd))
            return OnDisk::Changed;
    return timesMoved(*now);
}

FileNote::OnDisk FileNote::timesMoved(const Stamp& now) const {
    if (stamp_ && now != *stamp_) {
        // With nothing held there are no bytes to vouch for the file, so a stamp that moved counts
        // as a change.
        if (held_.empty())
            return OnDisk::Changed;
        stamp_ = now; // only the times moved: the next look is a quick one again
    }
    return OnDisk::Unchanged;
}

FileNote::OnDisk FileNote::check(int fd) const {
    if (unreadable_)
        return OnDisk::Changed;
    // A note with neither stamp nor held bytes checks Unchanged.
    if (!stamp_ && held_.empty())
        return OnDisk::Unchanged;
    if (fd < 0)
        return OnDisk::Changed;
    return against(stampOf(fd), fd);
}

FileNote::OnDisk FileNote::check(const std::filesystem::path& path) const {
    if (unreadable_)
        return OnDisk::Changed;
    if (!stamp_ && held_.empty())
        return OnDisk::Unchanged;
    const int fd = openToRead(path);
    if (fd < 0)
        return OnDisk::Changed;
    const OnDisk seen = against(stampOf(fd), fd);
    ::close(fd);
    return seen;
}

FileNote::OnDisk FileNote::check(const FileNote& now) const {
    if (unreadable_)
        return OnDisk::Changed;
    if (!stamp_ && held_.empty())
        return OnDisk::Unchanged;
    // Held lists must match entry by entry, so both notes need the same pick.
    if (now.unreadable_ || (stamp_ && (!now.stamp_ || !stamp_->sameFile(*now.stamp_))) || held_ != now.held_)
        return OnDisk::Changed;
    return now.stamp_ ? timesMoved(*now.stamp_) : OnDisk::Unchanged;
}

FileNote::OnDisk FileNote::glance(const std::filesystem::path& path) const {
    // A stat that equals the stamp answers at once; anything else falls back to the full check.
    if (stamp_ && !unreadable_) {
        if (const auto now = stampOf(path); now && *now == *stamp_)
            return OnDisk::Unchanged;
    }
    return check(path);
}

} // namespace platform
