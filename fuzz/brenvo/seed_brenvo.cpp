// Writes starting inputs for the model meta and map index fuzzers.
#include "tests/support/Mod2Meta.h"
#include "tests/support/SyntheticMap.h"

#include <filesystem>
#include <iostream>

// Exit status 2 marks a wrong argument count; an unknown target still returns 0 and writes
// nothing.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: seed_brenvo <fuzz target> <folder>\n";
        return 2;
    }
    const std::string target = argv[1];
    const std::filesystem::path out = argv[2];
    if (target == "fuzz_brenvo_meta") {
        std::filesystem::create_directories(out);
        // An empty spec gives a meta with no records, the smallest input the meta fuzzer should
        // accept.
        fixtures::writeFile(out / "empty", fixtures::buildMod2({}).bytes);
        fixtures::Mod2Spec full;
        full.markers = {{"muzzle", 1.5f, 2}, {"scope", 0, 0}};
        full.nodes = {"frame", "barrel"};
        full.regions = {{"base", {{"default", 1, 0x40440100u}, {"damaged"}}}};
        full.geometries = {{{{30, 0, 0, 12, 0}, {60, 60, 60, 20, 816}}}, {{{9, 0, 0, 3, 0}}}};
        full.shaders = {{"vnes", 0xE1750000u}, {"osos", 0xE1760001u}};
        fixtures::writeFile(out / "full", fixtures::buildMod2(full).bytes);
        // The third seed keeps every record of the full one and changes only its trailer and
        // zeroFill settings.
        full.trailer = true;
        full.zeroFill = true;
        fixtures::writeFile(out / "trailer", fixtures::buildMod2(full).bytes);
    } else if (target == "fuzz_brenvo_map") {
        std::filesystem::create_directories(out);
        // The two maps are built with different sampleMap arguments, so the index fuzzer starts
        // from more than one shape.
        fixtures::build(fixtures::sampleMap(6, 64, 1)).writeTo(out / "small.map");
        fixtures::build(fixtures::sampleMap(30, 32, 2)).writeTo(out / "more.map");
    }
    return 0;
}
