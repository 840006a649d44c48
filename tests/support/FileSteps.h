// For tests of files kept, replaced and planted beside one another: file
// steps made to fail, and what stands at a name.
#pragma once

#include "platform/core/FileReplace.h"
#include "tests/support/SyntheticMap.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace fixtures {

// The file step hook for one scope.
struct StepFaults {
    explicit StepFaults(std::function<bool(platform::FileStep, const std::filesystem::path&)> hook) {
        platform::setFileStepFaultHook(std::move(hook));
    }
    ~StepFaults() { platform::setFileStepFaultHook(nullptr); }
    StepFaults(const StepFaults&) = delete;
    StepFaults& operator=(const StepFaults&) = delete;
};

// What stands at a name, for "as it was" comparisons: a link's target, a
// file's owner and bytes, a folder's owner and listing.
inline std::string standing(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return "nothing";
    const std::string owner = " of " + std::to_string(st.st_uid);
    if (S_ISLNK(st.st_mode))
        return "link" + owner + " to " + std::filesystem::read_symlink(p).string();
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(p))
            names.push_back(e.path().filename().string() + "=" + readFile(e.path()));
        std::sort(names.begin(), names.end());
        std::string s = "folder" + owner + ":";
        for (const auto& n : names)
            s += " " + n;
        return s;
    }
    return "file" + owner + " " + readFile(p);
}

// Each step of keeping a backup that can fail, with hard links and without.
struct BackupStepFault {
    const char* what;
    bool links;
    platform::FileStep fails;
};
inline constexpr BackupStepFault kBackupStepFaults[] = {
    {"no hard links, the copy cannot be made", false, platform::FileStep::Create},
    {"no hard links, the copy cannot take the backup's name", false, platform::FileStep::Rename},
    {"the link cannot take the backup's name", true, platform::FileStep::Rename},
};

// Whether `p` is a copy made beside `target` to take its name
// (platform::createBeside: "m.map.k3Jx9a.tmp~").
inline bool isCopyBeside(const std::filesystem::path& p, const std::filesystem::path& target) {
    const std::string name = p.filename().string(), stem = target.filename().string() + ".";
    return p.parent_path() == target.parent_path() && name.size() == stem.size() + 6 + 5 && name.starts_with(stem) &&
           name.ends_with(".tmp~");
}

// The hook that makes `c`'s step fail once (a rename only onto `backup`, a
// create only beside it), counted in `reached`; without hard links every
// link fails as well.
inline std::function<bool(platform::FileStep, const std::filesystem::path&)>
failingOnce(const BackupStepFault& c, std::filesystem::path backup, int& reached) {
    return [&c, backup = std::move(backup), &reached](platform::FileStep s, const std::filesystem::path& p) {
        const bool atBackup = s == platform::FileStep::Rename   ? p == backup
                              : s == platform::FileStep::Create ? isCopyBeside(p, backup)
                                                                : true;
        if (s == c.fails && atBackup)
            return ++reached, true;
        return !c.links && s == platform::FileStep::Link;
    };
}

// What the user may have at a backup's name `name`, in a folder that holds
// notes.txt: a save replaces each, but refuses a folder with `folderRefusal`.
struct OwnPlant {
    const char* what;
    std::function<void(const std::filesystem::path& dir)> plant;
    std::string refusal; // empty: the save goes through
};
inline std::vector<OwnPlant> ownPlants(const std::string& name, const std::string& folderRefusal) {
    namespace fs = std::filesystem;
    return {
        {"a link to a file of the user's", [name](const fs::path& d) { fs::create_symlink(d / "notes.txt", d / name); },
         ""},
        {"a second name of that file", [name](const fs::path& d) { fs::create_hard_link(d / "notes.txt", d / name); },
         ""},
        {"a link to nothing", [name](const fs::path& d) { fs::create_symlink(d / "nowhere", d / name); }, ""},
        {"a folder",
         [name](const fs::path& d) {
             fs::create_directory(d / name);
             writeFile(d / name / "inside", "kept");
         },
         folderRefusal},
        {"an empty folder", [name](const fs::path& d) { fs::create_directory(d / name); }, folderRefusal},
    };
}

// The copies beside `target` that stand now.
inline std::vector<std::filesystem::path> copiesBeside(const std::filesystem::path& target) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(target.parent_path(), ec))
        if (isCopyBeside(e.path(), target))
            found.push_back(e.path());
    return found;
}

inline std::ptrdiff_t entries(const std::filesystem::path& folder) {
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

} // namespace fixtures
