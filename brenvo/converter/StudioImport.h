// The 3D Studio and MilkShape 3D readers: positions, triangles and texture
// coordinates into the mesh objects. Every scan makes progress and ends; no
// count is trusted beyond what the file holds.
#pragma once

#include "Geometry.h"
#include "brenvo/model/typeMod2FileStructure.h"

#include <string>

namespace platform {
class BinaryStream;
}

namespace brenvo {

inline const std::string kInvalid3ds = "Invalid 3DS File!";

struct StudioModel {
    VertexList vertices; // from element 0
    FaceList faces;
};

// Looks for a chunk id among the headers that follow one another from `from`.
bool scanFor(platform::BinaryStream& s, int64_t from, int32_t id, chunk& found);

// Reads a 3D Studio file. A file whose first chunk is not the main chunk is
// refused with kInvalid3ds; faces naming vertices outside their object and
// more coordinate pairs than vertices are refused.
Outcome read3ds(platform::BinaryStream& s, StudioModel& model);
// Reads a MilkShape 3D file; counts the file cannot hold and triangles naming
// vertices it does not have are refused before anything is made for them.
Outcome readMS3D(platform::BinaryStream& s, StudioModel& model);

// Reads one 70-byte triangle record; false when a corner names no vertex of the list.
bool readMS3DFace(Face& f, platform::BinaryStream& s, const VertexList& vertices);
// Reads one 8-byte face record, corners counted from `offset`; false when one lies outside the list.
bool read3dsFace(Face& f, platform::BinaryStream& s, const VertexList& vertices, size_t offset);

} // namespace brenvo
