// The mesh objects every conversion shares, and the byte layouts of the raw
// model data: 68-byte vertex records and a strip of 16-bit indices, all
// little-endian. Records are appended to byte buffers, which the writers put
// on disk in one piece.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class BinaryStream;
}

namespace brenvo {

class Vertex;

class Vector {
public:
    double x = 0, y = 0, z = 0;
    // (a - b) x (c - b), the positions taken as vectors.
    void CrossProduct(const Vertex& a, const Vertex& b, const Vertex& c);
    void Normalize();
};

class Normal {
public:
    double x = 0, y = 0, z = 0;
};

class UV {
public:
    double u = 0, v = 0;
    void read3dsStruct(platform::BinaryStream& s);
};

class Vertex {
public:
    double x = 0, y = 0, z = 0;
    std::shared_ptr<UV> myuv;         // shared with other vertices; none when it has no coordinate
    std::shared_ptr<Normal> myNormal; // none when the model gave none
    int32_t index = 0;
    Vector CP; // sum of the normals of the faces written so far that use it
    std::array<int32_t, 2> PosableNodeIndex{};
    std::array<double, 2> PosableNodeWeight{};

    static constexpr size_t kRecordSize = 68;

    // Appends one record. Normalises CP first; the normal written is CP unless
    // the vertex has its own and "Ignore Normals" is off.
    void writeStruct(std::string& out);
    Vertex();
    void read3dsStruct(platform::BinaryStream& s);
    void readMS3DStruct(platform::BinaryStream& s);
    // Reads one record from the map's model data.
    void readHaloStruct(platform::BinaryStream& s);
};

using VertexList = std::vector<std::shared_ptr<Vertex>>;

class Face {
public:
    // Corners in elements 1 to 3; element 0 is not used. Further corners of a
    // polygon are read but never kept: no writer uses them.
    std::array<std::shared_ptr<Vertex>, 4> v;
    bool processed = false;
    std::array<int32_t, 4> vindex{}; // a triangle read back from a map, elements 1 to 3

    // The OBJ face writer: index - 1 of corners 1, 2, 3 (3, 2, 1 with flip).
    void writeStruct(std::string& indices, bool flip);
    // The 3D Studio and MilkShape 3D face writer: index as it is.
    void write3DSStruct(std::string& indices, bool flip);
    Face();
    // Reads three strip values and steps back so the stream has moved by one value.
    void readHaloStruct(platform::BinaryStream& s);

private:
    void writeCorners(std::string& indices, bool flip, int32_t bias);
};

using FaceList = std::vector<std::shared_ptr<Face>>;

// The header of one 3D Studio chunk.
class chunk {
public:
    int64_t startOffset = 0;
    int64_t endOffset = 0;
    int32_t value = 0; // the chunk id
    int32_t size = 0;  // length including the 6-byte header

    void readStruct(platform::BinaryStream& s);
    // A length below 6 cannot hold its own header: a scan stops there.
    bool passable() const { return size >= 6; }
};

// Little-endian appends to a byte buffer.
void appendUInt16(std::string& out, uint16_t v);
void appendFloat(std::string& out, float f);

} // namespace brenvo
