// The Wavefront OBJ reader of the "OBJ" and "Other OBJ" imports: positions,
// texture coordinates, normals and faces, into the mesh objects.
#pragma once

#include "Geometry.h"
#include "brenvo/model/typeMod2FileStructure.h"

#include <string>
#include <string_view>
#include <vector>

namespace brenvo {

struct ObjModel {
    VertexList vertices;             // from element 1; element 0 stays empty
    std::vector<std::shared_ptr<UV>> uvs;         // from element 1
    std::vector<std::shared_ptr<Normal>> normals; // from element 1
    FaceList faces;                  // the faces kept, in file order
    size_t facesLeftOut = 0;         // faces naming what the file does not hold above them
    size_t emptyCorners = 0;         // of those, faces whose corner 1, 2 or 3 is empty (each beeped)
};

// Splits a line into fields the way the importer cleans it: pairs of spaces
// made one, twice over, tabs made spaces, then split at every space.
void cleanFields(std::string_view line, std::string& cleaned, std::vector<std::string_view>& fields);

// The leading number of a field (sign, digits, fraction, exponent); 0 when
// there is none. `finite` is cleared for "nan", "inf" and values no double holds.
double fieldNumber(std::string_view field, bool& finite);

// Reads the text of an OBJ file. Negative element numbers count back from
// the last line of their kind read so far. Refuses a number that a vertex record
// cannot hold (not finite, or beyond single precision).
Outcome readObj(std::string_view text, ObjModel& model);
Outcome readObjFile(const std::string& path, ObjModel& model);

// The message for faces that were left out, "" when none was.
std::string leftOutMessage(const ObjModel& model);

} // namespace brenvo
