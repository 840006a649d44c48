// Writes starting inputs for the map-reading and structure-file fuzzers.
#include "tests/support/SyntheticMap.h"

#include <filesystem>
#include <iostream>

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
    }
    return 0;
}
