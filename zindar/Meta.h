// One tag's meta (or the bsp block) as bytes plus the markers of the words
// that must follow the block when it moves: pointers into the block itself
// (Reflexive), 16-byte tag references (Reference) and bare tag identifiers
// (LoneID). Each marker records what its word means, not its value, so a
// rewrite can rebuild the word for a new address or a new document.
//
// Naming: a keyword-style operation becomes a member function named by its
// first keyword, taking its arguments in keyword order; a class operation
// becomes a static member. So resolve:length:magic:panel:offset:tags:
// noloneids:tagbase:onlylen: is resolve(index, length, magic, panel, offset,
// tags, noloneids, tagbase, onlylen), and Reflexive's class operation
// translate:magic:start: is the static translate(place, magic, start) beside
// the instance translate that writes the words back.
//
// Real metas hold a marker every few dozen bytes, millions in a map, so
// markers are plain records kept in one array per kind and meta, and a
// marker names its tag by a 32-bit handle into a table shared by the metas
// of a load, whose slots point at the names the entries hold.
#pragma once

#include <array>
#include <bit>
#include <filesystem>
#include <iterator>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/LargeBuffer.h"
#include "zindar/MapRecords.h"

namespace zindar {

class Index;
class Tag;
class LoadingPanel;
class LoneID;
class MyDocumentController;

using IndexList = std::vector<std::unique_ptr<Index>>; // ascending `id`
using TagList = std::vector<std::unique_ptr<Tag>>;     // class groups

// 1 for a character from 32 to 126; bytes 0x80 and above count as negative.
int subprintable(signed char c);

// The entry of class `cls` named `name`: the first group of that class,
// searched by binary search over its name order. Null when there is none.
map_index* findTagByName(const TagList& tags, uint32_t cls, std::string_view name);

// An open-addressing table from nonzero 64-bit keys to small values, for
// lookups made millions of times over a few thousand keys: one probe run in
// one array, where a node-based map costs a cache miss per node.
template <class Value>
class FlatTable {
public:
    // Room for `count` keys at most two thirds full (a smaller table stays
    // in the cache; a probe run stays short); keeps what the table holds.
    void reserve(size_t count) {
        size_t capacity = 16;
        while (2 * capacity < 3 * count)
            capacity *= 2;
        if (capacity <= slots_.size())
            return;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        shift_ = 64 - std::countr_zero(capacity);
        size_ = 0;
        for (const Slot& s : old)
            if (s.key)
                emplace(s.key, s.value);
    }
    // Keeps the value already held for `key`; false then. Key 0 is never held.
    bool emplace(uint64_t key, const Value& value) {
        if (key == 0)
            return false;
        if (3 * (size_ + 1) > 2 * slots_.size())
            reserve(size_ + 1);
        for (size_t at = home(key);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at].key == key)
                return false;
            if (slots_[at].key == 0) {
                slots_[at] = {key, value};
                ++size_;
                return true;
            }
        }
    }
    const Value* find(uint64_t key) const {
        if (slots_.empty() || key == 0)
            return nullptr;
        for (size_t at = home(key);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at].key == key)
                return &slots_[at].value;
            if (slots_[at].key == 0)
                return nullptr;
        }
    }

private:
    struct Slot {
        uint64_t key = 0;
        Value value{};
    };
    size_t home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    std::vector<Slot> slots_;
    size_t size_ = 0;
    int shift_ = 64;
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
        void reserve(size_t count);
        // Keeps the position already held for the key.
        void emplace(uint32_t cls, uint32_t id, uint32_t position);
        // The position, or -1.
        int64_t find(uint32_t cls, uint32_t id) const {
            if (slots_.empty())
                return -1;
            for (size_t at = home(cls, id);; at = (at + 1) & (slots_.size() - 1)) {
                const Slot& s = slots_[at];
                if (s.position == 0)
                    return -1;
                if (s.cls == cls && s.id == id)
                    return int64_t(s.position) - 1;
            }
        }

    private:
        struct Slot {
            uint32_t cls = 0;
            uint32_t id = 0;
            uint32_t position = 0; // plus one; 0 for an empty slot
        };
        size_t home(uint32_t cls, uint32_t id) const {
            return size_t(((uint64_t(cls) << 32 | id) * 0x9E3779B97F4A7C15ull) >> shift_);
        }
        std::vector<Slot> slots_;
        int shift_ = 64;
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

// A marker's object with the offset of its word (of the first of its words)
// from the block's start.
template <class T>
class OffsetMarker : public T {
public:
    OffsetMarker(uint32_t offset, const T& data) : T(data), offset_(offset) {}
    // No marker without an object.
    static std::optional<OffsetMarker> offset(uint32_t offset, const std::optional<T>& data) {
        if (!data)
            return std::nullopt;
        return OffsetMarker(offset, *data);
    }
    uint32_t offset() const { return offset_; }
    const T& data() const { return *this; }

private:
    uint32_t offset_;
};

class Reflexive {
public:
    static constexpr uint32_t kMaxCount = 1999999;

    Reflexive(uint32_t chunkcount, uint32_t translation, bool chunky)
        : chunkcount_(chunkcount), translation_(translation), chunky_(chunky) {}

    // The reflexive test on the two words at `place` (both must lie in the
    // scanned bytes), for a block at file offset `start` scanned over `length`.
    static bool validReflexive(const uint8_t* place, uint32_t magic, uint32_t start, uint32_t length);
    // The Reflexive for the two words at `place`.
    static Reflexive translate(const uint8_t* place, uint32_t magic, uint32_t start);
    // Writes the marked words back for a block now at address `start`.
    void translate(uint8_t* place, uint32_t magic, uint32_t start) const;

    uint32_t chunkcount() const { return chunkcount_; }
    uint32_t translation() const { return translation_; }
    bool chunky() const { return chunky_; }
    uint32_t bytesCovered() const { return chunky_ ? 8 : 4; }

private:
    uint32_t chunkcount_;
    uint32_t translation_;
    bool chunky_;
};

// What Reference and LoneID both answer, so a marker can be asked about the
// tag it names without knowing which of the two it is. The name is held by
// whoever made the marker (the entry it was found for); it must outlive it.
class NamedTag {
public:
    uint32_t tag() const { return tag_; }
    const std::string& name() const { return *name_; }
    map_index* translate_ind(const TagList& tags) const { return findTagByName(tags, tag_, *name_); }

protected:
    NamedTag(uint32_t tag, const std::string& name) : name_(&name), tag_(tag) {}

private:
    const std::string* name_;
    uint32_t tag_;
};

class Reference : public NamedTag {
public:
    // `translation` holds the 16 bytes as they stand: class, name address,
    // zero word, identifier. The class is also the referenced tag's `tag`.
    Reference(const std::array<uint32_t, 4>& translation, const std::string& name)
        : NamedTag(translation[0], name), address_(translation[1]), id_(translation[3]) {}

    static bool printable(uint32_t word);
    // The reference test on the 16 bytes at `place`; none when it fails.
    static std::optional<Reference> translate(const uint8_t* place, uint32_t magic, const IndexList& index,
                                              uint32_t length, const TagList& tags, uint32_t tagbase);
    static std::optional<Reference> translate(const uint8_t* place, const ScanLookup& lookup, uint32_t tagbase);
    // Rewrites the 16 bytes at `place` with the identifier of the tag that
    // now has this class and name; false, writing nothing, when none has.
    bool translate(uint8_t* place, uint32_t magic, const IndexList& index, uint32_t length, const TagList& tags);

    std::array<uint32_t, 4> translation() const { return {tag(), address_, 0u, id_}; }

    // The 16 bytes for identifier `id`, without changing the marker.
    void write(uint8_t* place, uint32_t id) const;
    void setIdentifier(uint32_t id) { id_ = id; }

private:
    uint32_t address_; // the name address, as found
    uint32_t id_;      // the identifier, as found or as last rewritten
};

class LoneID : public NamedTag {
public:
    LoneID(uint32_t tag, const std::string& name) : NamedTag(tag, name) {}

    // The lone identifier test on a word as stored; none when it fails.
    static std::optional<LoneID> translate(uint32_t word, const IndexList& index, uint32_t tagbase);
    static std::optional<LoneID> translate(uint32_t word, const ScanLookup& lookup, uint32_t tagbase);
    // The identifier of the tag with this class and name, or 0.
    uint32_t translate(const TagList& tags) const;
};

// How a meta keeps its named markers: the offset, the name's handle and, for
// a reference, the two words the rewrite writes back as they stand.
struct LoneRecord {
    uint32_t offset;
    uint32_t handle;
};
struct ReferenceRecord {
    uint32_t offset;
    uint32_t handle;
    uint32_t address; // the name address, as found
    uint32_t id;      // the identifier, as found or as last rewritten
};
static_assert(sizeof(OffsetMarker<Reflexive>) <= 16 && sizeof(LoneRecord) <= 8 && sizeof(ReferenceRecord) <= 16,
              "markers stay small: a map holds millions");

// The markers of one kind as values made on demand from the records and the
// table: what a reader asks of a marker, without a pointer kept in each.
template <class Marker, class Record>
class MarkerList {
public:
    MarkerList() = default;
    MarkerList(std::span<const Record> records, const NameTable* table) : records_(records), table_(table) {}

    class iterator {
    public:
        using value_type = Marker;
        using difference_type = std::ptrdiff_t;
        using reference = Marker;
        using iterator_category = std::input_iterator_tag;
        iterator() = default;
        iterator(const Record* at, const NameTable* table) : at_(at), table_(table) {}
        Marker operator*() const { return make(*at_, *table_); }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const Record* at_ = nullptr;
        const NameTable* table_ = nullptr;
    };

    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    Marker operator[](size_t i) const { return make(records_[i], *table_); }
    iterator begin() const { return {records_.data(), table_}; }
    iterator end() const { return {records_.data() + records_.size(), table_}; }

private:
    static Marker make(const Record& r, const NameTable& table);
    std::span<const Record> records_;
    const NameTable* table_ = nullptr;
};

template <>
inline OffsetMarker<LoneID> MarkerList<OffsetMarker<LoneID>, LoneRecord>::make(const LoneRecord& r,
                                                                              const NameTable& table) {
    return OffsetMarker<LoneID>(r.offset, LoneID(table.tag(r.handle), table.name(r.handle)));
}
template <>
inline OffsetMarker<Reference> MarkerList<OffsetMarker<Reference>, ReferenceRecord>::make(const ReferenceRecord& r,
                                                                                         const NameTable& table) {
    return OffsetMarker<Reference>(r.offset,
                                   Reference({table.tag(r.handle), r.address, 0u, r.id}, table.name(r.handle)));
}

using LoneIDList = MarkerList<OffsetMarker<LoneID>, LoneRecord>;
using ReferenceList = MarkerList<OffsetMarker<Reference>, ReferenceRecord>;

// Memory for the markers of one load, carved in order from large pages and
// given back only as a whole. A map's markers run to a third of its size in
// millions of small lists; made one by one on the heap, each of its fresh
// 4 KiB pages would cost a fault of its own.
class MarkerArena : public std::pmr::memory_resource {
public:
    MarkerArena() = default;
    MarkerArena(const MarkerArena&) = delete;
    MarkerArena& operator=(const MarkerArena&) = delete;

private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::vector<std::shared_ptr<platform::LargeBuffer>> chunks_;
    size_t used_ = 0; // in the last chunk
};

class Meta {
public:
    using Reflexives = std::pmr::vector<OffsetMarker<Reflexive>>;
    using References = std::pmr::vector<ReferenceRecord>;
    using LoneIDs = std::pmr::vector<LoneRecord>;

    static std::unique_ptr<Meta> fromBuffer(const uint8_t* bytes, uint32_t length);
    // The bytes where they lie, in a buffer that `owner` keeps alive and
    // nothing changes: a load leaves each meta in the file's one copy, and
    // the meta takes bytes of its own only when something asks to change
    // them or to hold them as a vector.
    static std::unique_ptr<Meta> fromSlice(std::shared_ptr<const void> owner, const uint8_t* bytes, uint32_t length);

    // Copies the bytes; the copy shares the markers, so a rewrite of either
    // updates the identifiers both hold.
    std::unique_ptr<Meta> copy() const;
    // Replaces the bytes and keeps the markers.
    void newData(std::span<const uint8_t> bytes);

    // The bytes as a vector of the meta's own.
    std::vector<uint8_t>& data();
    const std::vector<uint8_t>& data() const;
    // The same bytes without making them the meta's own.
    std::span<const uint8_t> bytes() const;
    size_t size() const { return slice_ ? sliceLength_ : data_.size(); }
    // Bytes that a rewrite for any address turns into what that rewrite
    // gives: the meta's bytes, or those of the load if a save has rewritten
    // them since. A scan's markers cover disjoint words and each rewrite
    // sets every marked word whole, so an earlier rewrite leaves no trace.
    std::span<const uint8_t> bytesBeforeRepack() const;
    std::span<const OffsetMarker<Reflexive>> reflexives() const;
    ReferenceList references() const;
    LoneIDList loneids() const;
    bool hasMarkers() const { return markers_ != nullptr; }
    uint32_t lastid = 0;

    void resolve(const IndexList& index, uint32_t length, uint32_t magic, LoadingPanel* panel, uint32_t offset,
                 const TagList& tags, bool noloneids, uint32_t tagbase, int32_t onlylen);
    // The same scan with the lookups of a whole load, the markers kept in
    // `arena` when one is given.
    void resolve(const ScanLookup& lookup, uint32_t magic, LoadingPanel* panel, uint32_t offset, bool noloneids,
                 uint32_t tagbase, int32_t onlylen, const std::shared_ptr<MarkerArena>& arena = nullptr);

    // Rewrites every marked word for a block now at address `offset`; the
    // name of the first tag that cannot be found when one cannot.
    std::optional<std::string> repack(const IndexList& index, uint32_t length, uint32_t magic, uint32_t offset,
                                      const TagList& tags);
    std::optional<std::string> repack(uint32_t offset, const NameLookup& names);
    // What a successful save does to a meta it wrote: the same rewrite, which
    // for bytes still in the load's buffer is made when they are next asked
    // for. `tags` must outlive the meta (the groups of its document).
    void repackAfterSave(uint32_t offset, const NameLookup& names, const TagList& tags);
    // The name of the first tag the rewrite would not find, or none.
    std::optional<std::string> unresolved(const NameLookup& names) const;

    // The same rewrite applied to `out`, a copy of this block's bytes, leaving
    // the block and its markers untouched: a save builds its file this way so
    // that a failure changes nothing in the document.
    std::optional<std::string> repackInto(std::span<uint8_t> out, uint32_t offset, const TagList& tags) const;
    std::optional<std::string> repackInto(std::span<uint8_t> out, uint32_t offset, const NameLookup& names) const;

    // --- meta reference files. Failures are shown through `controller`'s
    // error alert, which also hides its loading panel.

    // The meta reference file's bytes for the current markers.
    std::vector<uint8_t> refsBytes() const;
    bool writeRefsToFile(const std::filesystem::path& path, MyDocumentController& controller) const;
    // Replaces the markers by those of the file; the markers stay when it
    // cannot be read. Markers whose words do not lie inside the bytes are
    // dropped, with a message.
    bool loadRefs(const std::filesystem::path& path, MyDocumentController& controller);
    // The same from bytes already read; the number of markers dropped.
    size_t loadRefsFrom(std::span<const uint8_t> file);
    // Drops the markers whose words no longer lie inside the bytes (after
    // new bytes came in); their number. Copies keep their own.
    size_t dropMarkersOutside();

    // Writes this meta and its reference file as `name` (the tag name, "."
    // and the class) below `folder`; a tracked export (any number but
    // kSingleWrite) then follows the tags the markers name, each once.
    static constexpr uint32_t kSingleWrite = 0xFFFFFFFFu;
    void writeRecursive(const std::filesystem::path& folder, uint32_t exportID, const std::string& name,
                        const TagList& tags, MyDocumentController& controller);

    // Four bytes, most significant first.
    static std::array<uint8_t, 4> datForTag(uint32_t value);
    // The string's bytes (names are kept as UTF-8) and one zero byte.
    static void writeString(const std::string& s, std::vector<uint8_t>& file);
    // "An error ocurred." with `message`; hides the loading panel; false.
    static bool errorDialog(const std::string& message, MyDocumentController& controller);

private:
    struct Markers {
        Markers() = default;
        explicit Markers(std::shared_ptr<MarkerArena> from)
            : arena(std::move(from)), reflexives(arena.get()), references(arena.get()), loneids(arena.get()) {}
        // Where the lists' memory comes from, when not the heap: first, so
        // that it goes last.
        std::shared_ptr<MarkerArena> arena;
        Reflexives reflexives;
        References references;
        LoneIDs loneids;
        // What the handles of `references` and `loneids` stand for: the
        // load's table of its entries' names, or one of names read from a
        // reference file. Shared with lists filtered from these.
        std::shared_ptr<NameTable> names;
    };
    // Writes the meta file and its reference file; false when the reference
    // file could not be written.
    bool writeOne(const std::filesystem::path& folder, const std::string& name, MyDocumentController& controller) const;
    template <class Lookup>
    void scan(const Lookup& lookup, uint32_t magic, LoadingPanel* panel, uint32_t offset, bool noloneids,
              uint32_t tagbase, int32_t onlylen, const std::shared_ptr<MarkerArena>& arena);
    template <class Find>
    std::optional<std::string> rewrite(uint8_t* bytes, size_t size, uint32_t offset, const Find& find,
                                       bool updateMarkers) const;

    // Makes the bytes the meta's own, with a deferred rewrite applied.
    void own() const;

    mutable std::vector<uint8_t> data_;
    // Bytes in a load's buffer, until they become the meta's own.
    mutable std::shared_ptr<const void> owner_;
    mutable const uint8_t* slice_ = nullptr;
    mutable uint32_t sliceLength_ = 0;
    // A save's rewrite not yet made on the slice: the address it was for.
    mutable std::optional<uint32_t> repackedAt_;
    mutable const TagList* repackTags_ = nullptr;
    std::shared_ptr<Markers> markers_; // none until the first scan; shared with copies
};

} // namespace zindar
