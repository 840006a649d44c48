// Builds mod2 model metas in memory, block by block in the order the model
// converter reads them, and parses such bytes independently of it, so tests
// can check that every reflexive pointer addresses its own block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct Mod2Part {
    int32_t indexCount = 0;
    int32_t indexOffset = 0;
    int32_t indexOffset2 = 0;
    int32_t vertexCount = 0;
    int32_t vertexOffset = 0;
};

struct Mod2Geometry {
    std::vector<Mod2Part> parts;
};

struct Mod2Marker {
    std::string name;
    float ident = 0;
    int32_t instances = 0;
};

struct Mod2Permutation {
    std::string name;
    int32_t markersCount = 0; // kept, its records never written
    uint32_t markersPointer = 0;
};

struct Mod2Region {
    std::string name;
    std::vector<Mod2Permutation> permutations;
};

struct Mod2Shader {
    std::string storedClass = "vnes"; // four bytes as stored ("vnes" for senv)
    uint32_t tagId = 0xFFFFFFFFu;
    uint32_t namePointer = 0;
    uint32_t zeroWord = 0; // the word after the name pointer
};

struct Mod2Spec {
    // The meta's map address (magic + its file offset): every non-empty
    // reflexive points at address + the offset of its first record.
    uint32_t address = 0x40440000;
    std::vector<Mod2Marker> markers;
    std::vector<std::string> nodes;
    std::vector<Mod2Region> regions;
    std::vector<Mod2Geometry> geometries;
    std::vector<Mod2Shader> shaders;
    // Bytes the converter keeps as read: zero, or words below 0x40000000
    // (small numbers and floats under 2) so none passes for an address or an
    // identifier by accident.
    bool zeroFill = false;
    uint32_t seed = 1;
    bool trailer = false; // one zero word after the last shader record, as extraction leaves it
    // Each reflexive's third word, in the order they are written: this plus
    // the reflexive's index (0 for the header's markers), or 0 throughout.
    uint32_t reflexiveThird = 0;
};

// Offsets of the blocks, in the order they lie.
struct Mod2Layout {
    uint32_t markers = 0, instances = 0, nodes = 0, regions = 0, permutations = 0, geometries = 0, parts = 0,
             shaders = 0, end = 0;
};

struct BuiltMod2 {
    std::string bytes;
    Mod2Layout layout;
    uint32_t word(size_t at) const;
    void setWord(size_t at, uint32_t v);
};

BuiltMod2 buildMod2(const Mod2Spec& spec);

// One reflexive found by walking a meta's counts: where its pointer word
// lies, what it holds, and the offset of the block its records lie at.
struct Mod2Reflexive {
    std::string what; // "markers", "geometry 2 parts", ...
    uint32_t location = 0;
    int32_t count = 0;
    uint32_t pointer = 0;
    uint32_t target = 0;
};

struct ParsedMod2 {
    bool ok = false; // false when the counts run past the bytes
    Mod2Layout layout;
    std::vector<Mod2Reflexive> reflexives; // header, markers, regions, geometries (permutation markers left out)
};

ParsedMod2 parseMod2(const std::string& bytes);

} // namespace fixtures
