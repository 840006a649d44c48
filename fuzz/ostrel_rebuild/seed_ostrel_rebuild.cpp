// Writes starting inputs for the rebuild's structure-file fuzzer:
// seed_ostrel_rebuild <fuzz target> <folder>. Each input is three .meta
// lengths, a mode byte and either element bytes (five per element: kind,
// location / 4, translation / 4, class pick, name pick) or whole structure
// files as extraction writes them.
#include "tests/support/SyntheticMap.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct El {
    uint8_t kind; // 0 reflexive, 1 dependency, 2 lone identifier, 3 a dependency without its class and name
    uint8_t location, translation, cls, name;
};
// The target's picks: classes bitm, sbsp, mod2, short, empty; names a, b,
// c, sub\d, gone (not in the tree), a.x.
enum : uint8_t { Bitm = 0, Sbsp = 1, Mod2 = 2, Short = 3, None = 4 };
enum : uint8_t { A = 0, B = 1, C = 2, D = 3, Gone = 4, Dotted = 5 };

std::string header(uint16_t a, uint16_t b, uint16_t c, uint8_t mode) {
    return {char(a & 0xFF), char(a >> 8), char(b & 0xFF), char(b >> 8), char(c & 0xFF), char(c >> 8), char(mode)};
}

std::string elements(const std::vector<El>& els) {
    std::string s;
    for (const auto& e : els)
        s += {char(e.kind), char(e.location), char(e.translation), char(e.cls), char(e.name)};
    return s;
}

// A structure file laid out as extraction writes it, naming the tree's tags.
std::string structureFile(const std::string& tag12, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- Metadata Structure File -->\r<Results>\r"
           "\t<Map>Blood Gulch</Map>\r\t<Tag>" +
           tag12 + "</Tag>\r\t<Filename>a</Filename>\r" + body + "</Results>\r";
}
std::string reflexive(uint32_t at, uint32_t to, int count) {
    char b[160];
    std::snprintf(b, sizeof b,
                  "\t<Reflexive>\r\t\t<Location>0x%X</Location>\r\t\t<Translation>0x%X</Translation>\r"
                  "\t\t<ChunkCount>%d</ChunkCount>\r\t</Reflexive>\r",
                  at, to, count);
    return b;
}
std::string ident(const char* kind, uint32_t at, const std::string& cls12, const std::string& name) {
    char b[64];
    std::snprintf(b, sizeof b, "0x%X", at);
    return std::string("\t<") + kind + ">\r\t\t<Location>" + b + "</Location>\r\t\t<Tagclass>" + cls12 +
           "</Tagclass>\r\t\t<Filename>" + name + "</Filename>\r\t</" + kind + ">\r";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: seed_ostrel_rebuild <fuzz target> <folder>\n";
        return 2;
    }
    if (std::string(argv[1]) != "fuzz_ostrel_rebuild_structure")
        return 0;
    const fs::path out = argv[2];
    fs::create_directories(out);

    // Element lists: a's file is the first half, b's (and sub\d's) the second.
    const struct {
        const char* name;
        uint16_t a, b, c;
        uint8_t mode; // bit 0 clear: elements; mode & 3 == 2: b is a structure BSP
        std::vector<El> first, second;
    } lists[] = {
        {"chain", 0x104, 0x84, 0x44, 0,
         {{0, 1, 8, 0, 0}, {1, 4, 0, Bitm, B}, {1, 10, 0, Bitm, C}, {2, 12, 0, Bitm, A}},
         {{1, 2, 0, Bitm, D}, {0, 6, 16, 0, 0}, {1, 20, 0, Bitm, C}, {2, 24, 0, Mod2, Gone}}},
        {"nested reflexives", 0x204, 0x104, 0x24, 0,
         {{0, 1, 16, 3, 0}, {0, 17, 32, 2, 0}, {1, 20, 0, Bitm, B}, {1, 34, 0, Bitm, D}, {0, 40, 48, 1, 0}},
         {{0, 1, 4, 1, 0}, {1, 5, 0, Bitm, A}, {1, 8, 0, Bitm, C}}},
        {"missing and structure BSP", 0x84, 0x44, 0x24, 0,
         {{1, 4, 0, Bitm, Gone}, {1, 8, 0, Bitm, Gone}, {1, 12, 0, Sbsp, B}, {3, 16, 0, 0, 0}},
         {{1, 2, 0, Bitm, C}}},
        {"the BSP's identifiers", 0x104, 0x404, 0x44, 2,
         {{1, 4, 0, Bitm, C}, {1, 8, 0, Sbsp, B}},
         {{0, 1, 64, 4, 0}, {1, 4, 0, Bitm, A}, {1, 30, 0, Bitm, C}, {2, 50, 0, Bitm, Gone}, {2, 60, 0, Bitm, D}}},
        {"a BSP larger than its room", 0x44, 0x1100, 0x24, 2, {{1, 4, 0, Bitm, C}}, {{1, 4, 0, Bitm, A}}},
        {"words past the meta", 0x24, 0x24, 0x24, 0,
         {{0, 200, 4, 0, 0}, {1, 9, 0, Bitm, B}}, {{2, 250, 0, Bitm, A}, {0, 1, 255, 0, 0}}},
        {"short classes and dotted names", 0x64, 0x64, 0x64, 0,
         {{1, 4, 0, Short, B}, {1, 8, 0, None, C}, {1, 12, 0, Bitm, Dotted}}, {{1, 4, 0, Bitm, A}}},
    };
    for (const auto& l : lists) {
        // The target halves the element bytes between the two files; both halves are whole elements.
        std::vector<El> first = l.first, second = l.second;
        while (first.size() < second.size())
            first.push_back({2, uint8_t(first.size()), 0, Bitm, A});
        while (second.size() < first.size())
            second.push_back({2, uint8_t(second.size() + 1), 0, Bitm, C});
        fixtures::writeFile(out / (std::string("elements, ") + l.name),
                            header(l.a, l.b, l.c, l.mode) + elements(first) + elements(second));
    }

    // Whole structure files: one for both a and b, so that they name each other.
    const std::string texts[] = {
        structureFile("mtibFFFFFFFF", reflexive(4, 0x20, 2) + ident("Dependency", 0x10, "mtibFFFFFFFF", "b") +
                                          ident("Dependency", 0x28, "mtibFFFFFFFF", "sub\\d") +
                                          ident("LoneID", 0x30, "mtibFFFFFFFF", "c")),
        structureFile("mtibFFFFFFFF", ident("Dependency", 0x10, "mtibFFFFFFFF", "a") +
                                          ident("Dependency", 0x14, "psbsFFFFFFFF", "b")),
        structureFile("mtibFFFFFFFF", reflexive(4, 0x40, 1) + reflexive(0x44, 0x80, 3) +
                                          ident("Dependency", 0x48, "mtibFFFFFFFF", "gone")),
    };
    for (size_t k = 0; k < std::size(texts); ++k)
        fixtures::writeFile(out / ("text " + std::to_string(k)), header(0x104, 0xC4, 0x44, 1) + texts[k]);
    // A structure file of a real-looking meta, dense in both kinds of word.
    const auto spec = fixtures::sampleMap(12, 256, 5);
    const auto built = fixtures::build(spec);
    fixtures::writeFile(out / "extracted", header(0x104, 0x104, 0x44, 1) +
                                               fixtures::structureFile(spec, built, 5, "Blood Gulch"));
    return 0;
}
