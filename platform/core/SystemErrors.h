// The system's text for an error number, as a message shows it: in the C
// locale's words, whatever language the user's locale speaks, since the rest
// of every message is the program's own English.
#pragma once

#include <string>

namespace platform {

// "No such file or directory" for ENOENT.
std::string systemErrorText(int error);

} // namespace platform
