// Writes starting inputs for the map-reading, structure-file, meta-saving,
// textures and encoders fuzzers.
#include "TextureFuzzInputs.h"
#include "tests/support/BitmapFixtures.h"
#include "tests/support/SyntheticMap.h"

#include <filesystem>
#include <iostream>

namespace {

using namespace fuzz_textures;

std::string le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Patches of the textures fuzzer's files: the records' fields, the header's
// count and pointer, other DDS files in place of its own, and cuts.
void textureSeeds(const std::filesystem::path& out) {
    const TextureFiles f = textureFiles();
    const size_t meta = f.built.tags[1].metaOffset, records = textureFormats().size();
    const auto record = [&](size_t k) { return fixtures::recordOffset(f.built, 1, k) - meta; };
    const auto write = [&](const std::string& name, const std::string& in) { fixtures::writeFile(out / name, in); };

    std::string none;
    addPatch(none, Meta, 0, "");
    write("unchanged", none);
    // Each record takes the next one's format, so every decoder meets another's data.
    for (size_t k = 0; k < records; ++k) {
        std::string in;
        addPatch(in, Meta, record(k) + 12, le16(uint32_t(textureFormats()[(k + 1) % records])));
        write("format" + std::to_string(k), in);
    }
    // Sides of every record: none, too large, negative, odd.
    for (auto [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {4096, 4096}, {0xFFFC, 4}, {5, 3}, {1, 1}}) {
        std::string in;
        for (size_t k = 0; k < records; ++k)
            addPatch(in, Meta, record(k) + 4, le16(w) + le16(h));
        write("sides" + std::to_string(w) + "x" + std::to_string(h), in);
    }
    // Offsets and sizes that leave bitmaps.map, and mipmap counts.
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = {
        {0xFFFFFFF0u, 16}, {uint32_t(f.bitmaps.size()) - 8, 64}, {0, 0x7FFFFFFFu}, {0, 0}};
    for (size_t r = 0; r < ranges.size(); ++r) {
        std::string in;
        addPatch(in, Meta, record(r % records) + 28, le32(ranges[r].first) + le32(ranges[r].second));
        addPatch(in, Meta, record((r + 1) % records) + 20, le16(uint32_t(r * 5)));
        write("range" + std::to_string(r), in);
    }
    // The header's image count and the pointer to the records.
    for (uint32_t count : {0u, 1u, 100u, 0xFFFFFFFFu}) {
        std::string in;
        addPatch(in, Meta, 96, le32(count));
        write("count" + std::to_string(count), in);
    }
    for (uint32_t pointer : {0u, 0xFFFFFFFFu, f.built.magic}) {
        std::string in;
        addPatch(in, Meta, 100, le32(pointer));
        write("pointer" + std::to_string(pointer), in);
    }
    // Other DDS files over the fuzzer's own (which is as long as the longest here may be).
    struct DdsCase {
        std::string fourcc;
        int format, w, h;
        uint32_t mipmaps;
    };
    for (const DdsCase& d : {DdsCase{"DXT1", 14, 6, 4, 0}, DdsCase{"DXT3", 15, 8, 2, 0}, DdsCase{"DXT2", 15, 8, 2, 0},
                         DdsCase{"DXT4", 16, 8, 4, 1}, DdsCase{"", 6, 4, 4, 0}, DdsCase{std::string(4, '\0'), 8, 2, 2, 0}}) {
        const std::string file = fixtures::ddsFile(d.fourcc, uint32_t(d.w), uint32_t(d.h),
                                                   fixtures::gradientPixels(d.format, d.w, d.h), d.mipmaps);
        std::string in;
        addPatch(in, Dds, 0, file.substr(0, std::min(file.size(), f.dds.size())));
        if (file.size() < f.dds.size())
            addCut(in, CutDds, file.size());
        const std::string code = d.fourcc.empty() ? "masks" : d.fourcc[0] ? d.fourcc : "zero";
        write("dds-" + code + "-" + std::to_string(d.w) + "x" + std::to_string(d.h), in);
    }
    // Cuts: the map inside the records, bitmaps.map inside the images, the DDS header.
    for (auto [which, at] : std::vector<std::pair<Target, size_t>>{{CutMap, meta + record(3) + 10},
                                                                    {CutMap, meta + 100},
                                                                    {CutBitmaps, f.bitmaps.size() / 2},
                                                                    {CutDds, 127},
                                                                    {CutDds, 4}}) {
        std::string in;
        addCut(in, which, at);
        write("cut" + std::to_string(int(which)) + "-" + std::to_string(at), in);
    }
}

// Encoder inputs: every writer on gradient and photograph-like pixels, the
// near-white and white-masked DXT1 blocks, odd and tiny sides, and refusals.
void encoderSeeds(const std::filesystem::path& out) {
    const auto write = [&](const std::string& name, const EncoderInput& in) {
        fixtures::writeFile(out / name, in.bytes());
    };
    for (uint8_t which = 0; which < 6; ++which) {
        const std::string w = std::to_string(which);
        EncoderInput g;
        g.which = which;
        g.levels = 3;
        g.offset = 64;
        g.room = 400;
        g.pixels = fixtures::gradientPixels(11, 8, 8);
        write("gradient" + w, g);
        g.eight = true;
        g.pictureMask = true;
        write("gradient-eight" + w, g);

        EncoderInput odd;
        odd.which = which;
        odd.width = 30, odd.height = 18, odd.maskWidth = 7, odd.maskHeight = 5;
        odd.levels = 4;
        odd.room = 600;
        odd.picSeed = 5, odd.maskSeed = 11;
        odd.pixels = fixtures::randomBytes(30 * 18 * 3, which + 1u);
        write("odd" + w, odd);

        EncoderInput tiny;
        tiny.which = which;
        tiny.width = 1, tiny.height = 1, tiny.maskWidth = 0, tiny.maskHeight = 3;
        tiny.levels = 5;
        write("tiny" + w, tiny);

        EncoderInput refused = g;
        refused.offset = 600;
        refused.room = 100;
        write("refused" + w, refused);
        refused = g;
        refused.levels = 0;
        write("nolevels" + w, refused);
    }
    // Near white: 253 to 255 all give one RGB565 value.
    EncoderInput white;
    white.width = white.height = white.maskWidth = white.maskHeight = 16;
    white.levels = 3;
    for (char c : fixtures::randomBytes(16 * 16 * 3, 9))
        white.pixels += char(253 + uint8_t(c) % 3);
    write("nearwhite", white);
    // Pure white triples among greys: the mask reads them as transparent.
    EncoderInput masked;
    masked.width = masked.height = masked.maskWidth = masked.maskHeight = 8;
    masked.levels = 2;
    const std::string noise = fixtures::randomBytes(8 * 8, 3);
    for (size_t p = 0; p < 8 * 8; ++p)
        masked.pixels += p % 3 == 0 ? std::string(3, '\xFF') : std::string(3, noise[p]);
    write("whitemask", masked);
    masked.which = 2;
    masked.eight = true;
    write("greymask", masked);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: seed_ostrel <fuzz target> <folder>\n";
        return 2;
    }
    std::string target = argv[1];
    std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    if (target == "fuzz_ostrel_map_read") {
        auto small = fixtures::sampleMap(6, 64, 1);
        fixtures::build(small).writeTo(out / "small.map");
        auto more = fixtures::sampleMap(40, 32, 2);
        fixtures::build(more).writeTo(out / "more.map");
    } else if (target == "fuzz_ostrel_structure_file") {
        auto spec = fixtures::sampleMap(12, 256, 5);
        auto built = fixtures::build(spec);
        for (size_t i = 2; i < spec.tags.size(); i += 3) {
            std::string xml = fixtures::structureFile(spec, built, i, "Blood Gulch");
            fixtures::writeFile(out / ("tag" + std::to_string(i)), std::string(1, char(i)) + xml);
        }
    } else if (target == "fuzz_ostrel_save_meta") {
        // Tag picks and a few word changes; the map itself is built by the target.
        for (int i = 0; i < 8; ++i) {
            std::string in{char(i * 3), char(i & 1)};
            for (int k = 0; k < i; ++k) {
                uint32_t index = uint32_t(k * 37 + i), value = k % 2 ? 0xE1750000u + uint32_t(k) : 0x40440000u;
                in.append(reinterpret_cast<const char*>(&index), 4).append(reinterpret_cast<const char*>(&value), 4);
            }
            fixtures::writeFile(out / ("pick" + std::to_string(i)), in);
        }
    } else if (target == "fuzz_ostrel_textures") {
        textureSeeds(out);
    } else if (target == "fuzz_ostrel_encoders") {
        encoderSeeds(out);
    }
    return 0;
}
