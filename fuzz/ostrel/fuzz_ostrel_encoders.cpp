// Pictures of fuzzed sizes and pixels written by the block encoders and the
// injectors into a small bitmaps.map, with fuzzed levels, offsets and sizes.
// Never a crash or a read outside a picture; nothing outside the bitmap's
// range [offset, offset + size) changes, a refusal changes nothing at all,
// and what is written is exactly the count the writer reports.
#include "FuzzScratch.h"
#include "ostrel/textures/Encoders.h"
#include "tests/support/SyntheticMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace ostrel;
using platform::ui::Picture;
namespace fs = std::filesystem;

namespace {

constexpr size_t kFile = 640;

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    int16_t word() { return int16_t(byte() | byte() << 8); }
};

// Pixels from the input's bytes (so whites, greys and equal colours are
// all reachable), or a gradient when they have run out.
Picture picture(Input& in, int w, int h, const uint8_t* px, size_t n) {
    Picture pic = Picture::make(w, h);
    const uint8_t seed = in.byte(), step = in.byte();
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) {
            const size_t i = size_t(y * w + x) * 3 + seed;
            if (n) {
                pic.setPixel(x, y, px[i % n], px[(i + 1) % n], px[(i + 2) % n]);
                continue;
            }
            const int v = seed + step * (x + 3 * y);
            pic.setPixel(x, y, v, v * 7 >> 2, (x * y) ^ seed);
        }
    return pic;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = [] {
        const fs::path r = scratchPath("encoders");
        fs::create_directories(r);
        fixtures::writeFile(r / "test.map", std::string(16, '\0'));
        return r;
    }();
    Input in{data, size};
    const int which = in.byte() % 6;
    const int w = in.byte() % 41, h = in.byte() % 41, mw = in.byte() % 41, mh = in.byte() % 41;
    const int32_t levels = int8_t(in.byte()) % 12;
    const int32_t offset = in.word() % 700, room = in.word() % 700;
    const bool eight = in.byte() & 1;
    const uint8_t* px = in.p + std::min<size_t>(in.n, 5);
    const size_t pxn = in.n > 5 ? in.n - 5 : 0;
    Picture pic = picture(in, w, h, px, pxn), mask = picture(in, mw, mh, px, pxn);
    if (in.byte() & 1)
        pic.mask().setPixel(0, 0, 200, 200, 200);

    std::string before(kFile, '\0');
    for (size_t i = 0; i < kFile; ++i)
        before[i] = char(i * 131 + 7);
    fixtures::writeFile(root / "bitmaps.map", before);
    const platform::FolderItem map(root / "test.map");

    bitmsecondstruct rec;
    rec.num_mipmaps = levels;
    rec.offset = offset;
    rec.size = room;
    PixelWrite result;
    switch (which) {
    case 0: result = BitmGlobals::rgbPicToDXT1Pic(pic, offset, levels, mask, &map, room); break;
    case 1: result = BitmGlobals::rgbPicToDXT23Pic(pic, offset, levels, mask, &map, room); break;
    case 2: result = BitmGlobals::rgbPicToDXT45Pic(pic, offset, levels, mask, eight, &map, room); break;
    case 3: result = BitmGlobals::injectX8R8G8B8(rec, pic, &map); break;
    case 4: result = BitmGlobals::injectA8R8G8B8(rec, pic, mask, &map); break;
    default: result = BitmGlobals::injectR5G6B5(rec, pic, &map); break;
    }

    const std::string after = fixtures::readFile(root / "bitmaps.map");
    if (after.size() != kFile)
        std::abort();
    if (!result.written) {
        if (after != before || result.message.empty())
            std::abort();
        return 0;
    }
    if (offset < 0 || room < 0 || size_t(offset) + size_t(room) > kFile || result.bytes > room)
        std::abort();
    if (after.substr(0, size_t(offset)) != before.substr(0, size_t(offset)) ||
        after.substr(size_t(offset + result.bytes)) != before.substr(size_t(offset + result.bytes)))
        std::abort();
    return 0;
}
