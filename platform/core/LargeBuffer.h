// Memory for the whole of a large file, as one anonymous mapping that the
// kernel may back with 2 MiB pages. The first touch of each fresh page, not
// the copying, is most of the cost of reading a big file into memory; large
// pages take one fault where small ones take 512.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class LargeBuffer {
public:
    // Zero-filled memory of `size` bytes; null when it cannot be had.
    static std::shared_ptr<LargeBuffer> make(size_t size);
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    LargeBuffer(uint8_t* data, size_t size, void* mapping, size_t mapped)
        : data_(data), size_(size), mapping_(mapping), mapped_(mapped) {}
    uint8_t* data_;
    size_t size_;
    void* mapping_;
    size_t mapped_;
};

} // namespace platform
