/*
 * Grows the open map by inserting a vertex file and an index file into its model data block and
 * moving every offset that shifts. appendModels checks the files, the block and index places
 * remembered in Globals, and the 32-bit limits. It then hands replaceMap a MapCopy: its write
 * callback streams five ranges through copyRange and patches the header, and its mayStillReplace
 * callback looks at the map again just before the rename. Only a successful replace updates
 * Globals and the opened-map record.
 */
#include "AppendModels.h"

#include "OpenedMap.h"
#include "brenvo/model/Globals.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/MapReplace.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/core/SystemErrors.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

namespace brenvo {

namespace fs = std::filesystem;

namespace {

// Every refusal ends with the same sentence, since each is returned before the map is replaced.
Outcome refuse(const std::string& why) { return Outcome::refused(why + " The map was not changed."); }

// Copies [from, to) of one stream onto the end of another, in large pieces.
bool copyRange(platform::BinaryStream& in, platform::BinaryStream& out, int64_t from, int64_t to) {
    std::string buf;
    in.setPosition(from);
    while (from < to) {
        // Pieces are at most 4 MiB (4 << 20 bytes), so a 10 MiB range goes as 4, 4 and 2 MiB; an
        // empty or reversed range copies nothing and returns true.
        const size_t n = size_t(std::min<int64_t>(to - from, 4 << 20));
        buf = in.read(n);
        // A short read would shift everything written after it, so the copy stops.
        if (buf.size() != n)
            return false;
        out.write(buf);
        if (out.writeFailed())
            return false;
        from += int64_t(n);
        // Asked after each piece, so a stop signal ends a long copy within one piece, and the
        // false return fails the whole write.
        if (platform::yieldThenStopRequested())
            return false;
    }
    return true;
}

std::string sharedRefusal(const fs::path& file) {
    return "\u201C" + file.filename().string() +
           "\u201D belongs to another user in a shared folder, where only its owner may replace it.";
}

// The words for the step that stopped the grown map; `changed` says how the
// map changed when the second look found it so.
std::string appendFailure(const platform::MapReplaced& r, const std::string& changed) {
    switch (r.failed) {
    case platform::MapStep::FollowLink:
        if (r.error)
            return "The link to the map could not be followed: " + platform::systemErrorText(r.error) + ".";
        return "\u201C" + r.at.filename().string() +
               "\u201D is a link that belongs to another user in a shared folder, where such a link is not followed.";
    case platform::MapStep::ReadOnly:
        return r.readOnly;
    case platform::MapStep::AnotherUsers:
        return sharedRefusal(r.at);
    case platform::MapStep::Create:
        return "No temporary copy of the map could be made beside it.";
    case platform::MapStep::Changed:
        // The reason kept by mayStillReplace comes first; only when it is empty is the general
        // changed-map message built for the open map.
        return changed.empty() ? openedMapChangedMessage(Globals::myMapFile) : changed;
    case platform::MapStep::Rename:
        return "The grown map could not be put in place of the map.";
    // Write, Stopped, Backup and None all share the general message below.
    case platform::MapStep::Write:
    case platform::MapStep::Stopped:
    case platform::MapStep::Backup:
    case platform::MapStep::None:
        break;
    }
    return "The grown map could not be written.";
}

} // namespace

Outcome appendModels(const platform::FolderItem& vertfolder, const platform::FolderItem& indfolder) {
    const platform::FolderItem map = Globals::myMapFile;
    if (!map.valid() || !map.exists())
        return refuse("No map is open to append the model data to.");
    if (!vertfolder.valid() || !indfolder.valid())
        return refuse("Choose both a .vertices and an .indices file first.");
    auto vs = vertfolder.openAsBinaryFile(false);
    auto is = indfolder.openAsBinaryFile(false);
    if (!vs || !is)
        return refuse("The file \"" + (vs ? indfolder : vertfolder).name() + "\" could not be opened.");
    const int64_t V = vs->length(), I = is->length();
    // Each vertex is a 68-byte record: 136 bytes hold two vertices, while 137 bytes is refused.
    if (V % 68 != 0)
        return refuse("The vertex file's length (" + std::to_string(V) +
                      " bytes) is not a whole number of 68-byte vertex records.");
    if (I % 2 != 0)
        return refuse("The index file's length (" + std::to_string(I) +
                      " bytes) is not a whole number of 16-bit indices.");

    auto m = map.openAsBinaryFile(false);
    if (!m)
        return refuse("The map could not be opened.");
    m->littleEndian = true;
    const int64_t length = m->length();
    const int64_t index = Globals::offsettoindexdecomp;
    const int64_t blockAt = Globals::vertex_offset, vSize = Globals::vertex_size, mSize = Globals::modelsize;
    // The write later patches two 32-bit values at index + 28 and index + 32, so the 40 bytes from
    // the index must lie inside the map.
    if (length < 2048 || index < 0 || index + 40 > length)
        return refuse("The map's tag index does not lie inside the map.");
    // The places below were read when the map was opened; a map changed since is not written.
    if (auto changed = openedMapChange(map); !changed.empty())
        return refuse(changed);
    if (blockAt < 0 || vSize < 0 || mSize < vSize || blockAt + mSize > index)
        return refuse("The map's model data block does not lie between its start and its tag index.");
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    // Compared in 64-bit, so the sums cannot wrap before the test.
    if (index + V + I > most || mSize + V + I > most || length + V + I > most)
        return refuse("The grown map would not fit the 32-bit offsets of the map format.");

    // Example: blockAt 1000, vSize 680, mSize 1000, V 136 and I 20 give vertexInsert 1680,
    // indexInsert 2000 and newIndex = index + 156.
    const int64_t vertexInsert = blockAt + vSize;
    const int64_t indexInsert = blockAt + mSize;
    const int64_t newIndex = index + V + I;
    std::string changed; // why the map may no longer be replaced
    platform::MapCopy copy;
    copy.write = [&](platform::BinaryStream& out) {
        out.littleEndian = true;
        // Order of the grown map: map up to the vertex end, new vertices, rest of the block, new
        // indices, then the remainder holding the index.
        if (!copyRange(*m, out, 0, vertexInsert) || !copyRange(*vs, out, 0, V) ||
            !copyRange(*m, out, vertexInsert, indexInsert) || !copyRange(*is, out, 0, I) ||
            !copyRange(*m, out, indexInsert, length))
            return false;
        // Patched after the copy: offset 16 takes the new index place, and the moved index header
        // takes the grown vertex size and block size.
        out.setPosition(16);
        out.writeInt32(int32_t(newIndex));
        out.setPosition(newIndex + 28);
        out.writeInt32(int32_t(vSize + V));
        out.writeInt32(int32_t(mSize + V + I));
        // A failed flush, or any length other than the old length plus V + I, fails the write.
        return out.flush() && out.length() == length + V + I;
    };
    // Runs just before the rename; a non-empty reason stays in changed for appendFailure.
    copy.mayStillReplace = [&] {
        changed = openedMapChangeBeforeReplacing(map);
        return changed.empty();
    };
    // Copied from the map as it stands: a change anywhere in it while the copy is made is lost with it.
    copy.copiesTheMap = true;
    platform::MapReplaced grown = platform::replaceMap(map.path(), copy);
    if (!grown.ok())
        return refuse(appendFailure(grown, changed));
    // Set only after a successful replace, so the globals keep describing the map on disk.
    Globals::offsettoindexdecomp = int32_t(newIndex);
    Globals::vertex_size = int32_t(vSize + V);
    Globals::modelsize = int32_t(mSize + V + I);
    noteAppendedToOpenedMap(map, std::move(grown.written));
    return {};
}

} // namespace brenvo
