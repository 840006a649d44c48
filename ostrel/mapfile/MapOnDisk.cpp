// What Ostrel read of its map, noted at each load and after its own writes,
// and checked before each use: another program may change the map between
// two of them, and offsets read before are then wrong.
#include "Map.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

#include <algorithm>

namespace ostrel {

namespace {

// The little-endian word at `at` of bytes read, or -1 past their end.
int64_t wordIn(const std::string& b, size_t at) {
    if (at + 4 > b.size())
        return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return int64_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// What every offset of the map follows from, as the read took it: the
// header, the index header it names, the entries and their names (when they
// lie together, as a map's do).
platform::FileNote::Pick notedBytes() {
    return [](platform::FileNote::Reading& r) {
        const std::string head = r.keep(0, 2048);
        const int64_t indexAt = wordIn(head, 16);
        if (indexAt < 0)
            return;
        const std::string indexHead = r.keep(indexAt, 40);
        if (indexHead.size() < 40)
            return;
        const int64_t length = r.fileLength(), entriesAt = indexAt + 40;
        const int64_t count = static_cast<int32_t>(static_cast<uint32_t>(wordIn(indexHead, 12)));
        const int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(length - entriesAt, 0) / 32);
        const std::string entries = r.keep(entriesAt, static_cast<size_t>(n) * 32);
        const int64_t magic = static_cast<uint32_t>(static_cast<uint32_t>(wordIn(indexHead, 0)) -
                                                    static_cast<uint32_t>(entriesAt));
        auto placeIn = [&](size_t e, size_t word) {
            return static_cast<int32_t>(static_cast<uint32_t>(wordIn(entries, e + word))) - magic;
        };
        int64_t lo = length, hi = -1;
        for (size_t e = 0; e + 32 <= entries.size(); e += 32) {
            const int64_t at = placeIn(e, 16);
            if (at >= 0 && at < length)
                lo = std::min(lo, at), hi = std::max(hi, at);
        }
        // The last name's text, but no byte of the meta that follows the
        // names: Ostrel's own writes go into metas.
        int64_t end = std::min(hi + 128, length);
        for (size_t e = 0; e + 32 <= entries.size(); e += 32)
            if (const int64_t meta = placeIn(e, 20); meta > hi && meta < end)
                end = meta;
        if (hi >= lo && hi - lo <= (int64_t(1) << 20) + int64_t(256) * n)
            r.keep(lo, static_cast<size_t>(end - lo));
    };
}

} // namespace

void Map::noteOnDisk() {
    if (file.path().empty()) {
        onDisk_ = {};
        return;
    }
    onDisk_ = platform::FileNote::take(file.path(), notedBytes());
}

platform::FileNote Map::noteOf(platform::BinaryStream& written) { return written.note(notedBytes()); }

bool Map::changedOnDisk() const {
    // A map gone from disk (its folder renamed, a loop of links in its place) is changed too.
    return onDisk_.ofAFile() && onDisk_.changed(file.path());
}

bool Map::changedAtAGlance() const {
    return onDisk_.ofAFile() && onDisk_.glance(file.path()) == platform::FileNote::OnDisk::Changed;
}

bool Map::stillAsRead(platform::BinaryStream& writing) const {
    return !onDisk_.ofAFile() || onDisk_.check(noteOf(writing)) == platform::FileNote::OnDisk::Unchanged;
}

void Map::noteWritten(platform::BinaryStream& written) {
    if (!onDisk_.ofAFile())
        return;
    // Ostrel's writes through it leave the header and index as they were: bytes
    // there that differ are another program's, made since the check, and the
    // note read before stays to tell them.
    platform::FileNote now = noteOf(written);
    if (now.sameBytesAs(onDisk_))
        onDisk_ = std::move(now);
}

std::string changedOnDiskMessage(const Map& map) {
    return "\u201C" + map.file.name() + "\u201D has changed on disk since it was loaded. Load it again.";
}

void tellChangedOnDisk(const Map& map, const std::string& informative) {
    const std::string message = changedOnDiskMessage(map);
    if (Map::infoReceiver() && Map::infoReceiver()->tellRefusedAsChanged(message, informative))
        return;
    if (informative.empty())
        platform::warningBox(message);
    else
        platform::warningBox(message, informative);
}

bool refusedAsChanged(const Map& map) {
    if (!map.changedOnDisk())
        return false;
    tellChangedOnDisk(map);
    return true;
}

} // namespace ostrel
