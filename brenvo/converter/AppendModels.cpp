#include "AppendModels.h"

#include "OpenedMap.h"
#include "brenvo/model/Globals.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <unistd.h>

namespace brenvo {

namespace fs = std::filesystem;

namespace {

Outcome refuse(const std::string& why) { return Outcome::refused(why + " The map was not changed."); }

// Copies [from, to) of one stream onto the end of another, in large pieces.
bool copyRange(platform::BinaryStream& in, platform::BinaryStream& out, int64_t from, int64_t to) {
    std::string buf;
    in.setPosition(from);
    while (from < to) {
        const size_t n = size_t(std::min<int64_t>(to - from, 4 << 20));
        buf = in.read(n);
        if (buf.size() != n)
            return false;
        out.write(buf);
        if (out.writeFailed())
            return false;
        from += int64_t(n);
        if (platform::yieldThenStopRequested())
            return false;
    }
    return true;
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
    if (V % 68 != 0)
        return refuse("The vertex file's length (" + std::to_string(V) +
                      " bytes) is not a whole number of 68-byte vertex records.");
    if (I % 2 != 0)
        return refuse("The index file's length (" + std::to_string(I) +
                      " bytes) is not a whole number of 16-bit indices.");

    // The map is replaced by a rename, which asks only the folder: its own permission is asked here.
    if (const std::string readOnly = platform::readOnlyNote(map.path()); !readOnly.empty())
        return refuse(readOnly);
    auto m = map.openAsBinaryFile(false);
    if (!m)
        return refuse("The map could not be opened.");
    m->littleEndian = true;
    const int64_t length = m->length();
    const int64_t index = Globals::offsettoindexdecomp;
    const int64_t blockAt = Globals::vertex_offset, vSize = Globals::vertex_size, mSize = Globals::modelsize;
    if (length < 2048 || index < 0 || index + 40 > length)
        return refuse("The map's tag index does not lie inside the map.");
    // The places below were read when the map was opened; a map changed since is not written.
    if (auto changed = openedMapChange(map); !changed.empty())
        return refuse(changed);
    if (blockAt < 0 || vSize < 0 || mSize < vSize || blockAt + mSize > index)
        return refuse("The map's model data block does not lie between its start and its tag index.");
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    if (index + V + I > most || mSize + V + I > most || length + V + I > most)
        return refuse("The grown map would not fit the 32-bit offsets of the map format.");

    const int64_t vertexInsert = blockAt + vSize;
    const int64_t indexInsert = blockAt + mSize;
    const fs::path target = map.path();
    static std::atomic<unsigned> serial{0};
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".append-" +
                                                  std::to_string(getpid()) + "-" + std::to_string(serial++));
    auto out = platform::createToReplace(temp, target);
    if (!out)
        return refuse("No temporary copy of the map could be made beside it.");
    auto fail = [&](const std::string& why) {
        out->close();
        std::error_code ec;
        fs::remove(temp, ec);
        return refuse(why);
    };
    out->littleEndian = true;
    if (!copyRange(*m, *out, 0, vertexInsert) || !copyRange(*vs, *out, 0, V) ||
        !copyRange(*m, *out, vertexInsert, indexInsert) || !copyRange(*is, *out, 0, I) ||
        !copyRange(*m, *out, indexInsert, length))
        return fail("The grown map could not be written.");
    const int64_t newIndex = index + V + I;
    out->setPosition(16);
    out->writeInt32(int32_t(newIndex));
    out->setPosition(newIndex + 28);
    out->writeInt32(int32_t(vSize + V));
    out->writeInt32(int32_t(mSize + V + I));
    if (!out->flush(true) || out->writeFailed() || out->length() != length + V + I)
        return fail("The grown map could not be written.");
    platform::FileNote grown = out->note();
    if (!out->close())
        return fail("The grown map could not be written.");
    m->close();
    // The last moment a stop can leave the map as it was.
    if (platform::stopRequested())
        return fail("The grown map could not be written.");
    // Another program may have saved the map while the copy handed control
    // over; the grown copy would undo that save. What is left between this
    // look and the rename is a moment with no hand-over, and the rename is one step.
    if (auto changed = openedMapChangeBeforeReplacing(map); !changed.empty())
        return fail(changed);
    if (!platform::renameFile(temp, target)) {
        std::error_code ec;
        fs::remove(temp, ec);
        return refuse("The grown map could not be put in place of the map.");
    }
    Globals::offsettoindexdecomp = int32_t(newIndex);
    Globals::vertex_size = int32_t(vSize + V);
    Globals::modelsize = int32_t(mSize + V + I);
    noteAppendedToOpenedMap(map, std::move(grown));
    return {};
}

} // namespace brenvo
