/*
 * Keeps a meta's bytes either as a vector of its own or as a slice of a load's buffer kept alive
 * by a shared owner, turning the slice into owned bytes through own() only when a vector or a
 * change is asked for. Markers sit behind a shared pointer, so copies see the identifiers a
 * rewrite stores. Every repack, check and save path runs the one rewrite template, which sets
 * reflexives, then lone identifiers, then references, and stops at the first name the lookup
 * cannot find. A save on a slice records only the address and tag list, and own() makes that
 * rewrite later.
 */
#include "zindar/Meta.h"

#include <algorithm>
#include <cstring>

#include "zindar/DirectSearch.h"

namespace zindar {

// --- Meta

std::unique_ptr<Meta> Meta::fromBuffer(const uint8_t* bytes, uint32_t length) {
    auto m = std::make_unique<Meta>();
    if (length)
        m->data_.assign(bytes, bytes + length);
    return m;
}

std::unique_ptr<Meta> Meta::fromSlice(std::shared_ptr<const void> owner, const uint8_t* bytes, uint32_t length) {
    auto m = std::make_unique<Meta>();
    // A zero-length slice is not kept, so the meta then behaves as an empty owned one and holds no
    // owner.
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
    // The copy may outlive this meta's document, whose entries hold the
    // names and groups it would read: the names become the table's own, and
    // a save's rewrite still due on the slice is made while the groups exist.
    if (markers_ && markers_->names)
        markers_->names->holdNames();
    // A save's rewrite still due is made here, while repackTags_ still points at groups the copy
    // may outlive.
    if (m->repackedAt_)
        m->own();
    return m;
}

void Meta::own() const {
    if (!slice_)
        return;
    // The slice is copied before the rewrite because the load's buffer itself is never written.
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
    // A slice with a rewrite still due cannot be handed out as it stands; own() applies it first.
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
    // With no table, every handle is looked up in this empty one.
    static const NameTable kNone;
    const NameTable& names = markers_->names ? *markers_->names : kNone;
    for (const auto& m : markers_->loneids) {
        if (!fits(m.offset, 4))
            continue;
        const std::optional<uint32_t> found = find.id(names, m.handle);
        // The word is set to 0 before the name is returned, so markers already passed stay
        // rewritten.
        if (bytes)
            writeLE32(bytes + m.offset, found.value_or(0));
        if (!found)
            return names.name(m.handle);
    }
    for (auto& m : markers_->references) {
        if (!fits(m.offset, 16))
            continue;
        const std::optional<uint32_t> found = find.id(names, m.handle);
        // Unlike a lone identifier, a reference that is not found leaves its 16 bytes as they
        // stood.
        if (!found)
            return names.name(m.handle);
        const uint32_t tag = names.tag(m.handle);
        // Only the repack paths store the new identifier; repackInto and unresolved leave the
        // shared markers alone.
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
    // No bytes are written, so the address given does not matter.
    return rewrite(nullptr, size(), 0, names, false);
}

std::optional<std::string> Meta::repackInto(std::span<uint8_t> out, uint32_t offset, const TagList& tags) const {
    // The bound is the smaller size: with a 64-byte out for a 100-byte meta, a reference at 56 is
    // skipped, as 56 + 16 = 72 > 64.
    return rewrite(out.data(), std::min(out.size(), size()), offset, DirectNames{tags}, false);
}

std::optional<std::string> Meta::repackInto(std::span<uint8_t> out, uint32_t offset, const NameLookup& names) const {
    return rewrite(out.data(), std::min(out.size(), size()), offset, names, false);
}

} // namespace zindar
