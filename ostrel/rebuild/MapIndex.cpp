#include "MapIndex.h"

#include "ostrel/mapfile/Map.h"
#include "platform/core/Runtime.h"

#include <algorithm>

namespace ostrel {

// A name asked for has "\\" separators; the tree path has the folder
// separator in their place, and a path's own characters stay as they are.
static char asInPath(char c) { return c == '\\' ? platform::folderSeparator() : c; }


MapIndex::MapIndex(Map& map, std::string sourceFolder) : source_(std::move(sourceFolder)) {
    if (!map.indexHeader)
        map.indexHeader = std::make_shared<index_header_struct>();
    header = map.indexHeader;
    header->tagcount = 0;
    intMagic = map.intMagic;
}

double MapIndex::Add(Meta_File_Struct& f) {
    header->tagcount += 1;
    auto e = std::make_shared<Meta_File_Struct>();
    const uint32_t serial = static_cast<uint32_t>(static_cast<int64_t>(currentID2));
    const uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(currentID1));
    e->ID = static_cast<double>(static_cast<int32_t>(identifierPattern(serial, n)));
    currentID1 += 1;
    currentID2 += 1;
    e->tagclass = f.tagclass;
    e->filename = f.filename;
    e->fullTagClass = f.fullTagClass;
    f.ID = e->ID;
    index.push_back(e);
    return e->ID;
}

// Entries are filed for the look-ups when one is first asked for after
// they were added: a rebuild adds tens of thousands and asks for none.
void MapIndex::fileAdded() const {
    for (; filed_ < index.size(); ++filed_) {
        const auto& e = index[filed_];
        std::string name;
        if (!e) {
            names_.push_back(std::move(name));
            continue;
        }
        byClassAndPath_.try_emplace(key(e->tagclass, e->filename), e->ID);
        // Filed by name only when the path is the tree's folder, a name, ".", the
        // class and ".meta": no other path is any tag's tree path.
        const std::string tail = "." + e->tagclass + ".meta";
        const std::string& path = e->filename;
        const bool inTree = path.size() >= source_.size() + tail.size() && path.compare(0, source_.size(), source_) == 0 &&
                            path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
        if (inTree) {
            name = path.substr(source_.size(), path.size() - source_.size() - tail.size());
            byName_.emplace(nameKey(e->tagclass, name, false), static_cast<int32_t>(filed_));
        }
        names_.push_back(std::move(name));
    }
}

uint64_t MapIndex::nameKey(const std::string& cls, std::string_view name, bool asked) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](char c) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    };
    for (char c : cls)
        mix(c);
    mix('\0');
    for (char c : name)
        mix(asked ? asInPath(c) : c);
    return h;
}

bool MapIndex::sameName(std::string_view pathName, std::string_view asked) {
    if (pathName.size() != asked.size())
        return false;
    for (size_t k = 0; k < asked.size(); ++k)
        if (pathName[k] != asInPath(asked[k]))
            return false;
    return true;
}

bool MapIndex::Contains(const std::string& cls, const std::string& name) const {
    platform::yieldToEventLoop();
    fileAdded();
    // An entry's path is the tree's folder, the name, ".", its class and ".meta".
    auto [lo, hi] = byName_.equal_range(nameKey(cls, name, true));
    for (auto it = lo; it != hi; ++it) {
        const auto& e = index[static_cast<size_t>(it->second)];
        if (e && e->tagclass == cls && sameName(names_[static_cast<size_t>(it->second)], name))
            return true;
    }
    return false;
}

double MapIndex::locatebytagclassandfilename(const std::string& cls, const std::string& path) const {
    platform::yieldToEventLoop();
    fileAdded();
    auto hit = byClassAndPath_.find(key(cls, path));
    return hit == byClassAndPath_.end() ? 0 : hit->second;
}

} // namespace ostrel
