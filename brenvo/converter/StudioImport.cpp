/*
 * Turns a 3D Studio or MilkShape 3D file into a StudioModel of shared vertices and of faces whose
 * corners point into that vertex list. For 3D Studio, scanFor hops from one chunk header to the
 * next by each chunk's end offset until an id turns up, and walkMesh does the same inside one mesh
 * to note where its three lists start. read3ds then reads each list from the position walkMesh
 * noted. MilkShape is read front to back at fixed record sizes. Each count is checked against the
 * file length before the records it names are made, and a refusal leaves `model` holding whatever
 * was read before it.
 */
#include "StudioImport.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

#include <bit>

namespace brenvo {

// Steps from header to header and never into a chunk's body, so it only sees chunks at the same
// level as `from`. It fails when the position leaves the file or a header cannot be read.
bool scanFor(platform::BinaryStream& s, int64_t from, int32_t id, chunk& found) {
    const int64_t length = s.length();
    int64_t pos = from;
    for (;;) {
        // Also catches a negative end offset.
        if (pos < 0 || pos >= length)
            return false;
        s.setPosition(pos);
        chunk c;
        c.readStruct(s);
        // A header cut by the end of the file, or a length that cannot even
        // hold the header, ends the scan: every step moves at least 6 bytes on.
        if (s.shortRead() || !c.passable()) {
            s.clearShortRead();
            return false;
        }
        if (c.value == id) {
            found = c;
            return true;
        }
        pos = c.endOffset;
        platform::yieldToEventLoop();
    }
}

// Each corner is a 16-bit index counted from `offset`: for an object whose vertices begin at
// element 40, a stored 3 picks element 43. All three corners and the flags word are read even when
// one corner is out of range, so the stream always ends at the next 8-byte record.
bool read3dsFace(Face& f, platform::BinaryStream& s, const VertexList& vertices, size_t offset) {
    s.littleEndian = true;
    bool ok = true;
    for (size_t k = 1; k <= 3; ++k) {
        const size_t at = offset + s.readUInt16();
        if (at < vertices.size())
            f.v[k] = vertices[at];
        else
            ok = false;
    }
    s.readUInt16(); // flags
    return ok;
}

// The record holds 2 bytes of flags, three 16-bit corners, 36 bytes of normals, three s values
// then three t values, and 2 closing bytes: 2+6+36+24+2 = 70. The coordinates are read before the
// corner check, so the whole record is always consumed.
bool readMS3DFace(Face& f, platform::BinaryStream& s, const VertexList& vertices) {
    s.littleEndian = true;
    s.readUInt16(); // flags
    bool ok = true;
    for (size_t k = 1; k <= 3; ++k) {
        const size_t at = s.readUInt16();
        if (at < vertices.size())
            f.v[k] = vertices[at];
        else
            ok = false;
    }
    s.setPosition(s.position() + 36); // vertex normals
    float st[6];
    for (float& x : st)
        x = std::bit_cast<float>(s.readUInt32());
    s.setPosition(s.position() + 2); // smoothing group, group
    if (!ok)
        return false;
    // Each corner's vertex gets a fresh UV, so a vertex shared by several triangles keeps the
    // coordinates of the last triangle read. v is flipped: a stored t of 0.25 becomes 0.75.
    for (size_t k = 1; k <= 3; ++k) {
        auto uv = std::make_shared<UV>();
        uv->u = st[k - 1];
        uv->v = 1.0 - double(st[k + 2]);
        f.v[k]->myuv = uv;
    }
    return true;
}

namespace {

// The three lists of one mesh, as data positions; 0 while not met.
struct MeshLists {
    // Each field is the first byte after a list's 6-byte header. A real list therefore never sits
    // at position 0, which is why 0 can mean not found.
    int64_t vertices = 0, faces = 0, coordinates = 0;
    bool complete() const { return vertices && faces && coordinates; }
};

// Walks the mesh's sub-chunks the way scanFor does and records where each wanted id appears, in
// any order, until all three are known. It fails if the walk leaves the file first.
bool walkMesh(platform::BinaryStream& s, int64_t from, MeshLists& lists) {
    const int64_t length = s.length();
    int64_t pos = from;
    while (!lists.complete()) {
        if (pos < 0 || pos >= length)
            return false;
        s.setPosition(pos);
        chunk c;
        c.readStruct(s);
        if (s.shortRead() || !c.passable()) {
            s.clearShortRead();
            return false;
        }
        if (c.value == 0x4110)
            lists.vertices = c.startOffset + 6;
        else if (c.value == 0x4120)
            lists.faces = c.startOffset + 6;
        else if (c.value == 0x4140)
            lists.coordinates = c.startOffset + 6;
        pos = c.endOffset;
        platform::yieldToEventLoop();
    }
    return true;
}

std::string cut(const char* what) {
    return std::string("The 3DS file ends inside a ") + what + " list. Nothing was written.";
}

} // namespace

// Clears `model`, checks the first chunk, then finds the editor chunk and loops over its object
// chunks. A file with no editor chunk, or an object without a mesh or without all three lists,
// ends the read with success and keeps the objects read so far.
Outcome read3ds(platform::BinaryStream& s, StudioModel& model) {
    model = StudioModel{};
    s.littleEndian = true;
    const int64_t length = s.length();
    s.setPosition(0);
    chunk main;
    main.readStruct(s);
    if (s.shortRead() || main.value != 0x4D4D)
        return Outcome::refused(kInvalid3ds);
    chunk editor;
    if (!scanFor(s, 6, 0x3D3D, editor))
        return {};
    // Objects are searched from just past the editor header, so the scan moves inside the editor
    // chunk.
    int64_t next = editor.startOffset + 6;
    chunk object;
    while (scanFor(s, next, 0x4000, object)) {
        // The object's name, up to and including its zero byte.
        s.setPosition(object.startOffset + 6);
        // The name's length is not stored. The mesh scan starts at the byte after the zero, or at
        // the end of the file when no zero is found.
        while (s.position() < length) {
            const bool end = s.readUInt8() == 0;
            platform::yieldToEventLoop();
            if (end)
                break;
        }
        chunk mesh;
        if (!scanFor(s, s.position(), 0x4100, mesh))
            break;
        MeshLists lists;
        if (!walkMesh(s, mesh.startOffset + 6, lists))
            break;

        // Vertex indices run on across objects: if earlier objects gave 100 vertices, this
        // object's first vertex gets index 100, and its faces count corners from element 100.
        const size_t base = model.vertices.size();
        s.setPosition(lists.vertices);
        const size_t vertexCount = s.readUInt16();
        // Each vertex takes 12 bytes after the 2-byte count: 50 vertices listed at position 1000
        // need the file to reach 1000+2+600 = 1602 bytes.
        if (lists.vertices + 2 + int64_t(vertexCount) * 12 > length)
            return Outcome::refused(cut("vertex"));
        for (size_t i = 0; i < vertexCount; ++i) {
            auto v = std::make_shared<Vertex>();
            v->read3dsStruct(s);
            v->index = int32_t(base + i);
            model.vertices.push_back(std::move(v));
            platform::yieldToEventLoop();
        }
        s.setPosition(lists.faces);
        const size_t faceCount = s.readUInt16();
        // Faces are 8-byte records, the size read3dsFace consumes.
        if (lists.faces + 2 + int64_t(faceCount) * 8 > length)
            return Outcome::refused(cut("face"));
        for (size_t i = 0; i < faceCount; ++i) {
            auto f = std::make_shared<Face>();
            if (!read3dsFace(*f, s, model.vertices, base))
                return Outcome::refused("Face " + std::to_string(i + 1) +
                                        " of an object in the 3DS file names a vertex the object does not have. "
                                        "Nothing was written.");
            model.faces.push_back(std::move(f));
            platform::yieldToEventLoop();
        }
        s.setPosition(lists.coordinates);
        const size_t pairs = s.readUInt16();
        // Coordinate pairs go to this object's vertices in order. Fewer pairs than vertices leave
        // the remaining vertices without coordinates.
        if (base + pairs > model.vertices.size())
            return Outcome::refused("An object in the 3DS file has " + std::to_string(pairs) +
                                    " mapping coordinates for " + std::to_string(vertexCount) +
                                    " vertices. Nothing was written.");
        if (lists.coordinates + 2 + int64_t(pairs) * 8 > length)
            return Outcome::refused(cut("mapping coordinate"));
        for (size_t i = 0; i < pairs; ++i) {
            auto uv = std::make_shared<UV>();
            uv->read3dsStruct(s);
            model.vertices[base + i]->myuv = std::move(uv);
            platform::yieldToEventLoop();
        }
        // The next object is looked for after this one's end, so chunks nested inside it are never
        // taken for objects.
        next = object.endOffset;
    }
    return {};
}

// Reads a fixed layout with no chunk search: the vertex count at byte 14, 15-byte vertex records
// from byte 16, then the triangle count and the 70-byte triangles. With 10 vertices the triangle
// count sits at 16+150 = 166, and 4 triangles need 166+2+280 = 448 bytes of file.
Outcome readMS3D(platform::BinaryStream& s, StudioModel& model) {
    model = StudioModel{};
    s.littleEndian = true;
    const int64_t length = s.length();
    s.setPosition(14);
    const size_t vertexCount = s.readUInt16();
    const int64_t trianglesAt = 16 + int64_t(vertexCount) * 15;
    // Checked before any vertex is made; the two bytes of the triangle count are included in the
    // check.
    if (s.shortRead() || trianglesAt + 2 > length)
        return Outcome::refused("The MilkShape 3D file is too short for the " + std::to_string(vertexCount) +
                                " vertices it names. Nothing was written.");
    model.vertices.reserve(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        auto v = std::make_shared<Vertex>();
        v->readMS3DStruct(s);
        // Indices equal list positions, which is how triangle corners refer to vertices.
        v->index = int32_t(i);
        model.vertices.push_back(std::move(v));
        platform::yieldToEventLoop();
    }
    const size_t triangleCount = s.readUInt16();
    if (trianglesAt + 2 + int64_t(triangleCount) * 70 > length)
        return Outcome::refused("The MilkShape 3D file is too short for the " + std::to_string(triangleCount) +
                                " triangles it names. Nothing was written.");
    model.faces.reserve(triangleCount);
    for (size_t i = 0; i < triangleCount; ++i) {
        auto f = std::make_shared<Face>();
        if (!readMS3DFace(*f, s, model.vertices))
            return Outcome::refused("Triangle " + std::to_string(i + 1) +
                                    " of the MilkShape 3D file names a vertex the file does not have. "
                                    "Nothing was written.");
        model.faces.push_back(std::move(f));
        platform::yieldToEventLoop();
    }
    return {};
}

} // namespace brenvo
