// The open map as it stood when the converter window read it. "Append" and
// "Export to OBJ" work from the values read then (kept in Globals); a map
// that someone else changed on disk since is found before they are used.
#pragma once

#include "platform/core/FileNote.h"
#include "platform/core/FolderItem.h"

#include <cstdint>
#include <string>

namespace brenvo {

// Notes the map about to be read by Globals::readInMap: the file itself
// (platform/core/FileNote.h), so that whatever changes it after is seen.
void noteOpenedMap(const platform::FolderItem& map);
// Forgets it (no map is open).
void forgetOpenedMap();
// The append put the grown map in place of `map`, and Globals now hold its
// new values; `grown` is the grown map's note, taken through the descriptor
// it was written by before the rename (by name after it, it could be
// another program's file).
void noteAppendedToOpenedMap(const platform::FolderItem& map, platform::FileNote grown);

// "" while the map on disk still matches what was read of it (the file noted,
// when it was, and its index offset, block offset and two block sizes as
// Globals hold them); otherwise a message that tells the user to open it again.
std::string openedMapChange(const platform::FolderItem& map);
// The message both give for a changed map.
std::string openedMapChangedMessage(const platform::FolderItem& map);
// The same just before a grown copy takes the map's name, where no later open
// tells of a map that no longer opens: such a map has changed too.
std::string openedMapChangeBeforeReplacing(const platform::FolderItem& map);

} // namespace brenvo
