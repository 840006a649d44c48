// Any bytes as a structure file beside a real meta: injection must never
// write outside the copied meta, crash, or read out of bounds.
#include "FuzzScratch.h"
#include "ostrel/mapfile/Map.h"
#include "platform/core/Runtime.h"
#include "tests/support/SyntheticMap.h"

#include <cstdint>
#include <cstdlib>

using namespace ostrel;

namespace {

struct Fixture {
    fixtures::MapSpec spec = fixtures::sampleMap(12, 256, 5);
    fixtures::BuiltMap built = fixtures::build(spec);
    std::filesystem::path map = scratchPath("inject.map");
    std::filesystem::path meta = scratchPath("inject.meta");
    std::filesystem::path xml = scratchPath("inject.xml");
    Map m;
    Fixture() {
        platform::setMessageBoxHook([](const std::string&) {});
        platform::setBeepHook([] {});
        built.writeTo(map);
        HexToDecimal::tagDict = std::make_shared<TagDict>();
        m.openFile(platform::FolderItem(map));
        m.readFile();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    if (size < 1)
        return 0;
    // The first byte picks the tag whose meta is injected, back at its own place.
    size_t pick = 1 + data[0] % (f.m.tags.size() - 1);
    const auto& tag = f.m.tags[pick];
    std::string meta = tag->classA == "sbsp" ? std::string(4, '\0') : fixtures::metaFile(f.built, pick - 1);
    fixtures::writeFile(f.meta, meta);
    fixtures::writeFile(f.xml, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    const int64_t lengthBefore = static_cast<int64_t>(f.built.bytes.size());
    auto r = f.m.injectMeta(platform::FolderItem(f.meta), tag, 0);
    // Whatever the structure file says, the map keeps its length: nothing lands outside the meta.
    if (platform::FolderItem(f.map).length() != lengthBefore)
        std::abort();
    (void)r;
    return 0;
}
