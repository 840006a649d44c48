// A block of bytes with bounds-checked word access and a byte-order switch.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

// Bytes held in a vector that is zero-filled whenever it grows; littleEndian picks the byte order
// uint32 and setUInt32 use, and it is big-endian unless set.
class MemoryBlock {
public:
    MemoryBlock() = default;
    explicit MemoryBlock(size_t size) : bytes_(size, 0) {}
    // Each char of the string becomes one byte, embedded NULs included.
    explicit MemoryBlock(std::string bytes) : bytes_(bytes.begin(), bytes.end()) {}

    bool littleEndian = false;

    size_t size() const { return bytes_.size(); }
    void resize(size_t n) { bytes_.resize(n, 0); }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    std::string toString() const { return std::string(bytes_.begin(), bytes_.end()); }

    // Outside the block a read gives 0 and a write does nothing.
    uint8_t byte(size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
    void setByte(size_t at, uint8_t v) {
        if (at < bytes_.size())
            bytes_[at] = v;
    }
    uint32_t uint32(size_t at) const {
        // Kept as two tests so that an `at` near SIZE_MAX cannot wrap `at + 4`: with size 6 and at
        // 3 only 3 bytes remain, so the result is 0.
        if (at > bytes_.size() || bytes_.size() - at < 4)
            return 0;
        const uint8_t* b = bytes_.data() + at;
        return littleEndian ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                            : uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
    }
    // The same four bytes read as signed: 0xFFFFFFFF gives -1, and out of range still gives 0.
    int32_t int32(size_t at) const { return static_cast<int32_t>(uint32(at)); }
    bool setUInt32(size_t at, uint32_t v) {
        if (at > bytes_.size() || bytes_.size() - at < 4)
            return false;
        // Byte i of v, counting from the least significant, goes to at+i when little-endian and to
        // at+3-i otherwise, so 0x11223344 stored big-endian is 11 22 33 44.
        for (int i = 0; i < 4; ++i)
            bytes_[at + (littleEndian ? i : 3 - i)] = uint8_t(v >> (8 * i));
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace platform
