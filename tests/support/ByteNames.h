// Folders whose names are not UTF-8, as an archive unpacked with Latin-1
// names makes them, and the twin named as a UTF-8 decoder shows such a name
// (U+FFFD for the byte it cannot read).
#pragma once

#include <string>

namespace fixtures {

inline const std::string kLatin1Folder = "caf\xE9";
inline const std::string kTwinFolder = "caf\xEF\xBF\xBD";

} // namespace fixtures
