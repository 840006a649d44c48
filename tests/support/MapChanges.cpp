/*
 * Applies each MapChange to a map file on disk, for tests of how readers and writers cope with
 * outside changes. Most cases work on the file directly through POSIX and filesystem calls. Append
 * drives the converter's real appendModels, and changeReady runs that work ahead of time on a
 * copy, so the later change is a plain rename. clearChange removes what MovedAway and LinkLoop
 * leave behind: a link at the map's path, the .loop link and the .moved-away folder.
 */
#include "MapChanges.h"

#include "brenvo/converter/AppendModels.h"
#include "brenvo/converter/OpenedMap.h"
#include "brenvo/model/Globals.h"
#include "tests/support/SyntheticMap.h"

#include <cstdint>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

namespace fs = std::filesystem;

const char* nameOf(MapChange c) {
    switch (c) {
    case MapChange::Nothing: return "nothing changed";
    case MapChange::Append: return "an Append by Brenvo";
    case MapChange::Replaced: return "replaced by another map";
    case MapChange::RewrittenInPlace: return "the same bytes rewritten in place";
    case MapChange::Touched: return "touched";
    case MapChange::IndexMovedTimePutBack: return "a tag's offset moved in the index, its time put back";
    case MapChange::MovedAway: return "moved away, as with its folder renamed";
    case MapChange::LinkLoop: return "a loop of links in its place";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

bool changesWhatWasRead(MapChange c) {
    // RewrittenInPlace and Touched leave the bytes as they were and move only times, so they do
    // not count as content changes.
    return c != MapChange::Nothing && c != MapChange::RewrittenInPlace && c != MapChange::Touched;
}

namespace {
fs::path movedTo(const fs::path& map) { return map.parent_path() / ".moved-away"; }
fs::path loopPartner(const fs::path& map) { return map.parent_path() / ".loop"; }
} // namespace

void clearChange(const fs::path& map) {
    std::error_code ec;
    // Only a link at the map's path is removed, so a real map written there stays.
    if (fs::is_symlink(map, ec))
        fs::remove(map, ec);
    fs::remove(loopPartner(map), ec);
    fs::remove_all(movedTo(map), ec);
}

namespace {

void appendByBrenvo(const fs::path& map) {
    const fs::path v = map.parent_path() / ".append-test.vertices", i = map.parent_path() / ".append-test.indices";
    writeFile(v, std::string(272, '\x11'));
    writeFile(i, std::string(12, '\x22'));
    brenvo::forgetOpenedMap();
    // The map is read into the globals and named as the map file before the append, since
    // appendModels is given only the vertex and index files.
    brenvo::Globals::readInMap(platform::FolderItem(map));
    brenvo::Globals::myMapFile = platform::FolderItem(map);
    const auto done = brenvo::appendModels(platform::FolderItem(v), platform::FolderItem(i));
    // The input files are removed before the result is checked, so a refused append still leaves
    // nothing beside the map.
    fs::remove(v);
    fs::remove(i);
    if (!done.ok)
        throw std::runtime_error("Brenvo's Append refused the map: " + done.message);
}

} // namespace

std::string appendedByBrenvo(const fs::path& map) {
    const fs::path copy = map.parent_path() / ".append-copy.map";
    // Working on a copy leaves the map's bytes, inode and times as they were. The globals end up
    // naming the copy, which is then deleted.
    fs::copy_file(map, copy, fs::copy_options::overwrite_existing);
    appendByBrenvo(copy);
    std::string bytes = readFile(copy);
    fs::remove(copy);
    return bytes;
}

namespace {

void rewriteInPlace(const fs::path& map) {
    const std::string bytes = readFile(map);
    struct stat before {};
    // O_WRONLY without O_TRUNC keeps the inode and its length, and pwrite puts the same bytes back
    // from offset 0.
    const int fd = ::open(map.c_str(), O_WRONLY);
    if (fd < 0 || ::fstat(fd, &before) != 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("the map could not be rewritten");
    // Set, not waited for: the clock may not have moved since the read.
    timespec times[2] = {before.st_atim, before.st_mtim};
    // Only the modification time moves, one second past the value fstat gave. The access time is
    // written back unchanged.
    times[1].tv_sec += 1;
    ::futimens(fd, times);
    ::close(fd);
}

// Sets the times of `map` as `how` says from the ones it has, through its own inode.
void setTimes(const fs::path& map, const std::function<void(timespec (&)[2])>& how) {
    struct stat st {};
    if (::stat(map.c_str(), &st) != 0)
        throw std::runtime_error("the map's times could not be read");
    timespec times[2] = {st.st_atim, st.st_mtim};
    how(times);
    if (::utimensat(AT_FDCWD, map.c_str(), times, 0) != 0)
        throw std::runtime_error("the map's times could not be set");
}

// The first entry's meta offset 16 bytes on, written in place; the
// modification time then put back.
void moveIndexOffset(const fs::path& map) {
    struct stat before {};
    const std::string bytes = readFile(map);
    // Maps under 2048 bytes are refused before anything is written.
    if (::stat(map.c_str(), &before) != 0 || bytes.size() < 2048)
        throw std::runtime_error("the map could not be read");
    // Reads a little-endian 32-bit word, and bytes past the end count as zero. For example, bytes
    // 00 08 00 00 give 0x800.
    auto word = [&](size_t at) {
        uint32_t w = 0;
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
            w |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        return w;
    };
    // The word at 16 gives an offset, and the word changed sits 60 bytes past it. For example,
    // 0x800 at 16 gives at = 2048 + 60 = 2108.
    const size_t at = size_t(word(16)) + 40 + 20;
    const uint32_t moved = word(at) + 16;
    char b[4];
    // The new value is written back low byte first, the same order word() reads.
    for (size_t i = 0; i < 4; ++i)
        b[i] = char(moved >> (8 * i) & 0xFF);
    const int fd = ::open(map.c_str(), O_WRONLY);
    if (fd < 0 || ::pwrite(fd, b, 4, off_t(at)) != 4)
        throw std::runtime_error("the map's index could not be written");
    ::close(fd);
    // Both times go back to what stat gave before the write, so a check by times alone sees no
    // change although the bytes differ.
    setTimes(map, [&](timespec (&t)[2]) {
        t[0] = before.st_atim;
        t[1] = before.st_mtim;
    });
}

} // namespace

void changeMap(const fs::path& map, MapChange c, const std::string& other) {
    switch (c) {
    case MapChange::Nothing: return;
    case MapChange::Append: return appendByBrenvo(map);
    case MapChange::Replaced: {
        const fs::path built = map.parent_path() / ".rebuilt.map";
        writeFile(built, other);
        // The new bytes are written to a sibling file and renamed over the map in one step, so the
        // path then names a different inode.
        fs::rename(built, map);
        return;
    }
    case MapChange::RewrittenInPlace: return rewriteInPlace(map);
    case MapChange::Touched: return setTimes(map, [](timespec (&t)[2]) { t[1].tv_sec += 1; });
    case MapChange::IndexMovedTimePutBack: return moveIndexOffset(map);
    case MapChange::MovedAway:
        fs::create_directories(movedTo(map));
        // The file moves into a folder in the same directory, and nothing remains at the original
        // path.
        fs::rename(map, movedTo(map) / map.filename());
        return;
    case MapChange::LinkLoop:
        // The map is removed first because create_symlink fails where something already stands.
        fs::remove(map);
        // Both links are relative: the map names .loop and .loop names the map, so resolving
        // either one never ends.
        fs::create_symlink(loopPartner(map).filename(), map);
        fs::create_symlink(map.filename(), loopPartner(map));
        return;
    }
}

std::function<void()> changeReady(const fs::path& map, MapChange c, const std::string& other) {
    // Every change but Append is done later in full; the lambda holds copies of map and other.
    if (c != MapChange::Append)
        return [=] { changeMap(map, c, other); };
    // appendedByBrenvo runs now, while the capture is built, so the returned call only renames
    // prepared bytes into place and never runs the converter.
    return [map, appended = appendedByBrenvo(map)] { changeMap(map, MapChange::Replaced, appended); };
}

} // namespace fixtures
