// makeFolders for an export that writes thousands of files into a few
// dozen folders: each folder it has made or found is remembered, so a file
// whose folders are known costs no call to the system. Folders are kept by
// their whole path; one maker serves one export.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

namespace zindar {

class FolderMaker {
public:
    // What makeFolders does, passing over the folders already made or found.
    bool make(const std::filesystem::path& folder, const std::filesystem::path& relative);
    // True when make would pass over every folder of `relative`.
    bool knows(const std::filesystem::path& folder, const std::filesystem::path& relative) const {
        return known_.count((folder / relative).parent_path().native()) != 0;
    }
    // Forgets every folder: one may have been taken away since.
    void forget() { known_.clear(); }

private:
    std::unordered_set<std::string> known_;
};

} // namespace zindar
