/*
 * Puts several written files over their targets so that a failure undoes the lot. placeTogether
 * keeps each earlier target aside (keepAside), then renames the written files in order; Earlier
 * records for each whether its aside is a link or the moved file itself and whether its new file
 * is placed, and putBack reads those records to undo.
 */
#include "FilesTogether.h"

#include "FileReplace.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool standsAndIsNoFolder(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

struct Earlier {
    std::optional<std::filesystem::path> aside;
    bool moved = false; // the aside is the earlier file itself, not a second name
    bool placed = false;
};

// Back to the earlier files, those replaced and those moved aside; nothing
// written is left but what could not be put back.
void putBack(std::span<const NewFile> files, std::vector<Earlier>& earlier, Placed& r) {
    for (size_t i = 0; i < files.size(); ++i) {
        Earlier& e = earlier[i];
        bool stuck = false;
        if (e.placed || (e.aside && e.moved)) {
            // With nothing aside no earlier file stood, so the new file is removed instead; a
            // target that cannot go back is listed as stuck with its aside.
            const bool back = e.aside ? renameFile(*e.aside, files[i].target) : ::unlink(files[i].target.c_str()) == 0;
            if (back)
                e.aside.reset();
            else
                stuck = true, r.stuck.push_back({i, e.aside});
        }
        if (!e.placed)
            ::unlink(files[i].written.c_str());
        // A link aside is only a second name of the earlier file and is removed, except where it
        // is all that holds a stuck target's earlier file.
        if (e.aside && !e.moved && !stuck)
            ::unlink(e.aside->c_str());
    }
}

} // namespace

Placed placeTogether(std::span<const NewFile> files, KeepAside keep) {
    Placed r;
    std::vector<Earlier> earlier(files.size());
    auto fail = [&](Placed::Step step, size_t at) {
        r.failed = step;
        r.at = at;
        putBack(files, earlier, r);
        return r;
    };
    // files.empty() keeps size() - 1 from wrapping; with three files and AllButLast, only the
    // first two are kept aside.
    const size_t kept = keep == KeepAside::All || files.empty() ? files.size() : files.size() - 1;
    for (size_t i = 0; i < kept; ++i) {
        if (!standsAndIsNoFolder(files[i].target))
            continue;
        earlier[i].aside = keepAside(files[i].target, earlier[i].moved);
        if (!earlier[i].aside)
            return fail(Placed::Step::KeepAside, i);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (!renameFile(files[i].written, files[i].target))
            return fail(Placed::Step::Rename, i);
        earlier[i].placed = true;
    }
    // Every rename succeeded, so no aside, link or moved earlier file, is needed any more.
    for (const Earlier& e : earlier)
        if (e.aside)
            ::unlink(e.aside->c_str());
    return r;
}

} // namespace platform
