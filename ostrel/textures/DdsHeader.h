// The 128-byte header of a DDS file, as the texture page writes it for an
// exported bitmap and reads it back on import. Integers little-endian; the
// magic and the four-character code are raw bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class BinaryStream;
}

namespace ostrel {

class bitmsecondstruct;

class ddpixelformat {
public:
    static constexpr int64_t kSize = 32;
    int32_t size = 0;
    int32_t flags = 0;
    std::string fourcc = std::string(4, '\0');
    int32_t rgbbitcount = 0;
    int32_t rbitmask = 0;
    int32_t gbitmask = 0;
    int32_t bbitmask = 0;
    int32_t rgbalphabitmask = 0;

    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
    void generate(const bitmsecondstruct& rec);
};

class ddscaps2 {
public:
    static constexpr int64_t kSize = 16;
    int32_t caps1 = 0;
    int32_t caps2 = 0;
    std::vector<int32_t> reserved{0, 0};

    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
    void generate(const bitmsecondstruct& rec);
};

class ddsurfacedesc2 {
public:
    static constexpr int64_t kSize = 124;
    int32_t size_of_structure = 0;
    int32_t flags = 0;
    int32_t height = 0;
    int32_t width = 0;
    int32_t pitchorlinearsize = 0;
    int32_t depth = 0;
    int32_t mipmapcount = 0;
    std::vector<int32_t> reserved1{0}; // elements 1 to 11; element 0 not in the file
    std::shared_ptr<ddpixelformat> ddfPixelFormat;
    std::shared_ptr<ddscaps2> ddscaps;
    int32_t reserved2 = 0;

    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
    void generate(const bitmsecondstruct& rec);
};

class ddsheaderstruct {
public:
    static constexpr int64_t kSize = 128;
    std::string magic;
    std::shared_ptr<ddsurfacedesc2> ddsd;

    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
    void generate(const bitmsecondstruct& rec);
};

} // namespace ostrel
