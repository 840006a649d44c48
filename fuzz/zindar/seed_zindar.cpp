// Writes starting inputs for the Zindar fuzzers: seed_zindar <fuzz target> <folder>.
// Maps come from the fixture builders; scan inputs are blocks laid out as a
// scan finds them, followed by the parameters the target reads from the end.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fixtures::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A map as it stands: the target takes an input whose first byte is even so.
void mapSeed(const fs::path& out, const std::string& name, const fixtures::MapSpec& spec) {
    std::vector<uint8_t> bytes{0};
    auto built = fixtures::build(spec);
    bytes.insert(bytes.end(), built.bytes.begin(), built.bytes.end());
    write(out / name, bytes);
}

void put(std::vector<uint8_t>& b, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(w >> (8 * i)));
}

// The scan target reads its parameters from the end of the input, the last
// byte first and each integer's most significant byte first.
struct Tail {
    std::vector<uint8_t> consumed;
    Tail& word(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            consumed.push_back(uint8_t(v >> s));
        return *this;
    }
    Tail& flag(bool b) {
        consumed.push_back(b ? 1 : 0);
        return *this;
    }
    std::vector<uint8_t> after(std::vector<uint8_t> block) const {
        block.insert(block.end(), consumed.rbegin(), consumed.rend());
        return block;
    }
};

void scanSeeds(const fs::path& out) {
    const uint32_t magic = 0x40000000, offset = 0x1000, a = magic + offset;
    const uint32_t bitm = fixtures::classWord("bitm"), mod2 = fixtures::classWord("mod2");
    // Every kind of marker, in the main pass and in the tail, among fill words.
    std::vector<uint8_t> block;
    put(block, 2);
    put(block, a + 0x40); // a chunky reflexive
    put(block, bitm);
    put(block, 0x40440000);
    put(block, 0);
    put(block, 0xE1740000); // a reference to bitm "a"
    put(block, 0xE1770003); // a lone identifier, mod2 "c"
    put(block, 0xCACACACA);
    put(block, a + 0x20);
    put(block, a + 0x30); // a non-chunky reflexive: both words point into the block
    put(block, mod2);
    put(block, 0);
    put(block, 0);
    put(block, 0xE1760002); // mod2 "a"
    put(block, 0xFFFFFFFF);
    put(block, 0x10); // below the tag base
    put(block, 0);
    put(block, a + 4); // a reflexive of count 0, found only in the tail
    put(block, 0xE1780004);
    struct Params {
        const char* name;
        bool noloneids;
        bool panel;
        uint32_t moved;
    };
    const Params params[] = {{"scan-all", false, false, 0x50000000},
                             {"scan-bsp", true, true, magic + 0x800},
                             {"scan-moved-down", false, true, 0x1000}};
    for (const auto& p : params) {
        Tail t;
        t.word(magic).word(offset).flag(true).flag(true).flag(p.noloneids).flag(p.panel).word(p.moved);
        write(out / p.name, t.after(block));
    }
    // A scan over part of the block only.
    Tail part;
    part.word(magic).word(offset).flag(true).flag(false).word(0x80000000u + 40).flag(false).flag(false).word(0x50000000);
    write(out / "scan-part", part.after(block));
    // A window that would reach past 2^32.
    Tail high;
    high.word(0xFFFFFFF0u - offset).word(offset).flag(true).flag(true).flag(false).flag(false).word(0x20);
    write(out / "scan-wrap", high.after(block));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: seed_zindar <fuzz target> <folder>\n";
        return 2;
    }
    const std::string target = argv[1];
    const fs::path out = argv[2];
    fs::create_directories(out);
    if (target == "fuzz_zindar_load") {
        mapSeed(out, "sample-small", fixtures::sampleMap(6, 64, 1));
        mapSeed(out, "sample-more", fixtures::sampleMap(30, 128, 2));
        mapSeed(out, "dense", fixtures::denseMap(8, 256, 512, 4));
        auto wrongLength = fixtures::sampleMap(5, 96, 3);
        wrongLength.declaredLength = 100;
        mapSeed(out, "wrong-length", wrongLength);
        // The target builds a map from the rest of an input whose first byte is odd.
        for (int i = 0; i < 4; ++i) {
            std::vector<uint8_t> in{uint8_t(1 + 2 * i)};
            for (int k = 0; k < 96 * (i + 1); ++k)
                in.push_back(uint8_t(k * 37 + i * 11));
            write(out / ("built" + std::to_string(i)), in);
        }
    } else if (target == "fuzz_zindar_scan") {
        scanSeeds(out);
    }
    return 0;
}
