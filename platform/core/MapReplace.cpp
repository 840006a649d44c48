#include "MapReplace.h"

#include "BinaryStream.h"
#include "FileReplace.h"
#include "ProcessSignals.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

bool linkedFile(const fs::path& path, fs::path& file, fs::path& at, int& error) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) {
            file = p;
            return true;
        }
        if (!mayFollowLink(p)) {
            at = p;
            error = 0;
            return false;
        }
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) {
            at = p;
            error = ec.value();
            return false;
        }
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    at = path;
    error = ELOOP;
    return false;
}

namespace {

// Tries for a fixed name that another run may take again between the removal and the create.
constexpr int kTries = 50;

// The copy beside the map, removed unless it took the map's name.
struct Copy {
    std::optional<UniqueFile> made;
    bool placed = false;
    // Gone by name first: a copy left unfinished is never given who may read it while it stands.
    ~Copy() {
        if (made && !placed)
            ::unlink(made->path.c_str());
        if (made && made->stream)
            made->stream->close();
    }
};

bool fail(MapReplaced& r, MapStep step, int error = 0) {
    r.failed = step;
    r.error = error;
    return false;
}

bool regularFileAt(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path backupName(const MapCopy& copy, const MapReplaced& r) {
    return copy.backupOf && regularFileAt(r.file) ? copy.backupOf(r.file) : fs::path();
}

bool followLinks(const fs::path& map, MapReplaced& r) {
    int error = 0;
    return linkedFile(map, r.file, r.at, error) || fail(r, MapStep::FollowLink, error);
}

bool refuseReadOnly(MapReplaced& r) {
    r.readOnly = readOnlyNote(r.file);
    return r.readOnly.empty() || fail(r, MapStep::ReadOnly);
}

// Found out first, a refused write leaves the folder as it was: neither
// the copy nor the backup's link could replace or leave such a file.
bool refuseAnotherUsers(const MapCopy& copy, MapReplaced& r) {
    for (const fs::path& p : {r.file, backupName(copy, r)})
        if (!p.empty() && !mayReplace(p)) {
            r.at = p;
            return fail(r, MapStep::AnotherUsers);
        }
    return true;
}

bool createCopy(Copy& c, const MapCopy& copy, MapReplaced& r) {
    int error = 0;
    if (!copy.copyAt) {
        c.made = createBeside(r.file, 0666, &error);
        return c.made || fail(r, MapStep::Create, error);
    }
    const fs::path at = copy.copyAt(r.file);
    error = EEXIST;
    for (int i = 0; i < kTries && error == EEXIST; ++i) {
        std::error_code ec;
        fs::remove(at, ec);
        if (auto s = createToReplace(at, r.file, &error)) {
            c.made = UniqueFile{at, std::move(s)};
            return true;
        }
    }
    return fail(r, MapStep::Create, error);
}

// The map as the write is about to read it, every byte, for the second look.
bool noteTheMap(const MapCopy& copy, MapReplaced& r, std::optional<FileNote>& read) {
    if (copy.copiesTheMap)
        read = FileNote::take(r.file, FileNote::everything());
    return true;
}

// Whole, on the disk and given who may read it; its descriptor stays open
// for the note taken once it has the map's name.
bool writeCopy(Copy& c, const MapCopy& copy, MapReplaced& r) {
    BinaryStream& out = *c.made->stream;
    errno = 0;
    if (!copy.write(out) || out.writeFailed() || !out.flush(true))
        return fail(r, MapStep::Write, errno ? errno : EIO);
    int error = 0;
    return out.giveNow(&error) || fail(r, MapStep::Write, error);
}

// The last moment a stop can leave the map as it was.
bool refuseStopped(const MapCopy& copy, MapReplaced& r) {
    return !copy.endsOnStop || !stopRequested() || fail(r, MapStep::Stopped);
}

// Another program may have saved the map while the copy was written. What
// is left between this look and the rename is a moment, and the rename is
// one step.
bool refuseChanged(const MapCopy& copy, const std::optional<FileNote>& read, MapReplaced& r) {
    if (copy.mayStillReplace && !copy.mayStillReplace())
        return fail(r, MapStep::Changed);
    return !read || read->glance(r.file) == FileNote::OnDisk::Unchanged || fail(r, MapStep::Changed);
}

// Made beside the map and renamed into place, so the map and its backup
// are each whole at every moment.
bool keepTheBackup(const MapCopy& copy, MapReplaced& r) {
    const fs::path backup = backupName(copy, r);
    int error = 0;
    if (backup.empty() || keepBackup(r.file, backup, &error))
        return true;
    r.at = backup;
    return fail(r, MapStep::Backup, error);
}

bool putInPlace(Copy& c, MapReplaced& r) {
    if (!renameFile(c.made->path, r.file))
        return fail(r, MapStep::Rename, errno);
    c.placed = true;
    return true;
}

// Through the copy's own descriptor, once the rename has changed what it
// changes of the file: by name, another program's file could stand there
// by now. Forced to the disk already, nothing of it is lost if the close
// then fails.
bool noteTheCopy(Copy& c, const MapCopy& copy, MapReplaced& r) {
    BinaryStream& out = *c.made->stream;
    r.written = copy.note ? copy.note(out) : out.note();
    out.close();
    return true;
}

} // namespace

MapReplaced replaceMap(const fs::path& map, const MapCopy& copy) {
    MapReplaced r;
    Copy c;
    std::optional<FileNote> read;
    // A step that fails stops the rest; `r` says which it was.
    static_cast<void>(followLinks(map, r) && refuseReadOnly(r) && refuseAnotherUsers(copy, r) && createCopy(c, copy, r) &&
                      noteTheMap(copy, r, read) && writeCopy(c, copy, r) && refuseStopped(copy, r) &&
                      refuseChanged(copy, read, r) &&
                      keepTheBackup(copy, r) && putInPlace(c, r) && noteTheCopy(c, copy, r));
    return r;
}

} // namespace platform
