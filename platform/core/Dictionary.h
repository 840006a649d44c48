// String-keyed dictionaries. Keys compare byte for byte: class codes and tag
// names are case-sensitive throughout the suite.
#pragma once

#include <string>
#include <unordered_map>

namespace platform {

template <class Value>
using Dictionary = std::unordered_map<std::string, Value>;

} // namespace platform
