#include "OpenedMap.h"

#include "brenvo/model/Globals.h"
#include "platform/core/FileNote.h"

#include <optional>
#include <utility>

namespace brenvo {

namespace {

struct Stamp {
    platform::FolderItem map;
    platform::FileNote note; // the file itself; the words are what Globals hold
};
std::optional<Stamp> stamp;

} // namespace

void noteOpenedMap(const platform::FolderItem& map) {
    stamp.reset();
    if (!map.valid() || !map.exists() || map.isDirectory())
        return;
    stamp = Stamp{map, platform::FileNote::take(map.path())};
}

void forgetOpenedMap() { stamp.reset(); }

void noteAppendedToOpenedMap(const platform::FolderItem& map, platform::FileNote grown) {
    if (stamp && stamp->map == map)
        stamp->note = std::move(grown); // the old note goes
}

namespace {

std::string changeOf(const platform::FolderItem& map, bool unopenedIsChanged) {
    const std::string again = openedMapChangedMessage(map);
    if (!map.valid())
        return "";
    const bool noted = stamp && stamp->map == map;
    // A map read and gone since (its folder renamed, a loop of links in its place) has changed.
    if (!map.openAsBinaryFile(false))
        return unopenedIsChanged || noted ? again : "";
    // What the append and the export rely on, as Globals hold it: the index
    // offset in the header, and the block offset and its two sizes in the index header.
    platform::FileNote relied = noted ? stamp->note : platform::FileNote();
    const int64_t index = Globals::offsettoindexdecomp;
    if (index < 0)
        return again;
    relied.holdWord(16, static_cast<uint32_t>(Globals::offsettoindexdecomp));
    relied.holdWord(index + 20, static_cast<uint32_t>(Globals::vertex_offset));
    relied.holdWord(index + 28, static_cast<uint32_t>(Globals::vertex_size));
    relied.holdWord(index + 32, static_cast<uint32_t>(Globals::modelsize));
    return relied.changed(map.path()) ? again : "";
}

} // namespace

std::string openedMapChangedMessage(const platform::FolderItem& map) {
    return "The map \"" + map.name() +
           "\" on disk no longer matches the map that was opened: it has changed since. Open it again.";
}

std::string openedMapChange(const platform::FolderItem& map) { return changeOf(map, false); }

std::string openedMapChangeBeforeReplacing(const platform::FolderItem& map) { return changeOf(map, true); }

} // namespace brenvo
