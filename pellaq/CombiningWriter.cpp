#include "pellaq/CombiningWriter.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace pellaq {

namespace {

// Gaps are read at least this far ahead: records close together come in
// long rows, and a read for each gap would cost what a write for each
// record did.
constexpr int64_t kReadAhead = 64 * 1024;

bool writeAt(int fd, const uint8_t* p, size_t left, int64_t at) {
    while (left > 0) {
        ssize_t w = pwrite(fd, p, left, off_t(at));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        left -= size_t(w);
        at += w;
    }
    return true;
}

} // namespace

CombiningWriter::CombiningWriter(int fd, int64_t length, std::span<uint8_t> window)
    : fd_(fd), length_(length), window_(window) {}

bool CombiningWriter::addApart(int64_t offset, const uint8_t* bytes, size_t n) {
    if (n == 0)
        return true;
    const int64_t end = offset + int64_t(n);
    const int64_t room = int64_t(window_.size());
    if (end_ > start_) {
        // Written as gathered, the record must fit the window and every byte
        // before it must be known; a gap that cannot be read is not joined.
        const bool joins = offset >= start_ && end - start_ <= room &&
                           (offset <= end_ || offset - end_ < kJoinGap) &&
                           (offset <= known_ || readTo(offset));
        if (!joins && !flush())
            return false;
    }
    if (int64_t(n) > room) {
        if (!writeAt(fd_, bytes, n, offset))
            return false;
        length_ = std::max(length_, end);
        return true;
    }
    if (end_ == start_)
        start_ = end_ = known_ = offset;
    std::memcpy(window_.data() + (offset - start_), bytes, n);
    end_ = std::max(end_, end);
    known_ = std::max(known_, end);
    return true;
}

bool CombiningWriter::flush() {
    bool ok = true;
    if (end_ > start_) {
        ok = writeAt(fd_, window_.data(), size_t(end_ - start_), start_);
        if (ok)
            length_ = std::max(length_, end_);
    }
    start_ = end_ = known_ = 0;
    return ok;
}

// Reads the image's bytes from known_ up to `to`, and ahead as far as the
// window, the image and its data go. False when the image ends before `to`
// (the gap's bytes are not the image's to read), a hole lies before `to` or
// a read fails.
bool CombiningWriter::readTo(int64_t to) {
    if (to > length_)
        return false;
    const int64_t dataEnd = dataEndFrom(known_);
    if (dataEnd < to)
        return false;
    const int64_t limit = std::min({start_ + int64_t(window_.size()), length_, dataEnd});
    while (known_ < to) {
        const int64_t want = std::min(std::max(to - known_, kReadAhead), limit - known_);
        ssize_t r = pread(fd_, window_.data() + (known_ - start_), size_t(want), off_t(known_));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        known_ += r;
    }
    return true;
}

// Where the data that `at` lies in ends: the first hole at or after `at`,
// which is `at` itself inside a hole. Asked of the file system only where
// the last answers do not tell, so a dense image asks about once.
int64_t CombiningWriter::dataEndFrom(int64_t at) {
    if (at >= dataFrom_ && at < dataTo_)
        return dataTo_;
    if (at >= holeFrom_ && at < holeTo_)
        return at;
    const off_t hole = lseek(fd_, off_t(at), SEEK_HOLE);
    // No answer (past the end, or a file system that cannot tell): nothing
    // is taken for data.
    if (hole < 0)
        return at;
    if (hole > at) {
        // Data that reaches the run already known joins it.
        if (hole >= dataFrom_ && at < dataFrom_)
            dataTo_ = std::max(dataTo_, int64_t(hole));
        else
            dataTo_ = hole;
        dataFrom_ = at;
        return dataTo_;
    }
    const off_t data = lseek(fd_, off_t(at), SEEK_DATA);
    holeFrom_ = at;
    holeTo_ = data > at ? int64_t(data) : std::numeric_limits<int64_t>::max();
    return at;
}

} // namespace pellaq
