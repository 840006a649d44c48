// Any bytes as a map: reading its index never crashes, never reads past the
// file, and makes no more entries than the file can hold.
#include "Scratch.h"
#include "brenvo/model/Globals.h"
#include "tests/support/SyntheticMap.h"

#include <cstdint>
#include <cstdlib>

using namespace brenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzzFolder() / "read.map";
    fixtures::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    Globals::readInMap(platform::FolderItem(path));
    const size_t most = size / 32;
    if (Globals::realIdentDict.size() > most || Globals::identDict.size() > most)
        std::abort();
    for (const auto& [name, tag] : Globals::identDict)
        if (!tag || tag->filename != name || name.size() > 512 || tag->myclass.size() != 12)
            std::abort();
    for (const auto& [name, tag] : Globals::modelDict)
        if (tag->myclass.compare(0, 4, "2dom") != 0)
            std::abort();
    return 0;
}
