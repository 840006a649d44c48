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
};

struct ExportReport {
    Outcome outcome;
    std::vector<std::string> warnings; // one per part whose strip names vertices it does not have
};

// The OBJ text of geometry `row` of `model`, read from `map`. Before anything
// is read, every part's vertices and strip are checked against the file: they
// are read wherever the file holds them, outside the block too.
ExportReport exportGeometryText(const typeMod2FileStructure& model, int32_t row, const platform::FolderItem& map,
                                const ModelBlock& block, std::string& text);

// A float as the export writes it: the shortest text that reads back the same value.
std::string numberText(double v);

} // namespace brenvo
