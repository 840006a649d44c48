// A bitmap tag's records as the map stores them: the 108-byte tag header,
// one 48-byte record per bitmap, and the raw pixel bytes of one bitmap as
// they lie in bitmaps.map. All little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class BinaryStream;
}

namespace ostrel {

class bitmapheaderstruct {
public:
    static constexpr int64_t kSize = 108;
    std::vector<int32_t> unknown1{0}; // elements 1 to 22; element 0 unused
    int32_t offset_to_first = 0;
    int32_t unknown23 = 0;
    int32_t imageCount = 0;
    int32_t offset_to_second = 0; // map address of the first record
    int32_t unknown25 = 0;

    void readStruct(platform::BinaryStream* s);
};

class bitmsecondstruct {
public:
    static constexpr int64_t kSize = 48;
    int32_t id = 0;
    int32_t width = 0; // the 16-bit fields are held as 32-bit values
    int32_t height = 0;
    int32_t depth = 0;
    int32_t type = 0;
    int32_t format = 0;
    int32_t flags = 0;
    int32_t reg_point_x = 0;
    int32_t reg_point_y = 0;
    int32_t num_mipmaps = 0;
    int32_t pixel_offset = 0;
    int32_t offset = 0; // of the pixel data in bitmaps.map
    int32_t size = 0;   // of the pixel data, all levels
    int32_t unknown1 = 0;
    int32_t unknown2 = 0;
    int32_t unknown3 = 0;
    int32_t unknown4 = 0;
    double myOffset = 0; // where the record's 48 bytes lie in the map; not stored

    void readStruct(platform::BinaryStream* s);
    // Writes at the stream's position; the caller places it at myOffset.
    void writeStruct(platform::BinaryStream* s) const;
};

struct bitmbufferstruct {
    std::string bin;
};

} // namespace ostrel
