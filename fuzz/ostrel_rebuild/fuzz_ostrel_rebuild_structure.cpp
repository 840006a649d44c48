// A structure file of any bytes beside a chosen .meta: the XML reader, the
// scan and the dependency closure must neither crash nor loop.
#include "ostrel/mapfile/Map.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "platform/xml/XmlDocument.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = [] {
        platform::setMessageBoxHook([](const std::string&) {});
        platform::setBeepHook([] {});
        fs::path d = fs::temp_directory_path() / ("fuzz-rebuild-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::ofstream(d / "a.bitm.meta", std::ios::binary) << std::string(0x400, '\0');
        std::ofstream(d / "b.bitm.meta", std::ios::binary) << std::string(0x40, '\0');
        return d;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);

    platform::XmlDocument doc;
    if (doc.LoadXmlText(text)) {
        auto all = doc.Xql("Results/*");
        for (int32_t k = 0; k < all.Length(); ++k)
            for (int32_t c = 0; c < all.Item(k).ChildCount() && c < 8; ++c)
                (void)all.Item(k).Child(c).Child(0).Value();
    }
    // The same text as both structure files, so dependencies can loop between them.
    std::ofstream(dir / "a.bitm.xml", std::ios::binary | std::ios::trunc) << text;
    std::ofstream(dir / "b.bitm.xml", std::ios::binary | std::ios::trunc) << text;
    ostrel::Map map;
    map.indexHeader = std::make_shared<ostrel::index_header_struct>();
    ostrel::MapBuilder b;
    b.strSource = dir.string() + "/";
    b.scanTree();
    b.Index = std::make_shared<ostrel::MapIndex>(map, b.strSource);
    b.select({b.strSource + "a.bitm.meta", b.strSource + "b.bitm.meta"});
    return 0;
}
