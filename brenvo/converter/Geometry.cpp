/*
 * Reads and writes the binary records of the mesh objects. Readers take little-endian floats and
 * 16-bit values from a BinaryStream, and each sets littleEndian itself before its record. Writers
 * append little-endian bytes to a std::string buffer. Face writers must run before vertex writers:
 * each face written adds its unit normal to the CP of its three corners, and Vertex::writeStruct
 * normalises that sum into the normal it writes.
 */
#include "Geometry.h"

#include "brenvo/model/Globals.h"
#include "platform/core/BinaryStream.h"

#include <bit>
#include <cmath>

namespace brenvo {

// Low byte first, so the buffer is little-endian whatever the host's byte order.
void appendUInt16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void appendFloat(std::string& out, float f) {
    // bit_cast keeps the float's bits as they are, and the shifts then lay them out low byte
    // first.
    uint32_t w = std::bit_cast<uint32_t>(f);
    char b[4] = {char(w & 0xFF), char((w >> 8) & 0xFF), char((w >> 16) & 0xFF), char(w >> 24)};
    out.append(b, 4);
}

namespace {
float readFloat(platform::BinaryStream& s) { return std::bit_cast<float>(s.readUInt32()); }
} // namespace

void Vector::CrossProduct(const Vertex& a, const Vertex& b, const Vertex& c) {
    const double ex = a.x - b.x, ey = a.y - b.y, ez = a.z - b.z;
    const double fx = c.x - b.x, fy = c.y - b.y, fz = c.z - b.z;
    x = ey * fz - fy * ez;
    y = ez * fx - fz * ex;
    z = ex * fy - fx * ey;
}

void Vector::Normalize() {
    const double length = std::sqrt(x * x + y * y + z * z);
    // A zero-length vector, as from a face whose corners lie on one line, is left at zero rather
    // than divided by zero.
    if (length != 0) {
        x /= length;
        y /= length;
        z /= length;
    }
}

void UV::read3dsStruct(platform::BinaryStream& s) {
    s.littleEndian = true;
    u = readFloat(s);
    v = readFloat(s);
}

Vertex::Vertex() : CP() {}

void Vertex::writeStruct(std::string& out) {
    // CP holds a sum of unit face normals, so normalising it gives their average direction. A
    // vertex that no face used keeps CP at zero.
    CP.Normalize();
    double nx = CP.x, ny = CP.y, nz = CP.z;
    if (myNormal && !Globals::ignoreNormals) {
        nx = myNormal->x;
        ny = myNormal->y;
        nz = myNormal->z;
    }
    // Without a coordinate, both u and v are written as 1.
    const float u = myuv ? float(myuv->u) : 1.0f;
    const float v = myuv ? float(myuv->v) : 1.0f;
    // Seventeen floats of 4 bytes each make the 68-byte record of kRecordSize.
    const float values[17] = {float(x), float(y), float(z), float(nx), float(ny), float(nz), 1, 1, 1, 1, 1, 1,
                              u,        v,        0,        1,         0};
    for (float f : values)
        appendFloat(out, f);
}

void Vertex::read3dsStruct(platform::BinaryStream& s) {
    s.littleEndian = true;
    x = readFloat(s);
    y = readFloat(s);
    z = readFloat(s);
}

void Vertex::readMS3DStruct(platform::BinaryStream& s) {
    s.littleEndian = true;
    s.readUInt8(); // flags
    x = readFloat(s);
    y = readFloat(s);
    z = readFloat(s);
    s.readUInt8(); // bone
    s.readUInt8(); // reference count
}

// One 68-byte record: 12 bytes of position, 12 of normal, 24 skipped, 8 of texture coordinate and
// 12 skipped.
void Vertex::readHaloStruct(platform::BinaryStream& s) {
    s.littleEndian = true;
    x = readFloat(s);
    y = readFloat(s);
    z = readFloat(s);
    myNormal = std::make_shared<Normal>();
    myNormal->x = readFloat(s);
    myNormal->y = readFloat(s);
    myNormal->z = readFloat(s);
    s.setPosition(s.position() + 24); // binormal and tangent
    myuv = std::make_shared<UV>();
    myuv->u = readFloat(s);
    myuv->v = readFloat(s);
    s.setPosition(s.position() + 12); // node indices and weights
}

Face::Face() = default;

void Face::writeCorners(std::string& indices, bool flip, int32_t bias) {
    for (int k = 0; k < 3; ++k) {
        // k = 0, 1, 2 picks corners 1, 2, 3, or corners 3, 2, 1 with flip.
        const auto& corner = v[size_t(flip ? 3 - k : 1 + k)];
        // The subtraction wraps in 32 bits and the cast keeps the low 16, so with bias 1, OBJ
        // vertex 1 is written as 0.
        appendUInt16(indices, uint16_t(uint32_t(corner->index) - uint32_t(bias)));
    }
    Vector n;
    // This is (v1 - v2) x (v3 - v2) whatever flip is, so a flipped face adds the same normal to
    // its corners as an unflipped one.
    n.CrossProduct(*v[1], *v[2], *v[3]);
    n.Normalize();
    for (int k = 1; k <= 3; ++k) {
        v[size_t(k)]->CP.x += n.x;
        v[size_t(k)]->CP.y += n.y;
        v[size_t(k)]->CP.z += n.z;
    }
    processed = true;
}

void Face::writeStruct(std::string& indices, bool flip) { writeCorners(indices, flip, 1); }

void Face::write3DSStruct(std::string& indices, bool flip) { writeCorners(indices, flip, 0); }

void Face::readHaloStruct(platform::BinaryStream& s) {
    v = {};
    s.littleEndian = true;
    for (int k = 1; k <= 3; ++k)
        vindex[size_t(k)] = int32_t(s.readUInt16());
    // Three values take 6 bytes, and stepping back 4 leaves the stream 2 bytes on. Where this call
    // read strip values 1 to 3, the next reads 2 to 4, so consecutive triangles share two values.
    s.setPosition(s.position() - 4);
}

void chunk::readStruct(platform::BinaryStream& s) {
    s.littleEndian = true;
    startOffset = s.position();
    value = int32_t(s.readUInt16());
    size = s.readInt32();
    // size counts the 6-byte header too, so endOffset is the first byte after the chunk.
    endOffset = startOffset + size;
}

} // namespace brenvo
