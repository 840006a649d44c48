#pragma once

#include <string>

namespace ostrel {

// The display name of a map's internal name ("bloodgulch" gives "Blood Gulch");
// NUL padding is ignored; an unknown name gives the empty string.
std::string nameToRealName(const std::string& name);

} // namespace ostrel
