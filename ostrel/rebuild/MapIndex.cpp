#include "MapIndex.h"

#include "ostrel/mapfile/Map.h"
#include "platform/core/Runtime.h"

#include <algorithm>

namespace ostrel {

std::string treePath(const std::string& name, const std::string& cls) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', platform::folderSeparator());
    return p + "." + cls + ".meta";
}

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
    byClassAndPath_.try_emplace(key(e->tagclass, e->filename), e->ID);
    index.push_back(e);
    return e->ID;
}

bool MapIndex::Contains(const std::string& cls, const std::string& name) const {
    platform::yieldToEventLoop();
    return byClassAndPath_.count(key(cls, source_ + treePath(name, cls))) != 0;
}

double MapIndex::locatebytagclassandfilename(const std::string& cls, const std::string& path) const {
    platform::yieldToEventLoop();
    auto hit = byClassAndPath_.find(key(cls, path));
    return hit == byClassAndPath_.end() ? 0 : hit->second;
}

} // namespace ostrel
