// DXT1, DXT2/3 and DXT4/5 blocks into a pixel array. Endpoints are widened
// with rounding, in-between colours truncate (DXT1's half colour too), and
// DXT3's 4-bit alpha is multiplied by 16: these are the editor's own
// arithmetic, which its previews and exports have always shown.
#include "ostrel/textures/BitmGlobals.h"

#include "platform/core/Runtime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace ostrel::BitmGlobals {

namespace {

using Entry = std::array<uint8_t, 4>; // blue, green, red, alpha

struct Expansion {
    uint8_t five[32];
    uint8_t six[64];
    Expansion() {
        for (int v = 0; v < 32; ++v)
            five[v] = static_cast<uint8_t>(std::lround(v * 255.0 / 31.0));
        for (int v = 0; v < 64; ++v)
            six[v] = static_cast<uint8_t>(std::lround(v * 255.0 / 63.0));
    }
};
const Expansion kExpand;

Entry endpoint(uint32_t v) { return {kExpand.five[v & 31], kExpand.six[(v >> 5) & 63], kExpand.five[(v >> 11) & 31], 255}; }

// The four colours of a colour block; the three-colour mode only when asked.
void colourTable(const uint8_t* b, bool allowThreeColour, Entry (&t)[4]) {
    const uint32_t c0 = b[0] | uint32_t(b[1]) << 8, c1 = b[2] | uint32_t(b[3]) << 8;
    t[0] = endpoint(c0);
    t[1] = endpoint(c1);
    if (!allowThreeColour || c0 > c1) {
        for (int i = 0; i < 3; ++i) {
            t[2][i] = static_cast<uint8_t>((2 * t[0][i] + t[1][i]) / 3);
            t[3][i] = static_cast<uint8_t>((2 * t[1][i] + t[0][i]) / 3);
        }
        t[2][3] = t[3][3] = 255;
    } else {
        for (int i = 0; i < 3; ++i)
            t[2][i] = static_cast<uint8_t>((t[0][i] + t[1][i]) >> 1);
        t[2][3] = 255;
        t[3] = {0, 0, 0, 0};
    }
}

// Runs `pixel(slot, out)` for each pixel of each block in stored order,
// after `block(bytes)` has prepared the block; bytes past the data read 0.
// Control goes to the event loop after every block: sixteen pixels take a
// few tens of nanoseconds, and the yield itself only looks at a clock.
template <size_t BlockBytes, class Block, class Pixel>
PixelArray decodeBlocks(int32_t height, int32_t width, std::string_view data, Block block, Pixel pixel) {
    const int64_t w = std::max<int32_t>(width, 0), h = std::max<int32_t>(height, 0);
    PixelArray out(static_cast<size_t>(w * h * 4));
    if (w == 0 || h == 0)
        return out;
    const int64_t across = (w + 3) / 4, down = (h + 3) / 4;
    uint8_t* const base = out.data();
    uint64_t at = 0;
    for (int64_t by = 0; by < down; ++by) {
        const int64_t y0 = by * 4;
        const int rows = static_cast<int>(std::min<int64_t>(4, h - y0));
        for (int64_t bx = 0; bx < across; ++bx, at += BlockBytes) {
            uint8_t padded[BlockBytes] = {};
            const uint8_t* bytes = padded;
            if (at + BlockBytes <= data.size())
                bytes = reinterpret_cast<const uint8_t*>(data.data()) + at;
            else if (at < data.size())
                std::memcpy(padded, data.data() + at, data.size() - at);
            block(bytes);
            const int64_t x0 = bx * 4;
            const int cols = static_cast<int>(std::min<int64_t>(4, w - x0));
            for (int y = 0; y < rows; ++y) {
                uint8_t* row = base + 4 * ((y0 + y) * w + x0);
                for (int x = 0; x < cols; ++x)
                    pixel(4 * y + x, row + 4 * x);
            }
            platform::yieldToEventLoop();
        }
    }
    return out;
}

} // namespace

PixelArray DecodeDXT1(int32_t height, int32_t width, std::string_view data) {
    Entry table[4];
    uint32_t indices = 0;
    return decodeBlocks<8>(
        height, width, data,
        [&](const uint8_t* b) {
            colourTable(b, true, table);
            indices = b[4] | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
        },
        [&](int slot, uint8_t* out) { std::memcpy(out, table[(indices >> (2 * slot)) & 3].data(), 4); });
}

PixelArray DecodeDXT23(int32_t height, int32_t width, std::string_view data) {
    Entry table[4];
    uint32_t indices = 0;
    uint64_t alphas = 0;
    return decodeBlocks<16>(
        height, width, data,
        [&](const uint8_t* b) {
            alphas = 0;
            for (int i = 7; i >= 0; --i)
                alphas = alphas << 8 | b[i];
            colourTable(b + 8, false, table);
            indices = b[12] | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 | uint32_t(b[15]) << 24;
        },
        [&](int slot, uint8_t* out) {
            std::memcpy(out, table[(indices >> (2 * slot)) & 3].data(), 3);
            out[3] = static_cast<uint8_t>(((alphas >> (4 * slot)) & 15) * 16);
        });
}

PixelArray DecodeDXT45(int32_t height, int32_t width, std::string_view data) {
    Entry table[4];
    uint8_t alpha[8];
    uint32_t indices = 0;
    uint64_t field = 0;
    return decodeBlocks<16>(
        height, width, data,
        [&](const uint8_t* b) {
            const int32_t a0 = b[0], a1 = b[1];
            alpha[0] = static_cast<uint8_t>(a0);
            alpha[1] = static_cast<uint8_t>(a1);
            if (a0 > a1) {
                for (int k = 2; k <= 7; ++k)
                    alpha[k] = static_cast<uint8_t>(((8 - k) * a0 + (k - 1) * a1 + 3) / 7);
            } else {
                for (int k = 2; k <= 5; ++k)
                    alpha[k] = static_cast<uint8_t>(((6 - k) * a0 + (k - 1) * a1 + 2) / 5);
                alpha[6] = 0;
                alpha[7] = 255;
            }
            field = 0;
            for (int i = 7; i >= 2; --i)
                field = field << 8 | b[i];
            colourTable(b + 8, false, table);
            indices = b[12] | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 | uint32_t(b[15]) << 24;
        },
        [&](int slot, uint8_t* out) {
            std::memcpy(out, table[(indices >> (2 * slot)) & 3].data(), 3);
            out[3] = alpha[(field >> (3 * slot)) & 7];
        });
}

} // namespace ostrel::BitmGlobals
