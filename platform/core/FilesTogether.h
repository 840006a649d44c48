// New files put in place of their targets together: a .meta and its .xml, a
// .vertices and its .indices are on disk both new or both as they were.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// A file written whole beside its target (createBeside), and that target.
struct NewFile {
    std::filesystem::path written, target;
};

// Which earlier files are kept aside before the first one is replaced:
// every one but the last (its rename replaces it or leaves it as it is), or
// every one, so that one that could not be kept refuses the lot before
// anything moves.
enum class KeepAside { AllButLast, All };

// What placeTogether did, for the caller's own words.
struct Placed {
    enum class Step { None, KeepAside, Rename };
    // The step that failed, and the file (by its place in the list) it failed for.
    Step failed = Step::None;
    size_t at = 0;
    // Each target that could not be put back as it was: its earlier file is
    // kept as `aside`, or where none stood the new file stays there.
    struct Stuck {
        size_t at;
        std::optional<std::filesystem::path> aside;
    };
    std::vector<Stuck> stuck;
    explicit operator bool() const { return failed == Step::None; }
};

// Puts each written file in place of its target, in order. The earlier
// files (whatever stands there but a folder) are kept aside first
// (keepAside); where a step fails, the targets already replaced get their
// earlier files back (or lose the new ones, where none stood), and the
// written files not in place are removed. Nothing is left beside them but
// an earlier file that could not be put back (`stuck`).
Placed placeTogether(std::span<const NewFile> files, KeepAside keep = KeepAside::AllButLast);

} // namespace platform
