// The records of a mod2 model meta. Each class names the few fields Brenvo
// edits or shows and keeps every other byte as read (the junk arrays), so a
// meta read and written back is unchanged. All little-endian.
//
// A read method that takes a position moves there, reads its record and
// returns the position after it; a write method that takes one does the same
// for writing. The counts that drive reading and writing are always the
// reflexives' chunkCount, never the array sizes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class BinaryStream;
}

namespace brenvo {

// Bytes Brenvo does not interpret, one per element.
template <size_t N>
using Raw = std::array<uint8_t, N>;

// A reflexive: a count, a pointer (a map address), and a word kept as read.
class typeSubStruct {
public:
    int32_t chunkCount = 0;
    int32_t offset = 0; // the pointer
    int32_t zeros = 0;
    int32_t location = 0;    // file position of the zero word, as read
    int32_t translation = 0; // the pointer less the map's magic, as read

    static constexpr int64_t kSize = 12;
    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
};

class typeMod2Header {
public:
    Raw<172> junk{};
    typeSubStruct Markers, bones, regions, geometries, shaders;

    static constexpr int64_t kSize = 232;
    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
};

class typeMarkers {
public:
    std::string name = std::string(32, '\0');
    float magicIdent = 0;
    Raw<16> junk{};
    typeSubStruct instances;

    static constexpr int64_t kSize = 64;
    void readStruct(platform::BinaryStream* s);
    int64_t writeStruct(platform::BinaryStream* s, int64_t pos) const;
};

class typeMarkerInstances {
public:
    Raw<32> junk{};

    static constexpr int64_t kSize = 32;
    void readStruct(platform::BinaryStream* s);
    int64_t writeStruct(platform::BinaryStream* s, int64_t pos) const;
};

// A marker with its instances.
class Marker {
public:
    typeMarkers Marker;
    std::string markername; // the name without its NULs
    float magicidentifier = 0;
    int32_t instances_count = 0;
    int32_t instances_offset = 0;
    std::vector<typeMarkerInstances> markerInstances;

    int64_t readMarker(int64_t pos, platform::BinaryStream* s);
    int64_t readMarkerInstances(int64_t pos, platform::BinaryStream* s);
    int64_t writeMarker(platform::BinaryStream* s, int64_t pos) const;
    int64_t writeInstances(platform::BinaryStream* s, int64_t pos) const;
};

class typeBones {
public:
    Raw<124> junk{};
    std::string name = std::string(32, '\0'); // first in the record

    static constexpr int64_t kSize = 156;
    int64_t readStruct(int64_t pos, platform::BinaryStream* s);
    int64_t writeStruct(platform::BinaryStream* s, int64_t pos) const;
};

// A node.
class Bones {
public:
    typeBones Node;

    int64_t readNode(int64_t pos, platform::BinaryStream* s);
    int64_t writeNode(platform::BinaryStream* s, int64_t pos) const;
};

class typeRegions {
public:
    std::string name = std::string(32, '\0');
    Raw<32> junk{};
    typeSubStruct regionspermutations;

    static constexpr int64_t kSize = 76;
    int64_t readStruct(int64_t pos, platform::BinaryStream* s);
    int64_t writeRegion(int64_t pos, platform::BinaryStream* s) const;
};

class typeRegionsPermutations {
public:
    std::string name = std::string(32, '\0');
    Raw<44> junk{};
    typeSubStruct Markers; // kept as read; its records are not read

    static constexpr int64_t kSize = 88;
    int64_t readStruct(int64_t pos, platform::BinaryStream* s);
    int64_t writeStruct(platform::BinaryStream* s, int64_t pos) const;
};

// A region with its permutations.
class Regions {
public:
    typeRegions Regions;
    std::vector<typeRegionsPermutations> Permutations;

    int64_t readRegions(int64_t pos, platform::BinaryStream* s);
    int64_t readpermutations(int64_t pos, platform::BinaryStream* s);
    int64_t writeRegion(platform::BinaryStream* s, int64_t pos) const;
    int64_t writePermutations(platform::BinaryStream* s, int64_t pos) const;
};

class typeGeometries {
public:
    Raw<36> junk{};
    typeSubStruct parts;

    static constexpr int64_t kSize = 48;
    int64_t readStruct(int64_t pos, platform::BinaryStream* s);
    int64_t writeStruct(platform::BinaryStream* s, int64_t pos) const;
};

// Part +72 to +83: the index count and the two index offset words.
class typeIndicesPointer {
public:
    int32_t Count = 0;
    std::array<int32_t, 2> RawPointer{};

    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
};

// Part +88 to +103: the vertex count, 8 bytes kept, the vertex offset.
class typeVerticesPointer {
public:
    int32_t Count = 0;
    Raw<8> junk{};
    int32_t rawPointer = 0;

    void readStruct(platform::BinaryStream* s);
    void writeStruct(platform::BinaryStream* s) const;
};

class typeParts {
public:
    Raw<72> junk{};
    typeIndicesPointer IndicesPointer;
    Raw<4> junk2{};
    typeVerticesPointer VertexPointer;
    Raw<28> junk3{};

    static constexpr int64_t kSize = 132;
    int64_t readStruct(int64_t pos, platform::BinaryStream* s);
    int64_t writeStruct(platform::BinaryStream* s, int64_t pos) const;

    int32_t getVertCount() const { return VertexPointer.Count; }
    int32_t getIndexCount() const { return IndicesPointer.Count; }
    void setVertexCount(int32_t n) { VertexPointer.Count = n; }
    void setIndexCount(int32_t n) { IndicesPointer.Count = n; }
    int32_t getVertOffset() const { return VertexPointer.rawPointer; }
    int32_t getIndexOffset() const { return IndicesPointer.RawPointer[0]; }
};

// A geometry with its parts.
class Geometries {
public:
    typeGeometries Geometries;
    std::vector<typeParts> Parts;

    int64_t readGeometries(int64_t pos, platform::BinaryStream* s);
    int64_t readParts(int64_t pos, platform::BinaryStream* s);
    int64_t writeGeometries(platform::BinaryStream* s, int64_t pos) const;
    int64_t WriteParts(platform::BinaryStream* s, int64_t pos) const;
};

class typeShadersTags {
public:
    std::string myClass = std::string(4, '\0'); // stored byte order ("vnes" for senv)
    int32_t stringoffset = 0;
    int32_t zeros = 0;
    int32_t tagID = 0;
    Raw<16> junk{};
    std::string myName; // the shader tag's name, looked up on reading; never written

    static constexpr int64_t kSize = 32;
    int64_t readStruct(int64_t pos, platform::BinaryStream* s);
    int64_t writeStruct(platform::BinaryStream* s, int64_t pos) const;
};

// A shader reference.
class Shaders {
public:
    typeShadersTags Shader;

    Shaders() = default;
    int64_t readShaders(int64_t pos, platform::BinaryStream* s);
    int64_t writeShaders(platform::BinaryStream* s, int64_t pos) const;
    std::string getClass() const { return Shader.myClass; }
    // s padded with NULs to four characters; a longer s is kept whole.
    void setClass(const std::string& s);
};

} // namespace brenvo
