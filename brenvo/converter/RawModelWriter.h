// The output step that ends every import: one triangle strip over all faces
// into the index file, then one record per vertex into the vertex file. Both
// files are written under temporary names and put in place only once both
// are whole, so a failed import never leaves half a pair.
#pragma once

#include "Geometry.h"
#include "brenvo/model/typeMod2FileStructure.h"
#include "platform/core/FolderItem.h"

#include <functional>
#include <string>

namespace brenvo {

// "OBJ" writes each face with its corners reversed, "Other OBJ" as stored.
enum class Winding { Reversed, Stored };
// The OBJ face writer writes index - 1, the 3D Studio one index as it is.
enum class FaceWriter { Obj, Studio };

// The index file addresses vertices with 16 bits.
inline constexpr size_t kMostVertices = 65536;

// Called after face j (from 1) is in the strip, with the strip's length in bytes so far.
using StripLog = std::function<void(size_t j, size_t length)>;

// Appends the strip over faces (at least one) to `indices`.
void assembleStrip(const FaceList& faces, std::string& indices, FaceWriter writer, Winding winding,
                   const StripLog& log = {});

struct RawModel {
    std::string vertices;
    std::string indices;
};

// The bytes of both files. Empty vertex slots are passed over.
RawModel buildRawModel(const VertexList& vertices, const FaceList& faces, FaceWriter writer, Winding winding,
                       bool padIndices, const StripLog& log = {});

// Refuses a model that the index file cannot address, or one without faces.
Outcome checkModel(const VertexList& vertices, const FaceList& faces);

// Writes both files through temporary files beside them; on failure neither
// target is touched and no temporary is left.
Outcome writeFilesTogether(const std::vector<std::pair<platform::FolderItem, const std::string*>>& files);

} // namespace brenvo
