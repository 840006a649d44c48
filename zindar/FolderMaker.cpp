#include "zindar/FolderMaker.h"

#include "zindar/ExchangeFiles.h"

namespace zindar {

bool FolderMaker::make(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    if (knows(folder, relative))
        return true;
    if (!makeFolders(folder, relative))
        return false;
    const std::filesystem::path parent = (folder / relative).parent_path();
    // Files come folder by folder, so the deepest folder is the one asked for.
    known_.insert(parent.native());
    return true;
}

} // namespace zindar
