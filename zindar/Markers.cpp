/*
 * Reads and writes the block's marker words: reflexives, references and lone identifiers, plus the
 * arena that holds markers. Reads go through DirectSearch's shared tests, either with a one-off
 * DirectScan over the index and groups or with a prebuilt ScanLookup.
 */
#include "zindar/Markers.h"

#include <algorithm>
#include <new>

#include "zindar/DirectSearch.h"

namespace zindar {

namespace {

// A is inside [start, start + length), the end taken modulo 2^32, so a window
// that would reach past 2^32 holds nothing.
inline bool inWindow(uint32_t value, uint32_t start, uint32_t length) {
    // With start 0xFFFFFF00 and length 0x200, end wraps to 0x100, so no value passes.
    uint32_t end = start + length;
    return value >= start && value < end;
}

} // namespace

// Only bytes 32 to 126 pass. Bytes of 128 and up are negative as signed char, so they fail.
int subprintable(signed char c) { return c >= 32 && c <= 126 ? 1 : 0; }

// --- Reflexive

bool Reflexive::validReflexive(const uint8_t* place, uint32_t magic, uint32_t start, uint32_t length) {
    uint32_t a = magic + start;
    uint32_t count = readLE32(place);
    uint32_t pointer = readLE32(place + 4);
    // The pointer must fall in [a, a + length). The count is either small or is itself a pointer
    // into that window.
    return inWindow(pointer, a, length) && (count <= kMaxCount || inWindow(count, a, length));
}

Reflexive Reflexive::translate(const uint8_t* place, uint32_t magic, uint32_t start) {
    uint32_t a = magic + start;
    uint32_t count = readLE32(place);
    // With a at 0x1000, a pointer of 0x1040 is kept as 0x40.
    if (count <= kMaxCount)
        return Reflexive(count, readLE32(place + 4) - a, true);
    // The count word is itself a pointer into the block.
    return Reflexive(0, count - a, false);
}

void Reflexive::translate(uint8_t* place, uint32_t, uint32_t start) const {
    // The write-back adds `start` to the kept offset and, unless chunky, writes only the single
    // word.
    if (chunky_) {
        writeLE32(place, chunkcount_);
        writeLE32(place + 4, translation_ + start);
    } else {
        writeLE32(place, translation_ + start);
    }
}

// --- Reference

bool Reference::printable(uint32_t word) {
    // The bytes are checked from the low byte up, and any byte outside 32 to 126 refuses the word.
    for (int i = 0; i < 4; ++i)
        if (!subprintable(static_cast<signed char>(uint8_t(word >> (8 * i)))))
            return false;
    return true;
}

std::optional<Reference> Reference::translate(const uint8_t* place, uint32_t, const IndexList& index, uint32_t,
                                              const TagList& tags, uint32_t tagbase) {
    // Each call builds a DirectScan, whose initializer makes a new NameTable. referenceAt uses
    // only its linear inGroup walk.
    return referenceAt(place, DirectScan{index, tags}, tagbase);
}

std::optional<Reference> Reference::translate(const uint8_t* place, const ScanLookup& lookup, uint32_t tagbase) {
    return referenceAt(place, lookup, tagbase);
}

void Reference::write(uint8_t* place, uint32_t id) const {
    writeLE32(place, tag());
    writeLE32(place + 4, address_);
    // The zero third word keeps the written reference in the shape referenceWordsAt accepts.
    writeLE32(place + 8, 0);
    writeLE32(place + 12, id);
}

bool Reference::translate(uint8_t* place, uint32_t, const IndexList&, uint32_t, const TagList& tags) {
    map_index* found = translate_ind(tags);
    // When no entry matches, neither id_ nor the block is changed.
    if (!found)
        return false;
    id_ = found->id;
    write(place, found->id);
    return true;
}

// --- LoneID

std::optional<LoneID> LoneID::translate(uint32_t word, const IndexList& index, uint32_t tagbase) {
    // loneAt asks only loneId, which searches the index by identifier, so no groups are needed.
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

// --- arena

void* MarkerArena::do_allocate(size_t bytes, size_t alignment) {
    constexpr size_t kChunk = size_t(32) << 20;
    // Rounds the used length up to the alignment, so 13 with alignment 8 gives 16.
    size_t at = chunks_.empty() ? 0 : (used_ + alignment - 1) / alignment * alignment;
    // A request that does not fit starts a new chunk and leaves the old chunk's tail unused. A
    // request above 32 MiB gets a chunk of exactly its size.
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

} // namespace zindar
