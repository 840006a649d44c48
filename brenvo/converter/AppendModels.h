// "Append": a .vertices and an .indices file inserted into the model data
// block of the open map, the index data behind the index data and the vertex
// data behind the vertex data, with the header and index header updated.
#pragma once

#include "brenvo/model/typeMod2FileStructure.h"
#include "platform/core/FolderItem.h"

namespace brenvo {

// Everything is checked before the map is touched: both files, the block's
// place in the map as the globals remember it, and the new sizes. The grown
// map is written whole under a temporary name beside the map and renamed over
// it, so a failure at any step leaves the map as it was. On success the
// index offset and the two sizes in Globals take the grown map's values.
Outcome appendModels(const platform::FolderItem& vertfolder, const platform::FolderItem& indfolder);

} // namespace brenvo
