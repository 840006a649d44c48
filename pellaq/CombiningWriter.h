// Writes records to an image file, joining records that lie close together
// into one positioned write: the image's bytes between them are read into
// the window first and written back unchanged. Patches of many small
// records scattered over an image would otherwise cost a system call each.
// A gap that holds a hole of a sparse image is never joined: writing it
// back would take blocks that the records alone do not need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace pellaq {

class CombiningWriter {
public:
    // Records less than this many bytes past the end of the bytes gathered
    // join them.
    static constexpr int64_t kJoinGap = 4096;

    // `fd` is the image, open for reading and writing, and `length` its
    // length; nothing else writes it until the last flush. The window holds
    // the bytes of one write.
    CombiningWriter(int fd, int64_t length, std::span<uint8_t> window);

    // Writes `n` bytes at `offset`, or gathers them to write later; after a
    // flush the image reads as if every record had been written in turn.
    // Records may overlap and may end past the image. False when a write
    // failed.
    bool add(int64_t offset, const uint8_t* bytes, size_t n) {
        // Most records of a patch of many land where the bytes are known.
        const int64_t end = offset + int64_t(n);
        if (n > 0 && end_ > start_ && offset >= start_ && offset <= known_ &&
            offset - end_ < kJoinGap && end - start_ <= int64_t(window_.size())) {
            std::memcpy(window_.data() + (offset - start_), bytes, n);
            end_ = end > end_ ? end : end_;
            known_ = end > known_ ? end : known_;
            return true;
        }
        return addApart(offset, bytes, n);
    }
    // Writes whatever is gathered. False when the write failed.
    bool flush();

private:
    bool addApart(int64_t offset, const uint8_t* bytes, size_t n);
    bool readTo(int64_t to);
    int64_t dataEndFrom(int64_t at);

    int fd_;
    int64_t length_; // the image's length as the writes so far have left it
    std::span<uint8_t> window_;
    // window_[0, end_ - start_) is written at start_; up to known_ its bytes
    // are those the image will have, from records or read from the image.
    int64_t start_ = 0;
    int64_t end_ = 0;
    int64_t known_ = 0;
    // The image's extents as last asked: [dataFrom_, dataTo_) holds no hole,
    // [holeFrom_, holeTo_) was a hole. Writes only turn holes into data, so
    // neither goes wrong in a way that would join across a hole.
    int64_t dataFrom_ = 0;
    int64_t dataTo_ = 0;
    int64_t holeFrom_ = 0;
    int64_t holeTo_ = 0;
};

} // namespace pellaq
