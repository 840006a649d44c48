/*
 * Answers an outline's questions about rows from the shared tag list. The root's children are the
 * class groups, and a group's children are its entries. Each column's text comes from a group's
 * class code and count, or from an entry's name and id. A group item is told apart from an entry
 * item only by looking for its pointer among the groups.
 */
#include "zindar/TagOutlineSource.h"

#include <cstdio>

namespace zindar {

// For "a\b\c" this gives "a\b", and filename gives "c".
std::string filepath(const std::string& name) {
    auto at = name.rfind('\\');
    return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string filename(const std::string& name) {
    auto at = name.rfind('\\');
    return at == std::string::npos ? name : name.substr(at + 1);
}

// Null is the root, not a group; any pointer not found among the groups is treated as an entry.
const Tag* TagOutlineSource::group(const void* item) const {
    if (!item)
        return nullptr;
    // A few dozen groups against thousands of entries: looking among the groups is cheap.
    for (const auto& t : tags_)
        if (t.get() == item)
            return t.get();
    return nullptr;
}

int TagOutlineSource::numberOfChildren(const void* item) const {
    if (!item)
        return static_cast<int>(tags_.size());
    const Tag* g = group(item);
    // The count the group keeps; never more than the entries it holds.
    return g ? static_cast<int>(std::min<size_t>(std::max(0, g->refcount()), g->files().size())) : 0;
}

// A negative index, or one past the end, gives null rather than a row.
const void* TagOutlineSource::child(int index, const void* item) const {
    if (index < 0)
        return nullptr;
    if (!item)
        return static_cast<size_t>(index) < tags_.size() ? tags_[index].get() : nullptr;
    const Tag* g = group(item);
    if (!g || static_cast<size_t>(index) >= g->files().size())
        return nullptr;
    return g->index(index);
}

std::string TagOutlineSource::objectValue(const std::string& columnId, const void* item) const {
    char buf[64];
    if (const Tag* g = group(item)) {
        if (columnId != "name")
            return {};
        uint32_t code = g->tag();
        char cc[4];
        // The class code's characters as the file holds them, first byte first.
        for (int i = 0; i < 4; ++i)
            cc[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        std::snprintf(buf, sizeof buf, "%.4s (%i)", cc, static_cast<int>(g->refcount()));
        return buf;
    }
    // The root row has no text in any column.
    if (!item)
        return {};
    const auto& entry = static_cast<const Index*>(item)->value();
    if (columnId == "name")
        return filename(entry.name);
    if (columnId == "path")
        return filepath(entry.name);
    if (columnId == "id") {
        // Eight upper-case hex digits, zero-padded: id 255 shows as 000000FF.
        std::snprintf(buf, sizeof buf, "%08X", entry.id);
        return buf;
    }
    return {};
}

} // namespace zindar
