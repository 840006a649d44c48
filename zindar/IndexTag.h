// A tag entry as an object (`Index`) and a class group (`Tag`): the entries
// whose first class code is the same.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zindar/MapRecords.h"
#include "zindar/Meta.h"

namespace zindar {

class Index {
public:
    Index() : value_() {}
    // The record itself: callers read and change it in place.
    map_index& value() { return value_; }
    const map_index& value() const { return value_; }

private:
    map_index value_;
};

class Tag {
public:
    static std::unique_ptr<Tag> objectify(uint32_t code) { return std::make_unique<Tag>(code); }
    explicit Tag(uint32_t code) : tag_(code) {}

    uint32_t tag() const { return tag_; }
    void addref(Index* entry) {
        refs_.push_back(entry);
        ++refcount_;
    }
    Index* index(size_t at) const { return refs_.at(at); }
    std::vector<Index*>& files() { return refs_; }
    const std::vector<Index*>& files() const { return refs_; }
    int32_t refcount() const { return refcount_; }
    int compare(const Tag& other) const { return tag_ < other.tag_ ? -1 : tag_ == other.tag_ ? 0 : 1; }

private:
    uint32_t tag_;
    std::vector<Index*> refs_; // not owned: the document owns every entry
    int32_t refcount_ = 0;
};

} // namespace zindar
