// What both tag outlines show: class groups, and below each its tag entries,
// with the text of each column told by its identifier.
#pragma once

#include <string>

#include "zindar/IndexTag.h"
#include "zindar/Meta.h"

namespace zindar {

// The tag name up to its last "\" (excluded), or empty without one.
std::string filepath(const std::string& name);
// What follows the name's last "\", or the whole name without one.
std::string filename(const std::string& name);

// Items are `Tag*` (class groups) or `Index*` (tag entries); nullptr is the root.
class TagOutlineSource {
public:
    explicit TagOutlineSource(const TagList& tags) : tags_(tags) {}
    const Tag* group(const void* item) const;
    int numberOfChildren(const void* item) const;
    bool isExpandable(const void* item) const { return group(item) != nullptr; }
    const void* child(int index, const void* item) const;
    std::string objectValue(const std::string& columnId, const void* item) const;

private:
    const TagList& tags_;
};

} // namespace zindar
