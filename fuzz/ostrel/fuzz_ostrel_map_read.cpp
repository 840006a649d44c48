// Any bytes as a map file: reading must never crash or read out of bounds.
#include "FuzzScratch.h"
#include "ostrel/mapfile/Map.h"
#include "tests/support/SyntheticMap.h"

#include <cstdint>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto path = scratchPath("read.map");
    fixtures::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    HexToDecimal::tagDict = std::make_shared<TagDict>();
    Map map;
    map.openFile(platform::FolderItem(path));
    map.readFile();
    size_t sum = 0;
    for (size_t i = 1; i < map.tags.size(); ++i)
        sum += map.tags[i]->fullclass().size() + map.tags[i]->name.size();
    if (sum == 1)
        return 1; // keep the loop from being optimised away
    return 0;
}
