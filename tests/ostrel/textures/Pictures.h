// Pictures made in code for the encoder and injector tests, and a folder
// holding a map and a bitmaps.map of filler bytes beside it.
#pragma once

#include "platform/core/FolderItem.h"
#include "platform/ui/Picture.h"
#include "tests/support/SyntheticMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace texture_test {

using platform::ui::Picture;

struct RGB {
    int r, g, b;
};

inline Picture picture(int w, int h, const std::function<RGB(int x, int y)>& at) {
    Picture p = Picture::make(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGB c = at(x, y);
            p.setPixel(x, y, c.r, c.g, c.b);
        }
    return p;
}

inline Picture solid(int w, int h, RGB c) {
    return picture(w, h, [c](int, int) { return c; });
}

inline Picture greys(int w, int h, const std::function<int(int x, int y)>& at) {
    return picture(w, h, [&at](int x, int y) {
        const int g = at(x, y);
        return RGB{g, g, g};
    });
}

// Like a photograph: smooth shading in three channels, an edge, and a
// little grain, all from the seed.
inline Picture natural(int w, int h, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 12345u;
    auto grain = [&state] {
        state = state * 1664525u + 1013904223u;
        return int(state >> 28) - 8;
    };
    const double f = 0.7 + (seed % 5) * 0.15;
    return picture(w, h, [&](int x, int y) {
        const double u = double(x) / w, v = double(y) / h;
        auto ch = [&](double phase) {
            double s = 128 + 90 * std::sin(f * 6.0 * u + phase) * std::cos(f * 4.0 * v - phase);
            if (u + 0.3 * v > 0.6 + 0.05 * phase)
                s = s * 0.6 + 40; // an edge across the picture
            return std::clamp(int(s) + grain(), 0, 255);
        };
        return RGB{ch(0.0), ch(1.3), ch(2.9)};
    });
}

// test.map and a bitmaps.map of `bytes` filler bytes (0xEE) beside it.
struct BitmapsFolder {
    fixtures::TempDir dir{"ostrel-encoders"};
    std::filesystem::path map = dir / "test.map", bitmaps = dir / "bitmaps.map";
    explicit BitmapsFolder(size_t bytes = 4096) {
        fixtures::writeFile(map, std::string(64, '\0'));
        fixtures::writeFile(bitmaps, std::string(bytes, '\xEE'));
    }
    platform::FolderItem mapItem() const { return platform::FolderItem(map); }
    std::string contents() const { return fixtures::readFile(bitmaps); }
};

} // namespace texture_test
