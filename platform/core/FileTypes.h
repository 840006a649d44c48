// The registry of file types by name. Mac creator and type codes are kept
// here for the dialogs and drops that filter by type; files on this
// platform carry none.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileType {
    std::string name;
    std::string macCreator;
    std::string macType;
    std::vector<std::string> extensions; // without the dot, lower case
};

class FileTypes {
public:
    // Names are matched in any case, as extensions are.
    static void add(FileType type); // replaces a type of the same name
    static std::optional<FileType> find(const std::string& name);
    static std::vector<FileType> all(); // in registration order
    static void clear();
    // True when the file name ends in one of the type's extensions (any case).
    static bool matches(const std::string& typeName, const std::string& fileName);
};

} // namespace platform
