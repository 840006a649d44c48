/*
 * Builds the tables that answer a scan's and a save's searches without searching. ScanLookup
 * copies the index's identifiers, entries and class codes into parallel arrays, sets one bit per
 * hashed identifier, and stores positions: under class 0 where the binary search finds each
 * identifier, and under each class the first entry in its first group. Each entry also gets a
 * NameTable handle. NameLookup maps each class and name of a group to the entry the group search
 * finds, and each entry's name address to that answer.
 */
#include "zindar/ScanLookup.h"

#include <unordered_set>

#include "zindar/DirectSearch.h"

namespace zindar {

map_index* findTagByName(const TagList& tags, uint32_t cls, std::string_view name) {
    const Tag* group = firstGroup(tags, cls);
    return group ? searchGroup(*group, name) : nullptr;
}

// --- names

uint32_t NameTable::add(uint32_t tag, const std::string& name) {
    // A handle is the slot's position, so handles count up from 0 in the order names are added.
    slots_.push_back({&name, tag});
    return uint32_t(slots_.size() - 1);
}

uint32_t NameTable::hold(uint32_t tag, std::string_view name) {
    // A name already held reuses its node, yet each call still gets a slot of its own.
    return add(tag, *held_.emplace(name).first);
}

void NameTable::holdNames() {
    // heldUpTo_ makes a later call copy only the slots added since the last one.
    for (; heldUpTo_ < slots_.size(); ++heldUpTo_)
        slots_[heldUpTo_].name = &*held_.emplace(*slots_[heldUpTo_].name).first;
}

// --- lookups

ScanLookup::ScanLookup(const IndexList& index, const TagList& tags) {
    ids_.reserve(index.size());
    entries_.reserve(index.size());
    classes_.reserve(index.size());
    for (const auto& e : index) {
        ids_.push_back(e->value().id);
        entries_.push_back(&e->value());
        classes_.push_back(e->value().classCode());
    }
    // kIdBits of 18 gives 2^18 bits in 4096 words; the top 18 bits of the hash pick the word (h >>
    // 6) and the bit in it (h & 63).
    idBits_.assign(size_t(1) << (kIdBits - 6), 0);
    for (uint32_t id : ids_) {
        const uint32_t h = (id * 0x9E3779B1u) >> (32 - kIdBits);
        idBits_[h >> 6] |= uint64_t(1) << (h & 63);
    }
    size_t entries = 0;
    for (const auto& t : tags)
        entries += t->files().size();
    groupEntries_.reserve(entries);
    // Positions are 32-bit; an index that large never fits in a map file.
    positions_.reserve(index.size() + entries);
    // The search itself decides, so an identifier it would miss (an index out
    // of order) stays missed and one held twice gives the entry it gives.
    for (uint32_t id : ids_) {
        int64_t at = searchIds(ids_.size(), id, [this](size_t i) { return ids_[i]; });
        if (at >= 0)
            positions_.emplace(0, id, uint32_t(at));
    }
    names_ = std::make_shared<NameTable>();
    names_->reserve(entries_.size());
    FlatTable<uint32_t> slotOf;
    slotOf.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        // names_ starts empty, so slot i is entry i; slotOf finds that slot from the entry's
        // address, which is never 0.
        names_->add(classes_[i], entries_[i]->name);
        slotOf.emplace(reinterpret_cast<uintptr_t>(entries_[i]), uint32_t(i));
    }
    groupHandles_.reserve(entries);
    std::unordered_set<uint32_t> seen;
    for (const auto& t : tags) {
        // Only the first group of a class is ever searched; a class of 0 is
        // never printable, so never asked for.
        if (!seen.insert(t->tag()).second || t->tag() == 0)
            continue;
        for (const Index* e : t->files()) {
            positions_.emplace(t->tag(), e->value().id, uint32_t(groupEntries_.size())); // keeps the first
            groupEntries_.push_back(&e->value());
            // A group holds entries of its own class, whose slot serves.
            const uint32_t* slot = slotOf.find(reinterpret_cast<uintptr_t>(&e->value()));
            // The entry's slot is reused only when its own class is the group's; otherwise a new
            // slot pairs the group's class with the entry's name, which is not copied.
            groupHandles_.push_back(slot && names_->tag(*slot) == t->tag() ? *slot
                                                                          : names_->add(t->tag(), e->value().name));
        }
    }
}

std::optional<uint32_t> ScanLookup::loneHandle(uint32_t v) const {
    int64_t at = positions_.find(0, v);
    return at < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(at));
}

std::optional<uint32_t> ScanLookup::referenceHandle(uint32_t cls, uint32_t id) const {
    // Class 0 keys hold the lone-identifier positions, so a reference for class 0 must not read
    // them.
    if (cls == 0)
        return std::nullopt;
    int64_t at = positions_.find(cls, id);
    // A group position indexes groupHandles_ exactly as it indexes groupEntries_.
    return at < 0 ? std::nullopt : std::optional<uint32_t>(groupHandles_[size_t(at)]);
}

const map_index* ScanLookup::byId(uint32_t v) const {
    int64_t at = positions_.find(0, v);
    return at < 0 ? nullptr : entries_[size_t(at)];
}

std::optional<LoneID> ScanLookup::loneId(uint32_t v) const {
    int64_t at = positions_.find(0, v);
    if (at < 0)
        return std::nullopt;
    // The class from the table beside the identifiers: reading it from each
    // entry would miss the cache on nearly every marker.
    return LoneID(classes_[size_t(at)], entries_[size_t(at)]->name);
}

const map_index* ScanLookup::inGroup(uint32_t cls, uint32_t id) const {
    if (cls == 0)
        return nullptr;
    int64_t at = positions_.find(cls, id);
    return at < 0 ? nullptr : groupEntries_[size_t(at)];
}

NameLookup::NameLookup(const TagList& tags) {
    size_t entries = 0;
    for (const auto& t : tags)
        entries += t->files().size();
    names_.reserve(entries);
    byAddress_.reserve(entries);
    std::unordered_set<uint32_t> seen;
    for (const auto& t : tags) {
        if (!seen.insert(t->tag()).second)
            continue;
        for (const Index* e : t->files()) {
            Key key{t->tag(), e->value().name};
            auto found = names_.find(key);
            if (found == names_.end())
                found = names_.emplace(key, searchGroup(*t, key.name)).first;
            // Keyed by the address of the entry's name string; an id of 0 with a null entry marks
            // a name the search does not find.
            byAddress_.emplace(reinterpret_cast<uintptr_t>(&e->value().name),
                               Answer{t->tag(), found->second ? found->second->id : 0u, found->second});
        }
    }
}

std::optional<uint32_t> NameLookup::id(uint32_t cls, const std::string& name) const {
    const Answer* known = byAddress_.find(reinterpret_cast<uintptr_t>(&name));
    // An entry listed in groups of several classes keeps the class of the first group seen, so a
    // query for another class falls through to the search by name.
    if (known && known->cls == cls)
        return known->entry ? std::optional<uint32_t>(known->id) : std::nullopt;
    auto found = names_.find(Key{cls, name});
    return found == names_.end() || !found->second ? std::nullopt : std::optional<uint32_t>(found->second->id);
}

std::optional<uint32_t> NameLookup::answerFor(const NameTable& table, uint32_t handle) const {
    // Nearly every marker asks about the load's one table: it stays at hand.
    std::vector<uint64_t>& answers = bySlot_.byTable[&table];
    // A table that gained slots since its answers were found has them all found again. Each answer
    // is stored as the identifier plus one, so identifier 0 is kept as 1 and 0 means not found.
    if (answers.size() != table.size()) {
        answers.resize(table.size());
        for (uint32_t h = 0; h < table.size(); ++h) {
            const std::optional<uint32_t> found = id(table.tag(h), table.name(h));
            answers[h] = found ? uint64_t(*found) + 1 : 0;
        }
    }
    // Kept for the inline id overload, which answers a query on the same table without this map
    // lookup.
    bySlot_.last = &table;
    bySlot_.lastAnswers = &answers;
    const uint64_t answer = answers[handle];
    return answer ? std::optional<uint32_t>(uint32_t(answer - 1)) : std::nullopt;
}

map_index* NameLookup::find(uint32_t cls, const std::string& name) const {
    const Answer* known = byAddress_.find(reinterpret_cast<uintptr_t>(&name));
    if (known && known->cls == cls)
        return known->entry;
    auto found = names_.find(Key{cls, name});
    // Null also when the group search for that name found nothing.
    return found == names_.end() ? nullptr : found->second;
}

} // namespace zindar
