// The map's on-disk records: the 2048-byte header, the tag index header and
// one 32-byte tag entry with its name. All little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class BinaryStream;
}

namespace ostrel {

class file_header_struct {
public:
    int32_t id = 0;
    int32_t version = 0;
    int32_t decomp_len = 0;
    int32_t zeros = 0;
    int32_t offset_to_index_decomp = 0;
    int32_t metadatasize = 0;
    int32_t maptype = 0;
    int32_t unknown3 = 0;
    std::string footer;
    std::vector<int32_t> empty_ints; // elements 1 to 484; element 0 unused
    std::string zeros2;
    std::string name;
    std::string builddate;
    int32_t id2 = 0;

    void readStruct(platform::BinaryStream* s);
    // The same from the header's 2048 bytes already read.
    void readBytes(const unsigned char* bytes);
    void writestruct(platform::BinaryStream* s) const;
};

class index_header_struct {
public:
    double index_magic = 0;
    double starting_id = 0;
    int32_t unknown2 = 0;
    int32_t unknown3 = 0;
    int32_t tagcount = 0;
    int32_t vertex_object_count = 0;
    int32_t vertex_offset = 0;
    int32_t indeces_object_count = 0;
    int32_t indeces_offset = 0;
    int32_t tagstart = 0;

    // pc: the 40-byte form with unknown3 at +32 (every map); otherwise 36 bytes.
    void readStruct(platform::BinaryStream* s, bool pc);
    void writeStruct(platform::BinaryStream* s, bool pc) const;
};

// The absent class code as the editor holds it: four characters of code 255.
inline const std::string kAbsentClass(4, '\xFF');

class Tag {
public:
    std::string name;
    std::string classA; // natural order, "bitm"
    std::string classB;
    std::string classC;
    double ident = 0;
    double stringOffset = 0; // file offset of the name
    double offset = 0;       // file offset of the meta
    int32_t metasize = 0;
    std::string totalclass; // the 12 entry bytes as stored

    Tag() = default;
    // The fields of one entry's 32 bytes already read, all but the name,
    // which the caller reads at stringOffset: made in place, where filling
    // a Tag made empty first cost a replace of each of its strings.
    explicit Tag(const unsigned char* entry);

    std::string fullclass() const;
    // Reads one entry and its name; the stream ends 32 bytes further on.
    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
};

} // namespace ostrel
