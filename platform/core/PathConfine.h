// The one way a tag name becomes a path on disk: tag names come from map
// files, so a component that could climb out of the chosen folder is refused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct ConfinedPath {
    bool ok = false;
    std::filesystem::path relative; // inside the chosen folder, on success
    std::string error;              // the message to show, on refusal
};

// "weapons\pistol\pistol" with ".weap.meta" gives "weapons/pistol/pistol.weap.meta".
// A component that is empty, "." or "..", or holds "/" or NUL, is refused, and
// so is a suffix holding "/" or NUL.
ConfinedPath confineTagPath(std::string_view tagName, std::string_view suffix);

// The folder joined with a confined relative path.
std::filesystem::path insideFolder(const std::filesystem::path& folder, const ConfinedPath& confined);

} // namespace platform
