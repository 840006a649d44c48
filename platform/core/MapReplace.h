// A map replaced by a new copy of it, the one way every writer that rewrites
// a whole map puts the copy in place: the map a user's own link names is
// written, and the link stays a link; the copy is written under a fresh name
// beside the map, forced to the disk and given who may read it, renamed over
// the map only once nothing stopped it and the map is still the one the
// writer read, and noted then through its own descriptor. Each step that fails says which
// it was; the writer words the message.
#pragma once

#include "FileNote.h"

#include <filesystem>
#include <functional>
#include <string>

namespace platform {

class BinaryStream;

enum class MapStep {
    None,
    // A link the kernel would not follow (MapReplaced::at), or one that
    // does not resolve (`error`).
    FollowLink,
    // The user may not change the map (readOnlyNote).
    ReadOnly,
    // A sticky folder lets only another user replace the map or its
    // backup (MapReplaced::at).
    AnotherUsers,
    // No copy could be made beside the map.
    Create,
    // The copy could not be written whole, forced to the disk or given who
    // may read it.
    Write,
    // The program was asked to stop before the copy took the map's place.
    Stopped,
    // The writer's second look found the map changed.
    Changed,
    // The backup could not be kept (keepBackup; MapReplaced::at).
    Backup,
    // The copy could not take the map's name.
    Rename,
};

struct MapCopy {
    // Writes the whole copy into `out`, a new empty stream; false where it
    // could not, with errno saying why where the system did.
    std::function<bool(BinaryStream& out)> write;
    // The note of the written copy, taken through `out`; a plain note
    // (BinaryStream::note) where none is given.
    std::function<FileNote(BinaryStream& out)> note;
    // The backup's name for the map's file, or an empty path for none; a
    // backup is kept only of a regular file.
    std::function<std::filesystem::path(const std::filesystem::path& file)> backupOf;
    // A fixed name beside the map's file for the copy, where the program's
    // users know one; none for a fresh name (createBeside). What stands
    // there, left by a run cut short, is removed, never followed, and the
    // copy is made there exclusively.
    std::function<std::filesystem::path(const std::filesystem::path& file)> copyAt;
    // The second look, once the copy is whole and just before the rename:
    // false where the map may no longer be replaced. The writer keeps its
    // own reason.
    std::function<bool()> mayStillReplace;
    // Whether the copy is made from the map's own bytes, read while it is
    // written (a writer that changes a few words of the map): the map is then
    // noted whole as the write starts, and the second look refuses the copy
    // once any byte of the map differs, whatever the writer's own look holds
    // (another program's write in place into a part already copied). New
    // times over the same bytes are no change.
    bool copiesTheMap = false;
    // Whether a stop the program was asked for (platform/core/ProcessSignals.h)
    // leaves the map as it was; a short write that would lose what the user
    // entered finishes instead.
    bool endsOnStop = true;
};

struct MapReplaced {
    MapStep failed = MapStep::None;
    // The system's error number, where it gave one.
    int error = 0;
    // The map's own file: `map`, or where its links lead.
    std::filesystem::path file;
    // Where a FollowLink, AnotherUsers or Backup step stood.
    std::filesystem::path at;
    // A ReadOnly step's words.
    std::string readOnly;
    // The copy, noted through its own descriptor once it took the map's
    // name: by name, another program's file could stand there by then.
    FileNote written;
    bool ok() const { return failed == MapStep::None; }
};

MapReplaced replaceMap(const std::filesystem::path& map, const MapCopy& copy);

// The file a write through `path` changes: a symbolic link is followed
// (through links to links) to the file it names, which may not exist yet.
// Only links the kernel would follow are (mayFollowLink): none that another
// user planted in a shared folder. False where one is not followed, with
// that link in `at`, or does not resolve, with the system's error in `error`.
bool linkedFile(const std::filesystem::path& path, std::filesystem::path& file, std::filesystem::path& at, int& error);

} // namespace platform
