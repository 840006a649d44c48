/*
 * Builds and parses a synthetic mod2 meta blob. The head holds 172 filler bytes and five 12-byte
 * reflexives of count, pointer and a third word. Marker, instance, node, region, permutation,
 * geometry, part and shader blocks follow back to back. buildMod2 first works out every block's
 * offset into Mod2Layout, then writes the blocks in that same order through Writer; each reflexive
 * points at spec.address plus its slice's offset, or 0 when empty. parseMod2 walks the same layout
 * from the counts alone, checks that each block fits, and records every reflexive with the offset
 * it should lead to, so tests can compare pointers with the layout.
 */
#include "Mod2Meta.h"

#include <cstring>
#include <random>
#include <stdexcept>

namespace fixtures {

namespace {

// Appends little-endian data to out. Filler comes from rng unless zero is set. Each reflexive's
// third word is third plus the number of reflexives written before it, or 0 when third is 0; for
// example, with third = 100 the first gets 100 and the second 101.
struct Writer {
    std::string& out;
    std::mt19937& rng;
    bool zero;
    uint32_t third = 0;
    uint32_t reflexives = 0;
    void word(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char(v >> (8 * i)));
    }
    void raw(size_t n) {
        // Kept bytes: whole words below 0x40000000, then any remainder.
        for (size_t i = 0; i + 4 <= n; i += 4)
            word(zero ? 0 : rng() & 0x3FFFFFFFu);
        // n / 4 * 4 starts just after the whole words, so raw(6) writes one word and then two
        // single bytes.
        for (size_t i = n / 4 * 4; i < n; ++i)
            out.push_back(zero ? '\0' : char(rng() & 0x3F));
    }
    void name(const std::string& s, size_t width) {
        // A name is cut or zero-padded to exactly width bytes: "ab" at width 4 becomes a, b, 0, 0.
        std::string n = s.substr(0, width);
        n.resize(width, '\0');
        out += n;
    }
    void fl(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        word(bits);
    }
    void reflexive(int32_t count, uint32_t pointer) {
        word(uint32_t(count));
        word(pointer);
        word(third ? third + reflexives : 0);
        ++reflexives;
    }
};

// The read is unchecked, so callers must keep at + 4 within b.
uint32_t readWord(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

} // namespace

uint32_t BuiltMod2::word(size_t at) const {
    if (at + 4 > bytes.size())
        throw std::out_of_range("word outside the meta");
    return readWord(bytes, at);
}

// Writes low byte first, so word(at) reads back v.
void BuiltMod2::setWord(size_t at, uint32_t v) {
    if (at + 4 > bytes.size())
        throw std::out_of_range("word outside the meta");
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(v >> (8 * i));
}

BuiltMod2 buildMod2(const Mod2Spec& spec) {
    BuiltMod2 m;
    Mod2Layout& l = m.layout;
    // Blocks begin after the 232-byte head: 172 filler bytes plus five 12-byte reflexives.
    uint32_t pos = 232;
    l.markers = pos;
    pos += 64 * uint32_t(spec.markers.size());
    l.instances = pos;
    for (const auto& mk : spec.markers)
        pos += 32 * uint32_t(mk.instances);
    l.nodes = pos;
    pos += 156 * uint32_t(spec.nodes.size());
    l.regions = pos;
    pos += 76 * uint32_t(spec.regions.size());
    l.permutations = pos;
    for (const auto& r : spec.regions)
        pos += 88 * uint32_t(r.permutations.size());
    l.geometries = pos;
    pos += 48 * uint32_t(spec.geometries.size());
    l.parts = pos;
    for (const auto& g : spec.geometries)
        pos += 132 * uint32_t(g.parts.size());
    l.shaders = pos;
    pos += 32 * uint32_t(spec.shaders.size());
    // Example: one marker with two instances and nothing else puts markers at 232, instances at
    // 296, and every later block and end at 360.
    l.end = pos;

    std::mt19937 rng(spec.seed);
    // The extra 4 bytes leave room for the trailer word.
    m.bytes.reserve(pos + 4);
    Writer w{m.bytes, rng, spec.zeroFill, spec.reflexiveThird};
    // An empty block gets a null pointer in its reflexive, not an address.
    auto at = [&](size_t n, uint32_t offset) { return n ? spec.address + offset : 0u; };

    w.raw(172);
    w.reflexive(int32_t(spec.markers.size()), at(spec.markers.size(), l.markers));
    w.reflexive(int32_t(spec.nodes.size()), at(spec.nodes.size(), l.nodes));
    w.reflexive(int32_t(spec.regions.size()), at(spec.regions.size(), l.regions));
    w.reflexive(int32_t(spec.geometries.size()), at(spec.geometries.size(), l.geometries));
    w.reflexive(int32_t(spec.shaders.size()), at(spec.shaders.size(), l.shaders));

    // Each marker's pointer moves on by its own instance count, so the markers point into
    // consecutive slices of the instance block.
    uint32_t child = l.instances;
    for (const auto& mk : spec.markers) {
        // A 32-byte name, a 4-byte ident, 16 filler bytes and a 12-byte reflexive make 64, the
        // marker stride; the count lands at 52, where parseMod2 reads it.
        w.name(mk.name, 32);
        w.fl(mk.ident);
        w.raw(16);
        w.reflexive(mk.instances, at(size_t(mk.instances), child));
        child += 32 * uint32_t(mk.instances);
    }
    for (const auto& mk : spec.markers)
        for (int32_t i = 0; i < mk.instances; ++i)
            w.raw(32);
    for (const auto& n : spec.nodes) {
        w.name(n, 32);
        w.raw(124);
    }
    child = l.permutations;
    for (const auto& r : spec.regions) {
        // A region is 32 + 32 + 12 = 76 bytes, so its count sits at 64; a permutation is 32 + 44 +
        // 12 = 88.
        w.name(r.name, 32);
        w.raw(32);
        w.reflexive(int32_t(r.permutations.size()), at(r.permutations.size(), child));
        child += 88 * uint32_t(r.permutations.size());
    }
    for (const auto& r : spec.regions)
        for (const auto& p : r.permutations) {
            w.name(p.name, 32);
            w.raw(44);
            // Count and pointer here come straight from the spec, not from the layout, so a test
            // can set any values.
            w.reflexive(p.markersCount, p.markersPointer);
        }
    child = l.parts;
    for (const auto& g : spec.geometries) {
        w.raw(36);
        w.reflexive(int32_t(g.parts.size()), at(g.parts.size(), child));
        child += 132 * uint32_t(g.parts.size());
    }
    for (const auto& g : spec.geometries)
        for (const auto& p : g.parts) {
            // The fields here (72 filler, index count, two offsets, 4 filler, vertex count, 8
            // filler, vertex offset, 28 filler) add up to the 132-byte part stride.
            w.raw(72);
            w.word(uint32_t(p.indexCount));
            w.word(uint32_t(p.indexOffset));
            w.word(uint32_t(p.indexOffset2));
            w.raw(4);
            w.word(uint32_t(p.vertexCount));
            w.raw(8);
            w.word(uint32_t(p.vertexOffset));
            w.raw(28);
        }
    for (const auto& s : spec.shaders) {
        // A 4-byte class, three words and 16 filler bytes make the 32-byte shader stride.
        w.name(s.storedClass, 4);
        w.word(s.namePointer);
        w.word(s.zeroWord);
        w.word(s.tagId);
        w.raw(16);
    }
    // The trailer lies past layout.end, and parseMod2 reads nothing beyond end, so it is ignored
    // there.
    if (spec.trailer)
        w.word(0);
    return m;
}

ParsedMod2 parseMod2(const std::string& b) {
    ParsedMod2 r;
    Mod2Layout& l = r.layout;
    // Anything shorter than the head gives ok false and no reflexives.
    if (b.size() < 232)
        return r;
    const uint64_t size = b.size();
    // Records a reflexive whose pointer word sits at at + 4, with target the offset worked out for
    // its block, and returns its count.
    auto refl = [&](const std::string& what, uint32_t at, uint32_t target) {
        r.reflexives.push_back({what, at + 4, int32_t(readWord(b, at)), readWord(b, at + 4), target});
        return int32_t(readWord(b, at));
    };
    // Ends are summed in 64 bits, so a large count times a stride cannot wrap past the size check.
    auto fits = [&](uint64_t end) { return end <= size; };
    int32_t counts[5];
    for (int k = 0; k < 5; ++k) {
        counts[k] = int32_t(readWord(b, 172 + 12 * k));
        // Counts pass through int32, so a head word of 0x80000000 or more counts as negative and
        // stops the parse.
        if (counts[k] < 0)
            return r;
    }
    uint64_t pos = 232;
    l.markers = uint32_t(pos);
    if (!fits(pos + 64ull * uint32_t(counts[0])))
        return r;
    pos += 64ull * uint32_t(counts[0]);
    l.instances = uint32_t(pos);
    for (int32_t i = 0; i < counts[0]; ++i) {
        // The marker block has already been checked to fit, so reading each count at offset 52
        // stays inside b.
        int32_t n = int32_t(readWord(b, l.markers + 64 * i + 52));
        // An early return leaves ok false, with the nested reflexives found so far and none from
        // the head.
        if (n < 0 || !fits(pos + 32ull * uint32_t(n)))
            return r;
        refl("marker " + std::to_string(i) + " instances", l.markers + 64 * i + 52, uint32_t(pos));
        pos += 32ull * uint32_t(n);
    }
    l.nodes = uint32_t(pos);
    if (!fits(pos + 156ull * uint32_t(counts[1])))
        return r;
    pos += 156ull * uint32_t(counts[1]);
    l.regions = uint32_t(pos);
    if (!fits(pos + 76ull * uint32_t(counts[2])))
        return r;
    pos += 76ull * uint32_t(counts[2]);
    l.permutations = uint32_t(pos);
    for (int32_t i = 0; i < counts[2]; ++i) {
        int32_t n = int32_t(readWord(b, l.regions + 76 * i + 64));
        if (n < 0 || !fits(pos + 88ull * uint32_t(n)))
            return r;
        refl("region " + std::to_string(i) + " permutations", l.regions + 76 * i + 64, uint32_t(pos));
        pos += 88ull * uint32_t(n);
    }
    l.geometries = uint32_t(pos);
    if (!fits(pos + 48ull * uint32_t(counts[3])))
        return r;
    pos += 48ull * uint32_t(counts[3]);
    l.parts = uint32_t(pos);
    for (int32_t i = 0; i < counts[3]; ++i) {
        int32_t n = int32_t(readWord(b, l.geometries + 48 * i + 36));
        if (n < 0 || !fits(pos + 132ull * uint32_t(n)))
            return r;
        refl("geometry " + std::to_string(i) + " parts", l.geometries + 48 * i + 36, uint32_t(pos));
        pos += 132ull * uint32_t(n);
    }
    l.shaders = uint32_t(pos);
    if (!fits(pos + 32ull * uint32_t(counts[4])))
        return r;
    pos += 32ull * uint32_t(counts[4]);
    l.end = uint32_t(pos);
    const char* names[5] = {"markers", "nodes", "regions", "geometries", "shaders"};
    const uint32_t targets[5] = {l.markers, l.nodes, l.regions, l.geometries, l.shaders};
    // Head reflexives are built only once every block offset is known, then put before the nested
    // ones so they come first.
    std::vector<Mod2Reflexive> head;
    for (int k = 0; k < 5; ++k)
        head.push_back({names[k], 172u + 12u * k + 4u, counts[k], readWord(b, 172 + 12 * k + 4), targets[k]});
    r.reflexives.insert(r.reflexives.begin(), head.begin(), head.end());
    // ok is set only once every block fits; bytes past end are allowed.
    r.ok = true;
    return r;
}

} // namespace fixtures
