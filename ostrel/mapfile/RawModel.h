// The records a model (mod2) meta is read through when its raw vertex and
// index data is copied out of a map's model data block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class BinaryStream;
}

namespace ostrel {

// Four file offsets: the vertex stretch [minVOffset, maxVOffset) and the
// index stretch [minIOffset, maxIOffset).
struct OffsetRange {
    int32_t minVOffset = 0;
    int32_t maxVOffset = 0;
    int32_t minIOffset = 0;
    int32_t maxIOffset = 0;
};

// A 12-byte reflexive: a counted list stored elsewhere in the meta.
class Chunk {
public:
    int32_t count = 0;
    int32_t offset = 0; // memory address of the first element
    int32_t unknown = 0;
    void read(platform::BinaryStream* s);
};

// The first 232 bytes of a mod2 meta.
class struct_model_header {
public:
    int32_t zero1 = 0;
    int32_t unknown1a = 0;
    int32_t offset1 = 0, offset2 = 0, offset3 = 0, offset4 = 0, offset5 = 0;
    std::vector<int16_t> unknown2; // elements 1 to 10
    std::vector<double> unknown1b; // not stored in the record
    float uscale = 0;
    float vScale = 0;
    std::vector<int32_t> unknown3; // elements 1 to 29
    std::shared_ptr<Chunk> attachmentpoints, bones, models, submodels, shaders;
    void read(platform::BinaryStream* s);
};

// 48 bytes read 36 bytes into a geometry record: its part list and what follows.
class struct_model_submodel_header {
public:
    double count = 0;
    double offset = 0;
    int32_t zeroes[10] = {};
    void read(platform::BinaryStream* s);
};

// One 132-byte part record: a triangle strip of a geometry.
class struct_model_trianglestrip_header {
public:
    int32_t startingoffset = 0; // where the record was read; not stored
    int32_t zero = 0;
    int16_t number = 0;
    int16_t oheckseffeffeffeff = 0;
    int32_t unknown[6] = {};
    int32_t zeros[9] = {};
    int32_t one = 0;
    int32_t index_count = 0; // the stored value plus 2
    int32_t index_offset = 0;
    int32_t unknown1_offset = 0;
    int32_t unknown1_count = 0;
    int32_t vertex_count = 0;
    int32_t vertex_offset = 0;
    int32_t unknown2[3] = {}; // elements 1 and 2
    int32_t zeros2[7] = {};

    void readPC(platform::BinaryStream* s);
    void writestructpc(platform::BinaryStream* s) const;
};

} // namespace ostrel
