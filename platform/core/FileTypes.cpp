/*
 * A process-wide list of file types under one mutex, in which type names match in any ASCII case
 * and extensions are lowered as they are added, so matches lowers only the file name.
 */
#include "FileTypes.h"

#include "platform/core/Ascii.h"

#include <algorithm>
#include <mutex>

namespace platform {

namespace {
std::mutex gLock;
std::vector<FileType>& registry() {
    static std::vector<FileType> r;
    return r;
}
// Extensions and type names are ASCII, whatever the user's locale.
std::string lower(std::string s) { return asciiLowered(std::move(s)); }
// Names are matched as extensions are: "obj" asks for the type registered as "OBJ".
bool sameName(const std::string& a, const std::string& b) { return lower(a) == lower(b); }
} // namespace

void FileTypes::add(FileType type) {
    std::lock_guard<std::mutex> g(gLock);
    for (auto& e : type.extensions)
        e = lower(e);
    auto& r = registry();
    auto it = std::find_if(r.begin(), r.end(), [&](const FileType& t) { return sameName(t.name, type.name); });
    if (it != r.end())
        *it = std::move(type);
    else
        r.push_back(std::move(type));
}

std::optional<FileType> FileTypes::find(const std::string& name) {
    std::lock_guard<std::mutex> g(gLock);
    for (const auto& t : registry())
        if (sameName(t.name, name))
            return t;
    return std::nullopt;
}

std::vector<FileType> FileTypes::all() {
    std::lock_guard<std::mutex> g(gLock);
    return registry();
}

void FileTypes::clear() {
    std::lock_guard<std::mutex> g(gLock);
    registry().clear();
}

bool FileTypes::matches(const std::string& typeName, const std::string& fileName) {
    // find takes the lock and returns a copy, so the extensions are compared without holding it.
    auto type = find(typeName);
    if (!type)
        return false;
    std::string lname = lower(fileName);
    for (const auto& ext : type->extensions) {
        std::string dotted = "." + ext;
        // The name must be longer than the dotted extension: "a.obj" and "A.OBJ" match "obj",
        // ".obj" alone does not.
        if (lname.size() > dotted.size() && lname.compare(lname.size() - dotted.size(), dotted.size(), dotted) == 0)
            return true;
    }
    return false;
}

} // namespace platform
