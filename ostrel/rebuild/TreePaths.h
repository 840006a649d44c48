// Path texts as the rebuild makes them: split and joined as text, the way
// std::filesystem would, without making a path of each.
#pragma once

#include <string>

namespace ostrel {

// A path's folder as std::filesystem's parent_path gives it: up to the last
// separator, those it ends with dropped but for the root's.
std::string folderOf(const std::string& path);

// A name inside a folder, as std::filesystem's operator/ joins them.
std::string inFolder(const std::string& folder, const std::string& name);

// A tag's path in the tree: "\" turned into the folder separator, then ".",
// the class and ".meta".
std::string treePath(const std::string& name, const std::string& cls);

} // namespace ostrel
