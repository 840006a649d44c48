#include "zindar/Meta.h"

#include <algorithm>
#include <cstring>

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

} // namespace

int subprintable(signed char c) { return c >= 32 && c <= 126 ? 1 : 0; }

map_index* findTagByName(const TagList& tags, uint32_t cls, const std::string& name) {
    const Tag* group = firstGroup(tags, cls);
    if (!group)
        return nullptr;
    const auto& files = group->files();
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

std::shared_ptr<OffsetMarker> OffsetMarker::offset(uint32_t offset, std::shared_ptr<MarkerObject> data) {
    if (!data)
        return nullptr;
    return std::make_shared<OffsetMarker>(offset, std::move(data));
}

// --- Reflexive

bool Reflexive::validReflexive(const uint8_t* place, uint32_t magic, uint32_t start, uint32_t length) {
    uint32_t a = magic + start;
    uint32_t count = readLE32(place);
    uint32_t pointer = readLE32(place + 4);
    return inWindow(pointer, a, length) && (count <= kMaxCount || inWindow(count, a, length));
}

std::shared_ptr<Reflexive> Reflexive::translate(const uint8_t* place, uint32_t magic, uint32_t start) {
    uint32_t a = magic + start;
    uint32_t count = readLE32(place);
    if (count <= kMaxCount)
        return std::make_shared<Reflexive>(count, readLE32(place + 4) - a, true);
    // The count word is itself a pointer into the block.
    return std::make_shared<Reflexive>(0, count - a, false);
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

std::shared_ptr<Reference> Reference::translate(const uint8_t* place, uint32_t, const IndexList&, uint32_t,
                                                const TagList& tags, uint32_t tagbase) {
    if (readLE32(place + 8) != 0)
        return nullptr;
    uint32_t cls = readLE32(place);
    if (!printable(cls))
        return nullptr;
    uint32_t id = readLE32(place + 12);
    if (id < tagbase)
        return nullptr;
    const Tag* group = firstGroup(tags, cls);
    if (!group)
        return nullptr;
    for (const Index* entry : group->files()) {
        const map_index& e = entry->value();
        if (e.id == id)
            return std::make_shared<Reference>(
                std::array<uint32_t, 4>{cls, readLE32(place + 4), 0u, id}, e.classCode(), e.name);
    }
    return nullptr;
}

map_index* Reference::translate_ind(const TagList& tags) const { return findTagByName(tags, translation_[0], name_); }

void Reference::write(uint8_t* place, uint32_t id) const {
    writeLE32(place, translation_[0]);
    writeLE32(place + 4, translation_[1]);
    writeLE32(place + 8, translation_[2]);
    writeLE32(place + 12, id);
}

bool Reference::translate(uint8_t* place, uint32_t, const IndexList&, uint32_t, const TagList& tags) {
    map_index* found = translate_ind(tags);
    if (!found)
        return false;
    translation_[3] = found->id;
    write(place, found->id);
    return true;
}

// --- LoneID

std::shared_ptr<LoneID> LoneID::translate(uint32_t word, const IndexList& index, uint32_t tagbase) {
    uint32_t v = swapWord(word);
    if (v < tagbase)
        return nullptr;
    int64_t lo = -1, hi = int64_t(index.size());
    while (hi - lo > 1) {
        int64_t mid = (lo + hi) / 2;
        const map_index& e = index[size_t(mid)]->value();
        if (e.id < v)
            lo = mid;
        else if (e.id > v)
            hi = mid;
        else
            return std::make_shared<LoneID>(e.classCode(), e.name);
    }
    return nullptr;
}

uint32_t LoneID::translate(const TagList& tags) const {
    const map_index* found = translate_ind(tags);
    return found ? found->id : 0;
}

map_index* LoneID::translate_ind(const TagList& tags) const { return findTagByName(tags, tag_, name_); }

// --- Meta

std::unique_ptr<Meta> Meta::fromBuffer(const uint8_t* bytes, uint32_t length) {
    auto m = std::make_unique<Meta>();
    if (length)
        m->data_.assign(bytes, bytes + length);
    return m;
}

std::unique_ptr<Meta> Meta::copy() const {
    auto m = std::make_unique<Meta>();
    m->data_ = data_;
    m->reflexives_ = reflexives_;
    m->references_ = references_;
    m->loneids_ = loneids_;
    m->hasMarkers_ = hasMarkers_;
    return m;
}

void Meta::newData(std::span<const uint8_t> bytes) { data_.assign(bytes.begin(), bytes.end()); }

void Meta::resolve(const IndexList& index, uint32_t length, uint32_t magic, LoadingPanel* panel, uint32_t offset,
                   const TagList& tags, bool noloneids, uint32_t tagbase, int32_t onlylen) {
    reflexives_.clear();
    references_.clear();
    loneids_.clear();
    hasMarkers_ = true;

    const uint8_t* d = data_.data();
    uint64_t size = std::min<uint64_t>(data_.size(), 0xFFFFFFFFu);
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
        auto r = Reflexive::translate(d + p, magic, offset);
        bool chunky = r->chunky();
        reflexives_.push_back(OffsetMarker::offset(uint32_t(p), std::move(r)));
        if (!chunky)
            reflexives_.push_back(
                OffsetMarker::offset(uint32_t(p + 4), std::make_shared<Reflexive>(0, readLE32(d + p + 4) - a, false)));
    };

    uint64_t p = 0;
    if (L >= 16) {
        while (p + 16 <= L) {
            uint32_t w = readLE32(d + p);
            if (w == 0 || w == 0xFFFFFFFFu || w == kFill) {
                p += 4;
                continue;
            }
            if (!noloneids && Reflexive::validReflexive(d + p, magic, offset, uint32_t(L))) {
                addReflexive(p);
                progress(p + 4);
                p += 8;
                continue;
            }
            if (auto ref = Reference::translate(d + p, magic, index, length, tags, tagbase)) {
                references_.push_back(OffsetMarker::offset(uint32_t(p), std::move(ref)));
                progress(p + 12);
                p += 16;
                continue;
            }
            if (auto lone = LoneID::translate(swapWord(w), index, tagbase))
                loneids_.push_back(OffsetMarker::offset(uint32_t(p), std::move(lone)));
            progress(p);
            p += 4;
        }
    }
    if (noloneids)
        return;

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
        if (auto lone = LoneID::translate(swapWord(readLE32(d + p)), index, tagbase))
            loneids_.push_back(OffsetMarker::offset(uint32_t(p), std::move(lone)));
        progress(p);
        p += 4;
    }
    if (p + 4 <= L) {
        if (auto lone = LoneID::translate(swapWord(readLE32(d + p)), index, tagbase))
            loneids_.push_back(OffsetMarker::offset(uint32_t(p), std::move(lone)));
    }
}

std::optional<std::string> Meta::rewrite(uint8_t* bytes, size_t size, uint32_t offset, const TagList& tags,
                                         bool updateMarkers) const {
    // A marker whose words do not lie wholly inside the block is passed over.
    auto fits = [size](uint32_t at, uint32_t n) { return uint64_t(at) + n <= size; };
    for (const auto& m : reflexives_) {
        const auto& r = m->object<Reflexive>();
        if (fits(m->offset(), r.bytesCovered()))
            r.translate(bytes + m->offset(), 0, offset);
    }
    for (const auto& m : loneids_) {
        if (!fits(m->offset(), 4))
            continue;
        const auto& lone = m->object<LoneID>();
        const map_index* found = lone.translate_ind(tags);
        writeLE32(bytes + m->offset(), found ? found->id : 0);
        if (!found)
            return lone.name();
    }
    for (const auto& m : references_) {
        if (!fits(m->offset(), 16))
            continue;
        auto& ref = m->object<Reference>();
        const map_index* found = ref.translate_ind(tags);
        if (!found)
            return ref.name();
        if (updateMarkers)
            ref.setIdentifier(found->id);
        ref.write(bytes + m->offset(), found->id);
    }
    return std::nullopt;
}

std::optional<std::string> Meta::repack(const IndexList&, uint32_t, uint32_t, uint32_t offset, const TagList& tags) {
    return rewrite(data_.data(), data_.size(), offset, tags, true);
}

std::optional<std::string> Meta::repackInto(std::span<uint8_t> out, uint32_t offset, const TagList& tags) const {
    return rewrite(out.data(), std::min(out.size(), data_.size()), offset, tags, false);
}

} // namespace zindar
