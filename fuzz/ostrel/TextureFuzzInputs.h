// What the textures and encoders fuzzers start from, shared with the seed
// writer so that its inputs patch the very files the target builds.
#pragma once

#include "tests/support/BitmapFixtures.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_textures {

// A map with a scenario and one bitm tag of every previewed format (and a
// P8 one), its bitmaps.map and a DXT5 DDS file.
struct TextureFiles {
    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    std::string bitmaps;
    std::string dds;
};

inline const std::vector<int>& textureFormats() {
    static const std::vector<int> formats = {16, 14, 15, 11, 10, 9, 8, 6, 17};
    return formats;
}

inline TextureFiles textureFiles() {
    TextureFiles f;
    std::vector<fixtures::BitmapSpec> images;
    for (int format : textureFormats()) {
        fixtures::BitmapSpec b;
        b.format = int16_t(format);
        b.width = int16_t(format == 14 ? 6 : 8);
        b.height = int16_t(format == 15 ? 2 : 4);
        b.pixels = fixtures::gradientPixels(format, b.width, b.height);
        images.push_back(b);
    }
    f.bitmaps.assign(32, '\x01');
    fixtures::TagSpec scnr;
    scnr.cls = "scnr";
    scnr.name = "levels\\fuzz";
    scnr.meta.assign(64, 0);
    f.spec.tags = {scnr, fixtures::bitmapTag("ui\\fuzz", images, f.bitmaps)};
    f.bitmaps.append(32, '\x02');
    f.built = fixtures::build(f.spec);
    f.dds = fixtures::ddsFile("DXT5", 8, 4, fixtures::gradientPixels(16, 8, 4));
    return f;
}

// The textures fuzzer's input is a list of patches: [which, at (2 bytes),
// length, bytes...]; which 0-1 patch the bitm meta, 2 bitmaps.map, 3 the
// DDS file, and 4-6 cut that file (the map, bitmaps.map, the DDS file) to
// `at`. A patch carries at most 15 bytes.
enum Target : uint8_t { Meta = 0, Bitmaps = 2, Dds = 3, CutMap = 4, CutBitmaps = 5, CutDds = 6 };

inline void addPatch(std::string& in, Target which, size_t at, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size() || (bytes.empty() && done == 0);) {
        const size_t n = std::min<size_t>(15, bytes.size() - done);
        in += char(which);
        in += char((at + done) & 0xFF);
        in += char((at + done) >> 8 & 0xFF);
        in += char(n);
        in.append(bytes, done, n);
        done += n;
        if (n == 0)
            break;
    }
}

inline void addCut(std::string& in, Target which, size_t at) {
    in += char(which);
    in += char(at & 0xFF);
    in += char(at >> 8 & 0xFF);
    in += char(0);
}

// The encoders fuzzer's input: which writer (0 DXT1, 1 DXT2/3, 2 DXT4/5, 3
// X8R8G8B8, 4 A8R8G8B8, 5 R5G6B5), the picture's and the mask's sides,
// levels, offset and room in bitmaps.map, the eight-value flag, the
// pictures' seeds and steps, the picture-mask flag, then pixel bytes.
struct EncoderInput {
    uint8_t which = 0;
    uint8_t width = 8, height = 8, maskWidth = 8, maskHeight = 8;
    int8_t levels = 2;
    int16_t offset = 0, room = 600;
    bool eight = false;
    uint8_t picSeed = 0, picStep = 1, maskSeed = 0, maskStep = 1;
    bool pictureMask = false;
    std::string pixels; // RGB triples read in rows; empty: a gradient
    std::string bytes() const {
        std::string s;
        for (uint8_t b : {which, width, height, maskWidth, maskHeight, uint8_t(levels)})
            s += char(b);
        for (int16_t w : {offset, room})
            s += char(uint16_t(w) & 0xFF), s += char(uint16_t(w) >> 8);
        s += char(eight);
        for (uint8_t b : {picSeed, picStep, maskSeed, maskStep})
            s += char(b);
        s += char(pictureMask);
        return s + pixels;
    }
};

} // namespace fuzz_textures
