// The file work the meta exchange shares: class codes as file extensions,
// folders made below a chosen folder, whole files read, and files written
// through a temporary file that is renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zindar {

// A class code's letters in natural order ('bitm' gives "bitm"), ending early
// at a zero byte.
std::string classChars(uint32_t code);

// Makes every folder of `relative` but its last component below `folder`,
// one at a time from the top, each new one with permissions 0755; folders
// that exist stay as they are. False when one cannot be made.
bool makeFolders(const std::filesystem::path& folder, const std::filesystem::path& relative);

// Writes the bytes to a new file beside `path` and renames it over `path`,
// so the target holds either its old bytes or all the new ones. The file
// keeps what the one it replaces has (mode, group, ACL), or where it
// replaces none gets what a create of `asked` gives (platform/core/FileModes.h).
// False, the target untouched, when that fails.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, unsigned asked = 0666);

// The whole of a regular file of at most 4 GiB, or none.
std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& path);

} // namespace zindar
