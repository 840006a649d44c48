// A synthetic map with fuzzed words written over its metas, then one tag
// extracted with its dependencies: never a crash, a read out of bounds, or a
// file outside the chosen folder.
#include "FuzzScratch.h"
#include "ostrel/browser/MetaExtraction.h"
#include "platform/core/Runtime.h"
#include "tests/support/SyntheticMap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    fixtures::MapSpec spec = fixtures::sampleMap(24, 128, 8);
    fixtures::BuiltMap built = fixtures::build(spec);
    fs::path root = scratchPath("extract");
    fs::path map = root / "map.map";
    fs::path out = root / "out";
    Fixture() {
        platform::setMessageBoxHook([](const std::string&) {});
        platform::setBeepHook([] {});
        fs::create_directories(out);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    if (size < 2)
        return 0;
    // Byte 0 picks the tag, byte 1 the recursion; then (word index, value) pairs
    // are written over the metas region.
    auto bytes = f.built.bytes;
    const size_t metas = f.built.metasOffset, words = (bytes.size() - metas) / 4;
    for (size_t at = 2; at + 8 <= size; at += 8) {
        uint32_t index, value;
        std::memcpy(&index, data + at, 4);
        std::memcpy(&value, data + at + 4, 4);
        std::memcpy(&bytes[metas + 4 * (index % words)], &value, 4);
    }
    fixtures::writeFile(f.map, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    HexToDecimal::tagDict = std::make_shared<TagDict>();
    auto map = std::make_shared<Map>();
    map->openFile(platform::FolderItem(f.map));
    map->readFile();
    if (map->tags.size() < 2)
        return 0;
    auto tag = map->tags[1 + data[0] % (map->tags.size() - 1)];
    ExtractionSource src{platform::FolderItem(f.map), map, "Map: Blood Gulch", nullptr};
    MetaExtraction(src).saveMeta(tag, data[1] & 1, f.out.string() + "/", 0, 0);
    // Nothing lands beside the chosen folder.
    for (const auto& e : fs::directory_iterator(f.root))
        if (e.path() != f.map && e.path() != f.out)
            std::abort();
    fs::remove_all(f.out);
    fs::create_directories(f.out);
    return 0;
}
