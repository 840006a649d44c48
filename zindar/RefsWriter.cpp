/*
 * Writes the reflexive, lone-identifier and reference markers as one file of big-endian words: the
 * byte count is summed first, the buffer is resized once, then the records are stored in order and
 * closed with "eof!".
 */
#include "zindar/RefsWriter.h"

#include <cstring>

namespace zindar {

namespace {

constexpr uint32_t tagWord(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Most significant byte first.
inline uint8_t* put(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
    return at + 4;
}

template <class List>
size_t namedBytes(const List& list) {
    // A named record is a kind word, an offset word, a tag word and a closing NUL, 13 bytes beside
    // its name; a name "ab" takes 15.
    size_t n = 13 * list.size();
    for (const auto& m : list)
        n += m.name().size();
    return n;
}

template <class List>
uint8_t* putNamed(uint8_t* at, uint32_t kind, const List& list) {
    for (const auto& m : list) {
        at = put(at, kind);
        at = put(at, m.offset());
        at = put(at, m.tag());
        const std::string& name = m.name();
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        *at++ = 0;
    }
    return at;
}

} // namespace

void writeRefRecords(std::span<const OffsetMarker<Reflexive>> reflexives, const LoneIDList& loneids,
                     const ReferenceList& references, std::vector<uint8_t>& out) {
    // The 4 is the closing "eof!" word; a chunky reflexive carries a chunk count besides kind,
    // offset and translation. One plain reflexive and one lone identifier named "ab" give 4 + 12 +
    // 15 = 31 bytes.
    size_t size = 4;
    for (const auto& m : reflexives)
        size += m.chunky() ? 16 : 12;
    size += namedBytes(loneids) + namedBytes(references);
    // The sums above match the stores below byte for byte, so each byte of the resized buffer is
    // overwritten and nothing is left past the end.
    out.resize(size);
    uint8_t* at = out.data();
    for (const auto& m : reflexives) {
        if (m.chunky()) {
            at = put(at, tagWord("rwcc"));
            at = put(at, m.offset());
            at = put(at, m.chunkcount());
        } else {
            at = put(at, tagWord("refl"));
            at = put(at, m.offset());
        }
        at = put(at, m.translation());
    }
    at = putNamed(at, tagWord("lnid"), loneids);
    at = putNamed(at, tagWord("refr"), references);
    put(at, tagWord("eof!"));
}

} // namespace zindar
