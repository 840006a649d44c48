// The tables that answer the searches of a scan (by identifier, and by class
// and identifier within a group) and of a rewrite (by class and name), built
// once over a document's index and class groups, and the table of the names
// that markers stand for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zindar/MapRecords.h"
#include "zindar/ProbeTable.h"

namespace zindar {

class Index;
class Tag;
class LoneID;

using IndexList = std::vector<std::unique_ptr<Index>>; // ascending `id`
using TagList = std::vector<std::unique_ptr<Tag>>;     // class groups

// The entry of class `cls` named `name`: the first group of that class,
// searched by binary search over its name order. Null when there is none.
map_index* findTagByName(const TagList& tags, uint32_t cls, std::string_view name);

// An open-addressing table from nonzero 64-bit keys to small values, for
// lookups made millions of times over a few thousand keys: one probe run in
// one array, where a node-based map costs a cache miss per node.
template <class Value>
class FlatTable {
public:
    // Room for `count` keys; keeps what the table holds.
    void reserve(size_t count) { table_.reserve(count); }
    // Keeps the value already held for `key`; false then. Key 0 is never held.
    bool emplace(uint64_t key, const Value& value) {
        if (key == 0)
            return false;
        const auto [slot, fresh] = table_.insert(key);
        if (fresh)
            *slot = {key, value};
        return fresh;
    }
    const Value* find(uint64_t key) const {
        if (key == 0)
            return nullptr;
        const Slot* s = table_.find(key);
        return s ? &s->value : nullptr;
    }

private:
    struct Slot {
        uint64_t k = 0;
        Value value{};
        bool empty() const { return k == 0; }
        uint64_t key() const { return k; }
    };
    ProbeTable<Slot> table_;
};

// The names the markers of one or more metas stand for, each with its class,
// behind a 32-bit handle: a map holds millions of markers and a few thousand
// names, so a marker keeps a handle where a pointer would double its size.
// A slot either points at a name held elsewhere (an entry's, which must
// outlive the table) or at one the table holds itself (read from a file).
class NameTable {
public:
    // A slot for the name at `name`, which is not copied.
    uint32_t add(uint32_t tag, const std::string& name);
    // A slot for a name of the table's own.
    uint32_t hold(uint32_t tag, std::string_view name);
    // Makes every name the table's own, for markers that may outlive the
    // entries whose names it points at (those of a copied meta).
    void holdNames();
    uint32_t tag(uint32_t handle) const { return slots_[handle].tag; }
    const std::string& name(uint32_t handle) const { return *slots_[handle].name; }
    size_t size() const { return slots_.size(); }
    void reserve(size_t count) { slots_.reserve(count); }

private:
    struct Slot {
        const std::string* name;
        uint32_t tag;
    };
    std::vector<Slot> slots_;
    // Nodes never move, so slots may point into them.
    std::unordered_set<std::string> held_;
    size_t heldUpTo_ = 0; // slots below point into held_
};

// The two searches a scan makes on nearly every word, answered from tables
// built once over the index and the class groups as they stand (the groups
// in the order the scan sees them). Each gives the very entry the search it
// replaces would give, also among equal identifiers.
class ScanLookup {
public:
    ScanLookup(const IndexList& index, const TagList& tags);
    // The lone identifier test: binary search over the index's identifier order.
    const map_index* byId(uint32_t id) const;
    // The LoneID for the entry byId finds.
    std::optional<LoneID> loneId(uint32_t id) const;
    // The reference test: in the first group of class `cls`, the first entry
    // in group order whose identifier is `id`.
    const map_index* inGroup(uint32_t cls, uint32_t id) const;

    // The same two answers as handles into `names()`, which holds a slot
    // for each entry the tests can find and is shared by every scan made
    // with this lookup.
    std::optional<uint32_t> loneHandle(uint32_t id) const;
    std::optional<uint32_t> referenceHandle(uint32_t cls, uint32_t id) const;
    const std::shared_ptr<NameTable>& names() const { return names_; }
    // False for most words that are no entry's identifier, true for every
    // one that is: one bit in a table small enough to stay in the cache
    // spares the scan a search on each such word (negative floats, mostly).
    bool mayHold(uint32_t id) const {
        const uint32_t h = (id * 0x9E3779B1u) >> (32 - kIdBits);
        return (idBits_[h >> 6] >> (h & 63)) & 1;
    }

private:
    // Positions by class and identifier in 12-byte slots filled to at most
    // two thirds: a scan asks on nearly every marker at random places, and
    // a table this small stays in the cache where one of pointers would not.
    class PositionTable {
    public:
        void reserve(size_t count) { table_.reserve(count); }
        // Keeps the position already held for the key.
        void emplace(uint32_t cls, uint32_t id, uint32_t position) {
            const auto [slot, fresh] = table_.insert(key(cls, id));
            if (fresh)
                *slot = {cls, id, position + 1};
        }
        // The position, or -1.
        int64_t find(uint32_t cls, uint32_t id) const {
            const Slot* s = table_.find(key(cls, id));
            return s ? int64_t(s->position) - 1 : -1;
        }

    private:
        static uint64_t key(uint32_t cls, uint32_t id) { return uint64_t(cls) << 32 | id; }
        struct Slot {
            uint32_t cls = 0;
            uint32_t id = 0;
            uint32_t position = 0; // plus one; 0 for an empty slot
            bool empty() const { return position == 0; }
            uint64_t key() const { return PositionTable::key(cls, id); }
        };
        ProbeTable<Slot> table_;
    };

    static constexpr int kIdBits = 18;
    std::vector<uint64_t> idBits_;
    std::vector<uint32_t> ids_;              // the index's identifiers, in its order
    std::vector<const map_index*> entries_;  // the same entries
    std::vector<uint32_t> classes_;          // and their first class codes
    // Class 0: where the binary search over ids_ finds an identifier. Other
    // classes: the first entry of that class's first group with the identifier,
    // as a position in groupEntries_.
    PositionTable positions_;
    std::vector<const map_index*> groupEntries_;
    // Slot i of names_ is entries_[i] with classes_[i]; groupHandles_ gives
    // the slot of each of groupEntries_ with its group's class.
    std::shared_ptr<NameTable> names_;
    std::vector<uint32_t> groupHandles_;
};

// The rewrite's search by class and name (findTagByName) for every name a
// group holds, answered from one table built over the groups as they stand.
// A name no entry holds is not found, as the binary search finds nothing.
class NameLookup {
public:
    explicit NameLookup(const TagList& tags);
    map_index* find(uint32_t cls, const std::string& name) const;
    // The identifier of what find finds, kept beside the table's keys: a
    // save asks for one per marker, and reading it from the entry would
    // miss the cache on nearly every one.
    std::optional<uint32_t> id(uint32_t cls, const std::string& name) const;
    // The same for the slot `handle` of `table`, answered from the answers
    // for every slot of that table, found once: a load's markers share one
    // table of a few thousand names and a save asks millions of times. The
    // groups and the table must not change while this lookup is used.
    std::optional<uint32_t> id(const NameTable& table, uint32_t handle) const {
        if (&table == bySlot_.last && bySlot_.lastAnswers->size() == table.size()) {
            const uint64_t answer = (*bySlot_.lastAnswers)[handle];
            return answer ? std::optional<uint32_t>(uint32_t(answer - 1)) : std::nullopt;
        }
        return answerFor(table, handle);
    }

private:
    std::optional<uint32_t> answerFor(const NameTable& table, uint32_t handle) const;
    // The markers a scan made hold their entries' own names, so most
    // lookups are answered by the name's address alone.
    struct Answer {
        uint32_t cls;
        uint32_t id; // the entry's, when there is one
        map_index* entry;
    };
    FlatTable<Answer> byAddress_;
    struct Key {
        uint32_t cls;
        std::string_view name;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            return std::hash<std::string_view>()(k.name) ^ (size_t(k.cls) * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_map<Key, map_index*, Hash> names_;
    // By table: per slot the identifier plus one, 0 for a name not found.
    // A copy starts without them, as the last table's pointer is its own.
    struct SlotAnswers {
        SlotAnswers() = default;
        SlotAnswers(const SlotAnswers&) {}
        SlotAnswers& operator=(const SlotAnswers&) {
            byTable.clear();
            last = nullptr;
            lastAnswers = nullptr;
            return *this;
        }
        std::unordered_map<const NameTable*, std::vector<uint64_t>> byTable;
        const NameTable* last = nullptr;
        const std::vector<uint64_t>* lastAnswers = nullptr;
    };
    mutable SlotAnswers bySlot_;
};

} // namespace zindar
