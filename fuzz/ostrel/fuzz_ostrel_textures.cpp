// A synthetic map with a bitmap tag of every previewed format, its
// bitmaps.map and a DDS file, patched and cut by the fuzzer; then the tag is
// read, every image decoded for the preview and the DDS file imported into
// it. Never a crash or a read out of bounds; a refused import changes
// neither file, an accepted one writes only the record and the image's range.
#include "FuzzScratch.h"
#include "TextureFuzzInputs.h"
#include "ostrel/textures/TexturePage.h"
#include "platform/core/Runtime.h"
#include "tests/support/BitmapFixtures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

struct Fixture : fuzz_textures::TextureFiles {
    fs::path root = scratchPath("textures");
    Fixture() : TextureFiles(fuzz_textures::textureFiles()) {
        platform::setMessageBoxHook([](const std::string&) {});
        platform::setBeepHook([] {});
        fs::create_directories(root);
    }
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

// Patches as TextureFuzzInputs.h lays them out.
void patch(Fixture& f, const uint8_t* data, size_t size, std::string& map, std::string& bitmaps, std::string& dds) {
    const size_t meta = f.built.tags[1].metaOffset;
    size_t i = 0;
    while (i + 4 <= size) {
        const uint8_t which = data[i] % 7;
        const size_t at = data[i + 1] | size_t(data[i + 2]) << 8;
        const size_t n = std::min<size_t>(data[i + 3] % 16, size - i - 4);
        const uint8_t* bytes = data + i + 4;
        i += 4 + n;
        std::string* target = which <= 1 ? &map : which == 2 || which == 5 ? &bitmaps : which == 3 || which == 6 ? &dds : &map;
        if (which >= 4) {
            target->resize(std::min(target->size(), at));
            continue;
        }
        const size_t base = which <= 1 ? meta : 0;
        for (size_t k = 0; k < n; ++k)
            if (base + at + k < target->size())
                (*target)[base + at + k] = char(bytes[k]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    std::string map = f.built.string(), bitmaps = f.bitmaps, dds = f.dds;
    patch(f, data, size, map, bitmaps, dds);
    const fs::path mapPath = f.root / "fuzz.map", bitmapsPath = f.root / "bitmaps.map", ddsPath = f.root / "in.dds";
    fixtures::writeFile(mapPath, map);
    fixtures::writeFile(bitmapsPath, bitmaps);
    fixtures::writeFile(ddsPath, dds);

    Tag t;
    t.classA = "bitm";
    t.name = f.spec.tags[1].name;
    t.offset = f.built.tags[1].metaOffset;
    BitmGlobals::createArrays();
    const auto read = TexturePage::readBitmapTag(platform::FolderItem(mapPath), t, f.built.magic);
    check(read.replaced);
    check(read.rows.size() + 1 == BitmGlobals::second.size() || read.rows.empty());
    for (size_t k = 1; k < BitmGlobals::second.size() && !read.rows.empty(); ++k) {
        const auto rec = BitmGlobals::second[k];
        const auto buf = BitmGlobals::binBuffer[k];
        check(rec && buf && int64_t(buf->bin.size()) == rec->size);
        // Small enough to decode many per second; the limit itself is tested.
        if (int64_t(std::max(rec->width, 0)) * std::max(rec->height, 0) <= 512 * 512) {
            const auto p = TexturePage::decodeForPreview(*rec, buf->bin);
            if (p)
                check(p->pixels.size() == size_t(std::max(rec->width, 0)) * size_t(std::max(rec->height, 0)) * 4);
        }
        const bitmsecondstruct before = *rec;
        const auto imported = TexturePage::injectTexture(platform::FolderItem(mapPath), *rec, platform::FolderItem(ddsPath));
        const std::string mapAfter = fixtures::readFile(mapPath), bitmapsAfter = fixtures::readFile(bitmapsPath);
        check(bitmapsAfter.size() == bitmaps.size() && mapAfter.size() == map.size());
        if (!imported.written) {
            check(mapAfter == map && bitmapsAfter == bitmaps);
            check(rec->width == before.width && rec->height == before.height);
            continue;
        }
        const size_t r = size_t(rec->myOffset), o = size_t(rec->offset), n = size_t(rec->size);
        check(mapAfter.compare(0, r, map, 0, r) == 0 && mapAfter.compare(r + 48, std::string::npos, map, r + 48) == 0);
        check(bitmapsAfter.compare(0, o, bitmaps, 0, o) == 0);
        check(bitmapsAfter.compare(o + n, std::string::npos, bitmaps, o + n) == 0);
        check(bitmapsAfter.compare(o, n, dds, 128, n) == 0);
        map = mapAfter;
        bitmaps = bitmapsAfter;
    }
    return 0;
}
