// "Export to OBJ": one geometry of the open model as an OBJ text, its
// vertices and strip read from the map's model data block.
#pragma once

#include "brenvo/model/typeMod2FileStructure.h"
#include "platform/core/FolderItem.h"

#include <string>
#include <vector>

namespace brenvo {

// Where the model data block lies in the map, as the globals hold it.
struct ModelBlock {
    int64_t offset = 0;     // file offset of the block
    int64_t vertexSize = 0; // size of its vertex data, the offset of its index data
    int64_t size = 0;       // size of the whole block
};

struct ExportReport {
    Outcome outcome;
    std::vector<std::string> warnings; // one per part whose strip names vertices it does not have
};

// The OBJ text of geometry `row` of `model`, read from `map`. Before anything
// is read, the block is checked against the file, every part's vertices
// against the block's vertex data and its strip against the file: a strip is
// read wherever the file holds it, past the block's end too.
ExportReport exportGeometryText(const typeMod2FileStructure& model, int32_t row, const platform::FolderItem& map,
                                const ModelBlock& block, std::string& text);

// A float as the export writes it: the shortest text that reads back the same value.
std::string numberText(double v);

} // namespace brenvo
