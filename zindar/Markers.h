// The markers of the words in a meta that must follow the block when it
// moves: pointers into the block itself (Reflexive), 16-byte tag references
// (Reference) and bare tag identifiers (LoneID). Each marker records what its
// word means, not its value, so a rewrite can rebuild the word for a new
// address or a new document.
//
// Real metas hold a marker every few dozen bytes, millions in a map, so
// markers are plain records kept in one array per kind and meta, and a
// marker names its tag by a 32-bit handle into a table shared by the metas
// of a load, whose slots point at the names the entries hold.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/LargeBuffer.h"
#include "zindar/ScanLookup.h"

namespace zindar {

// 1 for a character from 32 to 126; bytes 0x80 and above count as negative.
int subprintable(signed char c);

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
// It takes no lock: Zindar starts no thread, so the lists that carve from it
// are made, grown and freed on the main thread alone, as is the count that
// keeps it alive.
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

// An allocator from an arena that it keeps alive: objects made with
// allocate_shared lie in the arena beside their lists, and the count that
// frees them holds the arena until it has let them go.
template <class T>
class ArenaAllocator {
public:
    using value_type = T;
    explicit ArenaAllocator(std::shared_ptr<MarkerArena> arena) : arena_(std::move(arena)) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena_(other.arena()) {}
    T* allocate(size_t n) { return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, size_t n) { arena_->deallocate(p, n * sizeof(T), alignof(T)); }
    const std::shared_ptr<MarkerArena>& arena() const { return arena_; }
    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const {
        return arena_ == other.arena();
    }

private:
    std::shared_ptr<MarkerArena> arena_;
};

} // namespace zindar
