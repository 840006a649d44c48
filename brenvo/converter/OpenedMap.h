// The open map as it stood when the converter window read it. "Append" and
// "Export to OBJ" work from the values read then (kept in Globals); a map
// that someone else changed on disk since is found before they are used.
#pragma once

#include "platform/core/FolderItem.h"

#include <cstdint>
#include <string>

namespace brenvo {

// Notes the map about to be read by Globals::readInMap: the file itself
// (platform/core/FileNote.h), so that whatever changes it after is seen.
void noteOpenedMap(const platform::FolderItem& map);
// Forgets it (no map is open).
void forgetOpenedMap();
// The append put the grown map in place, and Globals now hold its new values.
void noteAppendedToOpenedMap();

// "" while the map on disk still matches what was read of it (the file noted,
// when it was, and its index offset, block offset and two block sizes as
// Globals hold them); otherwise a message that tells the user to open it again.
std::string openedMapChange(const platform::FolderItem& map);

} // namespace brenvo
