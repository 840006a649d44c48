// A mod2 model meta as one object: the header with its five reflexives and
// the markers, nodes, regions, geometries and shaders with their child
// records, read from and written to a .meta file in a fixed block order.
// Pointers are never followed: they are written back as held, moved only by
// the edits here that insert or remove records before their blocks.
#pragma once

#include "Mod2Records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brenvo {

class XMLWriter;

// What a read, a save or an edit did; `message` says why when it did not.
struct Outcome {
    bool ok = true;
    std::string message;
    static Outcome refused(std::string why) { return {false, std::move(why)}; }
};

// The name of Brenvo's scratch file, in its default folder.
inline const std::string kScratchName = "temp.temp.temp.temp.temp";

class typeMod2FileStructure {
public:
    typeMod2Header header;
    std::vector<::brenvo::Marker> Markers;
    std::vector<::brenvo::Geometries> Geometries;
    std::vector<::brenvo::Regions> Regions;
    std::vector<::brenvo::Bones> Bones;
    std::vector<::brenvo::Shaders> Shaders;

    typeMod2FileStructure() = default;

    // Reads the meta at an absolute path. A meta whose counts are negative or
    // need more bytes than the file holds is refused before anything is made
    // for them, and the object is left as it was.
    Outcome readFile(const std::string& path);
    // Writes the meta and its structure file (the name less its last five
    // characters, plus ".xml") through temporary files that replace the
    // earlier pair only once both are whole.
    Outcome savefile(const std::string& path);

    void AddShader();
    void RemoveShader(int32_t index);
    // Word taken as a map address inside the meta placed at Globals::offsetMagic.
    bool isOffset(int32_t word, int32_t length) const;
    // Appends a copy of geometry 0 with its parts, through the scratch file.
    Outcome AddGeometry();
    void removeGeometry(int32_t index);

    // Where savefile writes the first record of each block, from the counts.
    struct Layout {
        int64_t markers = 0, instances = 0, nodes = 0, regions = 0, permutations = 0, geometries = 0, parts = 0,
                shaders = 0, end = 0;
    };
    Layout layout() const;

private:
    // "" when every count matches its array and none is negative.
    std::string inconsistency() const;
    void writeMeta(platform::BinaryStream* s) const;
    // The structure file of the meta just written, read back from `meta`;
    // false when it could not be read whole.
    bool writeStructureFile(XMLWriter& w, platform::BinaryStream& meta) const;
};

} // namespace brenvo
