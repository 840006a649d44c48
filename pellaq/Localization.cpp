#include "pellaq/Localization.h"

#include <map>

namespace pellaq {

namespace {

// English only for now: the table is empty and every key stands for itself.
const std::map<std::string, std::string, std::less<>>& table() {
    static const std::map<std::string, std::string, std::less<>> entries;
    return entries;
}

} // namespace

std::string localizedString(std::string_view english) {
    const auto& entries = table();
    auto it = entries.find(english);
    return it == entries.end() ? std::string(english) : it->second;
}

} // namespace pellaq
