/*
 * Builds a seeded synthetic MapSpec whose metas are packed with pointers and tag references at a
 * fixed stride. Tags are made first: a scnr, a meta-less sbsp, and the rest drawn from a class
 * table with generated names. A second pass fills each meta with plausible words and places the
 * markers. A last pass writes tag references into the bsp block. A single mt19937 drives every
 * choice in a fixed order, so the same arguments always build the same map.
 */
#include "DenseMap.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace fixtures {

namespace {

struct Kind {
    const char* cls;
    const char* parent;
    const char* grandparent;
};

// Each class comes with its parent and grandparent classes, empty where there are none; repeated
// rows make those classes more likely to be drawn.
const Kind kKinds[] = {
    {"bitm", "", ""},         {"bitm", "", ""},         {"shdr", "", ""},         {"senv", "shdr", ""},
    {"soso", "shdr", ""},     {"schi", "shdr", ""},     {"snd!", "", ""},         {"snd!", "", ""},
    {"mod2", "", ""},         {"antr", "", ""},         {"coll", "", ""},         {"effe", "", ""},
    {"part", "", ""},         {"jpt!", "", ""},         {"weap", "item", "obje"}, {"vehi", "unit", "obje"},
    {"bipd", "unit", "obje"}, {"scen", "obje", ""},     {"ligh", "", ""},         {"ustr", "", ""},
};

const char* const kFolders[] = {
    "characters\\cyborg",           "characters\\elite\\bitmaps", "weapons\\assault rifle",
    "weapons\\plasma rifle\\fp",    "vehicles\\warthog\\shaders", "vehicles\\banshee\\bitmaps",
    "levels\\b40\\shaders",         "levels\\a30\\bitmaps",       "scenery\\rocks\\boulder",
    "sound\\sfx\\impulse\\impacts", "sound\\dialog\\marines",     "effects\\particles\\solid",
    "ui\\hud\\bitmaps\\combined",   "sky\\sky_timberland\\shaders",
};

const char* const kWords[] = {
    "metal plate",  "ground",  "detail", "hull",     "cockpit glass", "reflection", "bump",    "muzzle flash",
    "energy",       "plasma",  "rock",   "grass",    "wall panel",    "light",      "impact",  "shell casing",
    "sand dunes",   "frame",   "glow",   "wheel",    "multipurpose",  "scorch",     "distort", "contrail",
};

// One word of a meta between the markers: what real metas are mostly made of.
uint32_t filler(std::mt19937& rng) {
    uint32_t r = rng();
    // Three of the eight cases give zero, so about 3/8 of the filler words are 0.
    switch (r % 8) {
    case 0:
    case 1:
    case 2:
        return 0;
    case 3:
        return (r >> 8) % 64; // a count or an index
    case 4:
        return 0xFFFFFFFFu; // no index
    case 5:
        return 0x3F000000u | ((r >> 4) & 0x7FFFFF); // a float from 0.5 to 2
    case 6:
        return 0xBE000000u | ((r >> 4) & 0xFFFFFF); // a small negative float
    default:
        return (r >> 8) & 0x0000FF0Fu; // flags
    }
}

void fill(std::vector<uint8_t>& bytes, std::mt19937& rng) {
    // Only whole 4-byte words are written; a trailing part word keeps the zeros from resize.
    // memcpy stores each word in host byte order.
    for (size_t k = 0; k + 4 <= bytes.size(); k += 4) {
        uint32_t w = filler(rng);
        std::memcpy(&bytes[k], &w, 4);
    }
}

std::string name(std::mt19937& rng, size_t i) {
    std::string n = kFolders[rng() % std::size(kFolders)];
    n += '\\';
    n += kWords[rng() % std::size(kWords)];
    if (rng() % 2) {
        n += ' ';
        n += kWords[rng() % std::size(kWords)];
    }
    n += '_';
    // The index suffix keeps every name distinct even when the random folder and words repeat.
    n += std::to_string(i);
    return n;
}

} // namespace

MapSpec denseMap(size_t tagCount, size_t metaBytes, size_t bspBytes, uint32_t seed) {
    std::mt19937 rng(seed);
    MapSpec spec;
    // Rounded down to whole words, so that the word-sized fill and the 256-byte slots below line
    // up.
    spec.bsp.resize(bspBytes / 4 * 4);
    fill(spec.bsp, rng);
    spec.vertices.assign(68 * 16, 0x11);
    spec.indices.assign(2 * 48, 0x22);
    // Metas are at least one stride plus 64 bytes, which is 192, so that every meta has room for
    // at least one marker group.
    metaBytes = std::max<size_t>(metaBytes / 4 * 4, kDenseStride + 64);
    // At least three tags, so that a tag from index 2 onward exists for the bsp references below.
    tagCount = std::max<size_t>(tagCount, 3);

    spec.tags.reserve(tagCount);
    for (size_t i = 0; i < tagCount; ++i) {
        TagSpec t;
        if (i == 0) {
            t.cls = "scnr";
            t.name = "levels\\test\\dense\\dense";
        } else if (i == 1) {
            t.cls = "sbsp";
            t.name = "levels\\test\\dense\\dense_bsp";
            t.hasMeta = false;
        } else {
            const Kind& k = kKinds[rng() % std::size(kKinds)];
            t.cls = k.cls;
            t.parent = k.parent;
            t.grandparent = k.grandparent;
            t.name = name(rng, i);
        }
        // The high half is 0xE175 plus i modulo 0x1E8A, so it peaks at 0xFFFE, and the low half is
        // i. Tag 1, for example, gets 0xE1760001.
        t.ident = (uint32_t(0xE175 + i % 0x1E8A) << 16) | uint32_t(i & 0xFFFF);
        spec.tags.push_back(std::move(t));
    }

    auto anyTag = [&] { return size_t(rng() % tagCount); };
    for (size_t i = 0; i < tagCount; ++i) {
        TagSpec& t = spec.tags[i];
        if (!t.hasMeta)
            continue;
        // Adds 0 to 16 bytes in steps of 4, so meta lengths vary while staying whole words.
        size_t bytes = metaBytes + (rng() % 5) * 4;
        t.meta.resize(bytes);
        fill(t.meta, rng);
        // The scenario's last 32 bytes name the bsp region; no markers there.
        size_t end = bytes - 32;
        // A group needs 44 bytes from s; with a 192-byte meta, end is 160, so only s = 0 fits.
        for (size_t s = 0; s + 44 <= end; s += kDenseStride) {
            // A random word-aligned offset inside the meta, so every pointer lands within it.
            uint32_t target = uint32_t(rng() % (bytes / 4)) * 4;
            t.pointers.push_back({uint32_t(s + 4), target, int32_t(1 + rng() % 8)});
            // Zeroing s+24 makes the 16-byte reference span s+16 to s+31, so the id at s+28 is its
            // last word; s+40 holds the lone identifier.
            std::memset(&t.meta[s + 24], 0, 4); // a reference's third word is zero
            t.ids.push_back({uint32_t(s + 28), anyTag(), true});
            t.ids.push_back({uint32_t(s + 40), anyTag(), false});
        }
    }
    // The bsp block names shaders and bitmaps: a reference every 256 bytes.
    for (size_t s = 0; s + 256 <= spec.bsp.size(); s += 256) {
        // Drawing from index 2 keeps the scnr and the meta-less sbsp out of bsp references; with
        // three tags, this is always tag 2.
        size_t tag = 2 + rng() % (tagCount - 2);
        uint32_t cls = classWord(spec.tags[tag].cls);
        uint32_t id = *spec.tags[tag].ident;
        // Written at byte 64 of each 256-byte slot: the class word, a value that grows with s, a
        // zero, and the tag's ident, each little-endian.
        uint32_t words[4] = {cls, 0x40000000u + uint32_t(s), 0, id};
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                spec.bsp[s + 64 + 4 * w + b] = uint8_t(words[w] >> (8 * b));
    }
    return spec;
}

} // namespace fixtures
