#include "MapChanges.h"

#include "brenvo/converter/AppendModels.h"
#include "brenvo/converter/OpenedMap.h"
#include "brenvo/model/Globals.h"
#include "tests/support/SyntheticMap.h"

#include <stdexcept>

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
    }
    return "?";
}

namespace {

void appendByBrenvo(const fs::path& map) {
    const fs::path v = map.parent_path() / ".append-test.vertices", i = map.parent_path() / ".append-test.indices";
    writeFile(v, std::string(272, '\x11'));
    writeFile(i, std::string(12, '\x22'));
    brenvo::forgetOpenedMap();
    brenvo::Globals::readInMap(platform::FolderItem(map));
    brenvo::Globals::myMapFile = platform::FolderItem(map);
    const auto done = brenvo::appendModels(platform::FolderItem(v), platform::FolderItem(i));
    fs::remove(v);
    fs::remove(i);
    if (!done.ok)
        throw std::runtime_error("Brenvo's Append refused the map: " + done.message);
}

} // namespace

std::string appendedByBrenvo(const fs::path& map) {
    const fs::path copy = map.parent_path() / ".append-copy.map";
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
    const int fd = ::open(map.c_str(), O_WRONLY);
    if (fd < 0 || ::fstat(fd, &before) != 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("the map could not be rewritten");
    // Set, not waited for: the clock may not have moved since the read.
    timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec += 1;
    ::futimens(fd, times);
    ::close(fd);
}

} // namespace

void changeMap(const fs::path& map, MapChange c, const std::string& other) {
    switch (c) {
    case MapChange::Nothing: return;
    case MapChange::Append: return appendByBrenvo(map);
    case MapChange::Replaced: {
        const fs::path built = map.parent_path() / ".rebuilt.map";
        writeFile(built, other);
        fs::rename(built, map);
        return;
    }
    case MapChange::RewrittenInPlace: return rewriteInPlace(map);
    }
}

std::function<void()> changeReady(const fs::path& map, MapChange c, const std::string& other) {
    if (c != MapChange::Append)
        return [=] { changeMap(map, c, other); };
    return [map, appended = appendedByBrenvo(map)] { changeMap(map, MapChange::Replaced, appended); };
}

} // namespace fixtures
