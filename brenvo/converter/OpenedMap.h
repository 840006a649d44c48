// The open map as it stood when the converter window read it. "Append" and
// "Export to OBJ" work from the values read then (kept in Globals); a map
// that someone else changed on disk since is found before they are used.
#pragma once

#include "platform/core/FolderItem.h"

#include <cstdint>
#include <string>

namespace brenvo {

// Notes the map just read by Globals::readInMap: its file and length.
void noteOpenedMap(const platform::FolderItem& map);
// Forgets it (no map is open).
void forgetOpenedMap();
// The append grew the map by this many bytes, and Globals now hold its new values.
void noteAppendedToOpenedMap(int64_t bytes);

// "" while the map on disk still matches what Globals hold of it (its length,
// when it was noted, its index offset, block offset and the two block sizes);
// otherwise a message that tells the user to open it again.
std::string openedMapChange(const platform::FolderItem& map);

} // namespace brenvo
