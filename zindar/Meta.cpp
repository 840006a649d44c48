#include "zindar/Meta.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zindar/IndexTag.h"
#include "zindar/LoadingPanel.h"

namespace zindar {

namespace {

constexpr uint32_t kFill = 0xCACACACA;

// A is inside [start, start + length), the end taken modulo 2^32, so a window
// that would reach past 2^32 holds nothing.
inline bool inWindow(uint32_t value, uint32_t start, uint32_t length) {
    uint32_t end = start + length;
    return value >= start && value < end;
}

const Tag* firstGroup(const TagList& tags, uint32_t cls) {
    for (const auto& t : tags)
        if (t->tag() == cls)
            return t.get();
    return nullptr;
}

// The binary search over one group's name order.
map_index* searchGroup(const Tag& group, std::string_view name) {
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
int64_t searchIds(size_t count, uint32_t v, const IdAt& idAt) {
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
std::optional<Reference> referenceAt(const uint8_t* place, const Lookup& lookup, uint32_t tagbase) {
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
std::optional<ReferenceRecord> referenceRecordAt(const uint8_t* place, uint32_t offset, const Lookup& lookup,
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
std::optional<LoneID> loneAt(uint32_t word, const Lookup& lookup, uint32_t tagbase) {
    uint32_t v = swapWord(word);
    if (v < tagbase)
        return std::nullopt;
    return lookup.loneId(v);
}

} // namespace

int subprintable(signed char c) { return c >= 32 && c <= 126 ? 1 : 0; }

map_index* findTagByName(const TagList& tags, uint32_t cls, std::string_view name) {
    const Tag* group = firstGroup(tags, cls);
    return group ? searchGroup(*group, name) : nullptr;
}

// --- names

uint32_t NameTable::add(uint32_t tag, const std::string& name) {
    slots_.push_back({&name, tag});
    return uint32_t(slots_.size() - 1);
}

uint32_t NameTable::hold(uint32_t tag, std::string_view name) {
    return add(tag, *held_.emplace(name).first);
}

// --- lookups

void ScanLookup::PositionTable::reserve(size_t count) {
    size_t capacity = 16;
    while (2 * capacity < 3 * count)
        capacity *= 2;
    slots_.assign(capacity, Slot{});
    shift_ = 64 - std::countr_zero(capacity);
}

void ScanLookup::PositionTable::emplace(uint32_t cls, uint32_t id, uint32_t position) {
    for (size_t at = home(cls, id);; at = (at + 1) & (slots_.size() - 1)) {
        Slot& s = slots_[at];
        if (s.position == 0) {
            s = {cls, id, position + 1};
            return;
        }
        if (s.cls == cls && s.id == id)
            return;
    }
}

ScanLookup::ScanLookup(const IndexList& index, const TagList& tags) {
    ids_.reserve(index.size());
    entries_.reserve(index.size());
    classes_.reserve(index.size());
    for (const auto& e : index) {
        ids_.push_back(e->value().id);
        entries_.push_back(&e->value());
        classes_.push_back(e->value().classCode());
    }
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
    if (cls == 0)
        return std::nullopt;
    int64_t at = positions_.find(cls, id);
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
            byAddress_.emplace(reinterpret_cast<uintptr_t>(&e->value().name),
                               Answer{t->tag(), found->second ? found->second->id : 0u, found->second});
        }
    }
}

std::optional<uint32_t> NameLookup::id(uint32_t cls, const std::string& name) const {
    const Answer* known = byAddress_.find(reinterpret_cast<uintptr_t>(&name));
    if (known && known->cls == cls)
        return known->entry ? std::optional<uint32_t>(known->id) : std::nullopt;
    auto found = names_.find(Key{cls, name});
    return found == names_.end() || !found->second ? std::nullopt : std::optional<uint32_t>(found->second->id);
}

std::optional<uint32_t> NameLookup::answerFor(const NameTable& table, uint32_t handle) const {
    // Nearly every marker asks about the load's one table: it stays at hand.
    std::vector<uint64_t>& answers = bySlot_.byTable[&table];
    if (answers.size() != table.size()) {
        answers.resize(table.size());
        for (uint32_t h = 0; h < table.size(); ++h) {
            const std::optional<uint32_t> found = id(table.tag(h), table.name(h));
            answers[h] = found ? uint64_t(*found) + 1 : 0;
        }
    }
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
    return found == names_.end() ? nullptr : found->second;
}

// --- Reflexive

bool Reflexive::validReflexive(const uint8_t* place, uint32_t magic, uint32_t start, uint32_t length) {
    uint32_t a = magic + start;
    uint32_t count = readLE32(place);
    uint32_t pointer = readLE32(place + 4);
    return inWindow(pointer, a, length) && (count <= kMaxCount || inWindow(count, a, length));
}

Reflexive Reflexive::translate(const uint8_t* place, uint32_t magic, uint32_t start) {
    uint32_t a = magic + start;
    uint32_t count = readLE32(place);
    if (count <= kMaxCount)
        return Reflexive(count, readLE32(place + 4) - a, true);
    // The count word is itself a pointer into the block.
    return Reflexive(0, count - a, false);
}

void Reflexive::translate(uint8_t* place, uint32_t, uint32_t start) const {
    if (chunky_) {
        writeLE32(place, chunkcount_);
        writeLE32(place + 4, translation_ + start);
    } else {
        writeLE32(place, translation_ + start);
    }
}

// --- Reference

bool Reference::printable(uint32_t word) {
    for (int i = 0; i < 4; ++i)
        if (!subprintable(static_cast<signed char>(uint8_t(word >> (8 * i)))))
            return false;
    return true;
}

std::optional<Reference> Reference::translate(const uint8_t* place, uint32_t, const IndexList& index, uint32_t,
                                              const TagList& tags, uint32_t tagbase) {
    return referenceAt(place, DirectScan{index, tags}, tagbase);
}

std::optional<Reference> Reference::translate(const uint8_t* place, const ScanLookup& lookup, uint32_t tagbase) {
    return referenceAt(place, lookup, tagbase);
}

void Reference::write(uint8_t* place, uint32_t id) const {
    writeLE32(place, tag());
    writeLE32(place + 4, address_);
    writeLE32(place + 8, 0);
    writeLE32(place + 12, id);
}

bool Reference::translate(uint8_t* place, uint32_t, const IndexList&, uint32_t, const TagList& tags) {
    map_index* found = translate_ind(tags);
    if (!found)
        return false;
    id_ = found->id;
    write(place, found->id);
    return true;
}

// --- LoneID

std::optional<LoneID> LoneID::translate(uint32_t word, const IndexList& index, uint32_t tagbase) {
    static const TagList kNoGroups;
    return loneAt(word, DirectScan{index, kNoGroups}, tagbase);
}

std::optional<LoneID> LoneID::translate(uint32_t word, const ScanLookup& lookup, uint32_t tagbase) {
    return loneAt(word, lookup, tagbase);
}

uint32_t LoneID::translate(const TagList& tags) const {
    const map_index* found = translate_ind(tags);
    return found ? found->id : 0;
}

// --- Meta

std::unique_ptr<Meta> Meta::fromBuffer(const uint8_t* bytes, uint32_t length) {
    auto m = std::make_unique<Meta>();
    if (length)
        m->data_.assign(bytes, bytes + length);
    return m;
}

std::unique_ptr<Meta> Meta::fromSlice(std::shared_ptr<const void> owner, const uint8_t* bytes, uint32_t length) {
    auto m = std::make_unique<Meta>();
    if (length) {
        m->owner_ = std::move(owner);
        m->slice_ = bytes;
        m->sliceLength_ = length;
    }
    return m;
}

std::unique_ptr<Meta> Meta::copy() const {
    auto m = std::make_unique<Meta>();
    // A slice is never changed, so the copy may hold the same one.
    m->data_ = data_;
    m->owner_ = owner_;
    m->slice_ = slice_;
    m->sliceLength_ = sliceLength_;
    m->repackedAt_ = repackedAt_;
    m->repackTags_ = repackTags_;
    m->markers_ = markers_;
    return m;
}

void Meta::own() const {
    if (!slice_)
        return;
    data_.assign(slice_, slice_ + sliceLength_);
    slice_ = nullptr;
    sliceLength_ = 0;
    owner_.reset();
    if (repackedAt_)
        rewrite(data_.data(), data_.size(), *repackedAt_, DirectNames{*repackTags_}, false);
    repackedAt_.reset();
    repackTags_ = nullptr;
}

std::vector<uint8_t>& Meta::data() {
    own();
    return data_;
}

const std::vector<uint8_t>& Meta::data() const {
    own();
    return data_;
}

std::span<const uint8_t> Meta::bytes() const {
    if (slice_ && !repackedAt_)
        return {slice_, sliceLength_};
    own();
    return data_;
}

std::span<const uint8_t> Meta::bytesBeforeRepack() const {
    if (slice_)
        return {slice_, sliceLength_};
    return data_;
}

void Meta::newData(std::span<const uint8_t> bytes) {
    // The new bytes may be this meta's own slice.
    std::vector<uint8_t> fresh(bytes.begin(), bytes.end());
    data_ = std::move(fresh);
    slice_ = nullptr;
    sliceLength_ = 0;
    owner_.reset();
    repackedAt_.reset();
    repackTags_ = nullptr;
}

std::span<const OffsetMarker<Reflexive>> Meta::reflexives() const {
    if (!markers_)
        return {};
    return markers_->reflexives;
}

ReferenceList Meta::references() const {
    if (!markers_)
        return {};
    return {markers_->references, markers_->names.get()};
}

LoneIDList Meta::loneids() const {
    if (!markers_)
        return {};
    return {markers_->loneids, markers_->names.get()};
}

void* MarkerArena::do_allocate(size_t bytes, size_t alignment) {
    constexpr size_t kChunk = size_t(32) << 20;
    size_t at = chunks_.empty() ? 0 : (used_ + alignment - 1) / alignment * alignment;
    if (chunks_.empty() || at + bytes > chunks_.back()->size()) {
        auto chunk = platform::LargeBuffer::make(std::max(bytes, kChunk));
        if (!chunk)
            throw std::bad_alloc();
        chunks_.push_back(std::move(chunk));
        at = 0;
    }
    used_ = at + bytes;
    return chunks_.back()->data() + at;
}

void Meta::resolve(const IndexList& index, uint32_t, uint32_t magic, LoadingPanel* panel, uint32_t offset,
                   const TagList& tags, bool noloneids, uint32_t tagbase, int32_t onlylen) {
    scan(DirectScan{index, tags}, magic, panel, offset, noloneids, tagbase, onlylen, nullptr);
}

void Meta::resolve(const ScanLookup& lookup, uint32_t magic, LoadingPanel* panel, uint32_t offset, bool noloneids,
                   uint32_t tagbase, int32_t onlylen, const std::shared_ptr<MarkerArena>& arena) {
    scan(lookup, magic, panel, offset, noloneids, tagbase, onlylen, arena);
}

#if defined(__SSE2__)
namespace {

// Unsigned x >= y, lane by lane.
inline __m128i atLeast(__m128i x, __m128i y) {
    const __m128i sign = _mm_set1_epi32(int(0x80000000u));
    return _mm_xor_si128(_mm_cmpgt_epi32(_mm_xor_si128(y, sign), _mm_xor_si128(x, sign)), _mm_set1_epi32(-1));
}

// Bit i set when the word at 4i of `d` may start a marker: the scan's
// one-word test, four words at a time. A word that could only be a lone
// identifier is kept only when the lookup may hold it.
template <class Lookup>
uint64_t sift32(const uint8_t* d, uint32_t a, uint32_t windowEnd, uint32_t tagbase, uint32_t maybeReflexive,
                const Lookup& lookup) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i fill = _mm_set1_epi32(int(kFill));
    const __m128i va = _mm_set1_epi32(int(a));
    const __m128i vend = _mm_set1_epi32(int(windowEnd));
    const __m128i vbase = _mm_set1_epi32(int(tagbase));
    const __m128i reflexiveOn = maybeReflexive ? ones : zero;
    const __m128i high = _mm_set1_epi32(int(0x80808080u));
    const __m128i twenty = _mm_set1_epi32(0x20202020);
    const __m128i one = _mm_set1_epi32(0x01010101);
    uint64_t strong = 0, loneOnly = 0;
    for (unsigned i = 0; i < 32; i += 4) {
        const uint8_t* q = d + 4 * i;
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4));
        const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
        const __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 12));
        const __m128i dropped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(w, zero), _mm_cmpeq_epi32(w, ones)), _mm_cmpeq_epi32(w, fill));
        const __m128i reflexive =
            _mm_and_si128(reflexiveOn, _mm_andnot_si128(atLeast(w1, vend), atLeast(w1, va)));
        const __m128i low = _mm_and_si128(_mm_andnot_si128(w, _mm_sub_epi32(w, twenty)), high);
        const __m128i above = _mm_and_si128(_mm_or_si128(_mm_add_epi32(w, one), w), high);
        const __m128i printable = _mm_cmpeq_epi32(_mm_or_si128(low, above), zero);
        const __m128i reference = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(w2, zero), atLeast(w3, vbase)), printable);
        const __m128i lone = atLeast(w, vbase);
        const __m128i s = _mm_andnot_si128(dropped, _mm_or_si128(reflexive, reference));
        const __m128i l = _mm_andnot_si128(_mm_or_si128(dropped, s), lone);
        strong |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(s))) << i;
        loneOnly |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(l))) << i;
    }
    for (uint64_t m = loneOnly; m; m &= m - 1) {
        const unsigned i = unsigned(std::countr_zero(m));
        if (!lookup.mayHold(readLE32(d + 4 * i)))
            loneOnly &= ~(uint64_t(1) << i);
    }
    return strong | loneOnly;
}

} // namespace
#endif

template <class Lookup>
void Meta::scan(const Lookup& lookup, uint32_t magic, LoadingPanel* panel, uint32_t offset, bool noloneids,
                uint32_t tagbase, int32_t onlylen, const std::shared_ptr<MarkerArena>& arena) {
    // The markers are gathered in lists kept from scan to scan and then
    // copied into lists of their final size: growing each meta's own lists
    // would touch twice the memory they end with.
    static thread_local Reflexives reflexives;
    static thread_local References references;
    static thread_local LoneIDs loneids;
    reflexives.clear();
    references.clear();
    loneids.clear();

    const std::span<const uint8_t> block = bytes();
    const uint8_t* d = block.data();
    uint64_t size = std::min<uint64_t>(block.size(), 0xFFFFFFFFu);
    const uint64_t L = onlylen > 0 ? std::min<uint64_t>(uint64_t(onlylen), size) : size;
    const uint32_t a = magic + offset;
    const double scale = L ? 1.0 / double(L) : 0;
    auto progress = [&](uint64_t at) {
        if (panel)
            panel->setProgress(double(at) * scale);
    };
    // A non-chunky reflexive's count word is a pointer into the block, and
    // the test has found its second word to be one too: both are marked, so
    // a move rewrites both.
    auto addReflexive = [&](uint64_t p) {
        Reflexive r = Reflexive::translate(d + p, magic, offset);
        bool chunky = r.chunky();
        reflexives.emplace_back(uint32_t(p), r);
        if (!chunky)
            reflexives.emplace_back(uint32_t(p + 4), Reflexive(0, readLE32(d + p + 4) - a, false));
    };
    auto addLone = [&](uint64_t p) {
        // The test takes the word as stored.
        const uint32_t v = readLE32(d + p);
        if (v < tagbase || !lookup.mayHold(v))
            return;
        if (auto handle = lookup.loneHandle(v))
            loneids.push_back({uint32_t(p), *handle});
    };

    // Pointer words of a reflexive lie in [a, windowEnd), taken modulo 2^32
    // as the reflexive test takes them.
    const uint32_t windowEnd = a + uint32_t(L);
    uint64_t p = 0;
    // Most words start no marker. Ruling that out from the four words at
    // `q` at once, without a branch per test, saves the mispredicted
    // branches that the tests below take on words of random kinds. 1 when
    // the word at `q` may start one (the tests below decide), 0 when it
    // starts none, 0 with `kept` false when the main pass skips it.
    const uint32_t maybeReflexive = noloneids ? 0u : 1u;
    auto candidate = [&](uint64_t q, uint32_t& kept) {
        const uint32_t w = readLE32(d + q), w1 = readLE32(d + q + 4), w2 = readLE32(d + q + 8),
                       w3 = readLE32(d + q + 12);
        kept = uint32_t(w != 0) & uint32_t(w != 0xFFFFFFFFu) & uint32_t(w != kFill);
        const uint32_t reflexive = maybeReflexive & uint32_t(w1 >= a) & uint32_t(w1 < windowEnd);
        // No byte below 32 and none above 126: true of every printable class
        // word (the test below decides exactly).
        const uint32_t low = (w - 0x20202020u) & ~w & 0x80808080u;
        const uint32_t high = ((w + 0x01010101u) | w) & 0x80808080u;
        const uint32_t reference =
            uint32_t(w2 == 0) & uint32_t(w3 >= tagbase) & uint32_t(low == 0) & uint32_t(high == 0);
        const uint32_t lone = uint32_t(w >= tagbase);
        return kept & (reflexive | reference | lone);
    };
    // The word at p may start a marker: the tests decide, in the order the
    // scan has always made them, and p moves past what they found.
    auto examine = [&](uint64_t& at) {
        if (!noloneids && Reflexive::validReflexive(d + at, magic, offset, uint32_t(L))) {
            addReflexive(at);
            progress(at + 4);
            at += 8;
            return;
        }
        if (auto ref = referenceRecordAt(d + at, uint32_t(at), lookup, tagbase)) {
            references.push_back(*ref);
            progress(at + 12);
            at += 16;
            return;
        }
        addLone(at);
        progress(at);
        at += 4;
    };
    if (L >= 16 && !panel) {
        // Without a panel to tell, the words are sifted 32 at a time and only
        // those that may start a marker are examined.
        while (p + 16 <= L) {
            const uint64_t base = p;
            uint64_t mask = 0;
            unsigned words = 0;
#if defined(__SSE2__)
            if (base + 4 * 31 + 28 <= L) {
                mask = sift32(d + base, a, windowEnd, tagbase, maybeReflexive, lookup);
                words = 32;
            }
#endif
            if (!words) {
                uint32_t kept;
                for (; words < 32 && base + 4 * uint64_t(words) + 16 <= L; ++words)
                    mask |= uint64_t(candidate(base + 4 * uint64_t(words), kept)) << words;
            }
            for (; mask; mask &= mask - 1) {
                const uint64_t q = base + 4 * uint64_t(std::countr_zero(mask));
                if (q < p)
                    continue; // inside the marker just found
                p = q;
                examine(p);
            }
            p = std::max(p, base + 4 * uint64_t(words));
        }
    }
    if (L >= 16 && panel) {
        while (p + 16 <= L) {
            uint32_t kept;
            if (candidate(p, kept)) {
                examine(p);
                continue;
            }
            if (kept)
                progress(p);
            p += 4;
        }
    }
    if (!noloneids) {
        // Tail: the last words, too close to the end for a reference. Words
        // a reflexive covers are not examined again, so no word carries two
        // markers that would rewrite it two ways.
        while (int64_t(p) < int64_t(L) - 4) {
            if (p + 8 <= L && Reflexive::validReflexive(d + p, magic, offset, uint32_t(L))) {
                addReflexive(p);
                progress(p);
                p += 8;
                continue;
            }
            addLone(p);
            progress(p);
            p += 4;
        }
        if (p + 4 <= L)
            addLone(p);
    }
    auto markers = arena ? std::make_shared<Markers>(arena) : std::make_shared<Markers>();
    markers->reflexives.assign(reflexives.begin(), reflexives.end());
    markers->references.assign(references.begin(), references.end());
    markers->loneids.assign(loneids.begin(), loneids.end());
    markers->names = lookup.names();
    markers_ = std::move(markers);
}

template <class Find>
std::optional<std::string> Meta::rewrite(uint8_t* bytes, size_t size, uint32_t offset, const Find& find,
                                         bool updateMarkers) const {
    if (!markers_)
        return std::nullopt;
    // A marker whose words do not lie wholly inside the block is passed over.
    auto fits = [size](uint32_t at, uint32_t n) { return uint64_t(at) + n <= size; };
    // Without bytes only the lookups are made (and the markers updated).
    if (bytes)
        for (const auto& m : markers_->reflexives)
            if (fits(m.offset(), m.bytesCovered()))
                m.translate(bytes + m.offset(), 0, offset);
    static const NameTable kNone;
    const NameTable& names = markers_->names ? *markers_->names : kNone;
    for (const auto& m : markers_->loneids) {
        if (!fits(m.offset, 4))
            continue;
        const std::optional<uint32_t> found = find.id(names, m.handle);
        if (bytes)
            writeLE32(bytes + m.offset, found.value_or(0));
        if (!found)
            return names.name(m.handle);
    }
    for (auto& m : markers_->references) {
        if (!fits(m.offset, 16))
            continue;
        const std::optional<uint32_t> found = find.id(names, m.handle);
        if (!found)
            return names.name(m.handle);
        const uint32_t tag = names.tag(m.handle);
        if (updateMarkers)
            m.id = *found;
        if (bytes) {
            uint8_t* place = bytes + m.offset;
            writeLE32(place, tag);
            writeLE32(place + 4, m.address);
            writeLE32(place + 8, 0);
            writeLE32(place + 12, *found);
        }
    }
    return std::nullopt;
}

std::optional<std::string> Meta::repack(const IndexList&, uint32_t, uint32_t, uint32_t offset, const TagList& tags) {
    own();
    return rewrite(data_.data(), data_.size(), offset, DirectNames{tags}, true);
}

std::optional<std::string> Meta::repack(uint32_t offset, const NameLookup& names) {
    own();
    return rewrite(data_.data(), data_.size(), offset, names, true);
}

void Meta::repackAfterSave(uint32_t offset, const NameLookup& names, const TagList& tags) {
    if (!slice_) {
        rewrite(data_.data(), data_.size(), offset, names, true);
        return;
    }
    // The identifiers the markers hold now, the bytes when they are asked for.
    rewrite(nullptr, sliceLength_, offset, names, true);
    repackedAt_ = offset;
    repackTags_ = &tags;
}

std::optional<std::string> Meta::unresolved(const NameLookup& names) const {
    return rewrite(nullptr, size(), 0, names, false);
}

std::optional<std::string> Meta::repackInto(std::span<uint8_t> out, uint32_t offset, const TagList& tags) const {
    return rewrite(out.data(), std::min(out.size(), size()), offset, DirectNames{tags}, false);
}

std::optional<std::string> Meta::repackInto(std::span<uint8_t> out, uint32_t offset, const NameLookup& names) const {
    return rewrite(out.data(), std::min(out.size(), size()), offset, names, false);
}

} // namespace zindar
