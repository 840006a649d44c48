// The map's fixed-layout records. Words marked "converted" are held as host
// numbers once loaded; the others keep the file's bytes and are written back
// exactly as read.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>

namespace zindar {

class Meta;

// Map words are little-endian; on a little-endian host this is the identity.
inline uint32_t swapWord(uint32_t v) {
    if constexpr (std::endian::native == std::endian::little)
        return v;
    else
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kHeaderId = 0x68656164;     // "daeh" in the file
constexpr uint32_t kHeaderFooter = 0x666F6F74; // "toof" in the file
constexpr uint32_t kIndexFooter = 0x74616773;  // "sgat" in the file
constexpr uint32_t kBspStart = 0x800;

struct map_header {
    int32_t fid;           // converted
    int32_t version;       // converted
    int32_t fileSize;      // converted
    int32_t rsvd1;
    int32_t offsetToIndex; // converted
    int32_t rsvd2;
    int32_t zeroes[2];
    char name[32];
    char builddate[32];
    int32_t maptype;       // converted
    int32_t rsvd3;
    int32_t unused[485];
    int32_t footer;        // converted
};
static_assert(sizeof(map_header) == 2048);

struct map_index_header {
    uint32_t magic;             // converted; the address magic once loaded
    int32_t tagbase;            // converted
    int32_t rsvd2;
    int32_t tagcount;           // converted
    int32_t rsvd3;
    int32_t modelrawdataoffset; // converted
    int32_t rsvd5;
    int32_t rsvd6;
    int32_t rsvd7;
    int32_t tagid;              // converted
};
static_assert(sizeof(map_index_header) == 40);

// The 32 bytes of an entry as the file holds them.
struct map_index_record {
    int32_t tagclass[3]; // converted
    uint32_t id;         // converted
    uint32_t nameoff;    // converted; a file offset once loaded
    uint32_t fileoff;    // converted; a file offset once loaded, 0 for no meta
    int32_t zeroes[2];
};
static_assert(sizeof(map_index_record) == 32);

// An entry in memory: the file record plus the tag's name and meta.
struct map_index : map_index_record {
    std::string name; // the name's bytes as stored, without the NUL
    std::unique_ptr<Meta> meta;

    uint32_t classCode() const { return uint32_t(tagclass[0]); }
};

} // namespace zindar
