// The searches a scan and a rewrite make directly on a document's index and
// class groups, and the scan's tests of the words at one place, written once
// for any lookup that answers as these searches do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zindar/IndexTag.h"
#include "zindar/Markers.h"

namespace zindar {

inline const Tag* firstGroup(const TagList& tags, uint32_t cls) {
    for (const auto& t : tags)
        if (t->tag() == cls)
            return t.get();
    return nullptr;
}

// The binary search over one group's name order.
inline map_index* searchGroup(const Tag& group, std::string_view name) {
    const auto& files = group.files();
    int64_t lo = -1, hi = int64_t(files.size());
    while (hi - lo > 1) {
        int64_t mid = (lo + hi) / 2;
        map_index& entry = files[size_t(mid)]->value();
        int c = name.compare(entry.name);
        if (c < 0)
            hi = mid;
        else if (c > 0)
            lo = mid;
        else
            return &entry;
    }
    return nullptr;
}

// The binary search over identifier order, on anything indexed like the index.
template <class IdAt>
inline int64_t searchIds(size_t count, uint32_t v, const IdAt& idAt) {
    int64_t lo = -1, hi = int64_t(count);
    while (hi - lo > 1) {
        int64_t mid = (lo + hi) / 2;
        uint32_t id = idAt(size_t(mid));
        if (id < v)
            lo = mid;
        else if (id > v)
            hi = mid;
        else
            return mid;
    }
    return -1;
}

// The scan's searches made directly on the index and the groups, for a
// single scan that would not repay building the tables.
struct DirectScan {
    const IndexList& index;
    const TagList& tags;
    const map_index* byId(uint32_t v) const {
        int64_t at = searchIds(index.size(), v, [&](size_t i) { return index[i]->value().id; });
        return at < 0 ? nullptr : &index[size_t(at)]->value();
    }
    std::optional<LoneID> loneId(uint32_t v) const {
        const map_index* e = byId(v);
        if (!e)
            return std::nullopt;
        return LoneID(e->classCode(), e->name);
    }
    bool mayHold(uint32_t) const { return true; }
    const map_index* inGroup(uint32_t cls, uint32_t id) const {
        const Tag* group = firstGroup(tags, cls);
        if (!group)
            return nullptr;
        for (const Index* entry : group->files())
            if (entry->value().id == id)
                return &entry->value();
        return nullptr;
    }

    // Handles into a table of this scan's own, one slot per entry and class found.
    std::shared_ptr<NameTable> table = std::make_shared<NameTable>();
    mutable std::unordered_map<const map_index*, std::vector<std::pair<uint32_t, uint32_t>>> slots = {};
    uint32_t handleOf(const map_index* e, uint32_t cls) const {
        auto& known = slots[e];
        for (const auto& [c, h] : known)
            if (c == cls)
                return h;
        uint32_t h = table->add(cls, e->name);
        known.emplace_back(cls, h);
        return h;
    }
    std::optional<uint32_t> loneHandle(uint32_t v) const {
        const map_index* e = byId(v);
        if (!e)
            return std::nullopt;
        return handleOf(e, e->classCode());
    }
    std::optional<uint32_t> referenceHandle(uint32_t cls, uint32_t id) const {
        const map_index* e = inGroup(cls, id);
        if (!e)
            return std::nullopt;
        return handleOf(e, cls);
    }
    const std::shared_ptr<NameTable>& names() const { return table; }
};

struct DirectNames {
    const TagList& tags;
    std::optional<uint32_t> id(const NameTable& table, uint32_t handle) const {
        return id(table.tag(handle), table.name(handle));
    }
    map_index* find(uint32_t cls, const std::string& name) const { return findTagByName(tags, cls, name); }
    std::optional<uint32_t> id(uint32_t cls, const std::string& name) const {
        const map_index* e = find(cls, name);
        return e ? std::optional<uint32_t>(e->id) : std::nullopt;
    }
};

// The words of a reference where the block has one's shape: a zero third
// word, a printable class and an identifier at or above the tag base.
struct ReferenceWords {
    uint32_t cls, id;
};
inline std::optional<ReferenceWords> referenceWordsAt(const uint8_t* place, uint32_t tagbase) {
    if (readLE32(place + 8) != 0)
        return std::nullopt;
    uint32_t cls = readLE32(place);
    if (!Reference::printable(cls))
        return std::nullopt;
    uint32_t id = readLE32(place + 12);
    if (id < tagbase)
        return std::nullopt;
    return ReferenceWords{cls, id};
}

template <class Lookup>
inline std::optional<Reference> referenceAt(const uint8_t* place, const Lookup& lookup, uint32_t tagbase) {
    const auto w = referenceWordsAt(place, tagbase);
    if (!w)
        return std::nullopt;
    const map_index* e = lookup.inGroup(w->cls, w->id);
    if (!e)
        return std::nullopt;
    // The group holds entries of its class only, so `cls` is the entry's class too.
    return Reference({w->cls, readLE32(place + 4), 0u, w->id}, e->name);
}

// The reference test as referenceAt makes it, giving the record a scan keeps.
template <class Lookup>
inline std::optional<ReferenceRecord> referenceRecordAt(const uint8_t* place, uint32_t offset, const Lookup& lookup,
                                                 uint32_t tagbase) {
    const auto w = referenceWordsAt(place, tagbase);
    if (!w || !lookup.mayHold(w->id))
        return std::nullopt;
    const std::optional<uint32_t> handle = lookup.referenceHandle(w->cls, w->id);
    if (!handle)
        return std::nullopt;
    return ReferenceRecord{offset, *handle, readLE32(place + 4), w->id};
}

template <class Lookup>
inline std::optional<LoneID> loneAt(uint32_t word, const Lookup& lookup, uint32_t tagbase) {
    uint32_t v = swapWord(word);
    if (v < tagbase)
        return std::nullopt;
    return lookup.loneId(v);
}

} // namespace zindar
