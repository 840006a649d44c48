/*
 * Path texts split and joined as plain strings, with '/' the only separator that folderOf and
 * inFolder look for.
 */
#include "TreePaths.h"

#include "platform/core/FolderItem.h"

#include <algorithm>

namespace ostrel {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A slash at index 0 keeps the root, so "/a" gives "/", while "a//b" gives "a" once the
    // trailing slashes are dropped.
    std::string folder = path.substr(0, slash == 0 ? 1 : slash);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string inFolder(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::string treePath(const std::string& name, const std::string& cls) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', platform::folderSeparator());
    return p + "." + cls + ".meta";
}

} // namespace ostrel
