#include "OpenedMap.h"

#include "brenvo/model/Globals.h"
#include "platform/core/BinaryStream.h"

#include <optional>

namespace brenvo {

namespace {

struct Stamp {
    platform::FolderItem map;
    int64_t length = 0;
};
std::optional<Stamp> stamp;

} // namespace

void noteOpenedMap(const platform::FolderItem& map) {
    stamp.reset();
    if (!map.valid() || !map.exists() || map.isDirectory())
        return;
    stamp = Stamp{map, map.length()};
}

void forgetOpenedMap() { stamp.reset(); }

void noteAppendedToOpenedMap(int64_t bytes) {
    if (stamp)
        stamp->length += bytes;
}

std::string openedMapChange(const platform::FolderItem& map) {
    const std::string again = "The map \"" + map.name() +
                              "\" on disk no longer matches the map that was opened: it has changed since. Open "
                              "it again.";
    auto s = map.valid() ? map.openAsBinaryFile(false) : nullptr;
    if (!s)
        return "";
    s->littleEndian = true;
    const int64_t length = s->length();
    if (stamp && stamp->map == map && stamp->length != length)
        return again;
    const int64_t index = Globals::offsettoindexdecomp;
    if (length < 20 || index < 0 || index + 36 > length)
        return again;
    s->setPosition(16);
    const int32_t indexOnDisk = s->readInt32();
    s->setPosition(index + 20);
    const int32_t blockOnDisk = s->readInt32();
    s->setPosition(index + 28);
    const int32_t vSizeOnDisk = s->readInt32();
    const int32_t mSizeOnDisk = s->readInt32();
    if (s->shortRead() || indexOnDisk != Globals::offsettoindexdecomp || blockOnDisk != Globals::vertex_offset ||
        vSizeOnDisk != Globals::vertex_size || mSizeOnDisk != Globals::modelsize)
        return again;
    return "";
}

} // namespace brenvo
