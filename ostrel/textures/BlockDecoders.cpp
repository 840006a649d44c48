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

using Entry = std::array<int32_t, 4>; // blue, green, red, alpha

struct Expansion {
    int32_t five[32];
    int32_t six[64];
    Expansion() {
        for (int v = 0; v < 32; ++v)
            five[v] = static_cast<int32_t>(std::lround(v * 255.0 / 31.0));
        for (int v = 0; v < 64; ++v)
            six[v] = static_cast<int32_t>(std::lround(v * 255.0 / 63.0));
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
            t[2][i] = (2 * t[0][i] + t[1][i]) / 3;
            t[3][i] = (2 * t[1][i] + t[0][i]) / 3;
        }
        t[2][3] = t[3][3] = 255;
    } else {
        for (int i = 0; i < 3; ++i)
            t[2][i] = (t[0][i] + t[1][i]) >> 1;
        t[2][3] = 255;
        t[3] = {0, 0, 0, 0};
    }
}

// Runs `pixel(slot, out)` for each pixel of each block in stored order,
// after `block(bytes)` has prepared the block; bytes past the data read 0.
template <size_t BlockBytes, class Block, class Pixel>
PixelArray decodeBlocks(int32_t height, int32_t width, std::string_view data, Block block, Pixel pixel) {
    const int64_t w = std::max<int32_t>(width, 0), h = std::max<int32_t>(height, 0);
    PixelArray out(static_cast<size_t>(w * h * 4), 0);
    if (w == 0 || h == 0)
        return out;
    const int64_t across = (w + 3) / 4, down = (h + 3) / 4;
    int32_t* const base = out.data();
    for (int64_t k = 0; k < across * down; ++k) {
        const int64_t bx = (k % across) * 4, by = (k / across) * 4;
        const uint64_t at = static_cast<uint64_t>(k) * BlockBytes;
        uint8_t padded[BlockBytes] = {};
        const uint8_t* bytes = padded;
        if (at + BlockBytes <= data.size())
            bytes = reinterpret_cast<const uint8_t*>(data.data()) + at;
        else if (at < data.size())
            std::memcpy(padded, data.data() + at, data.size() - at);
        block(bytes);
        for (int y = 0; y < 4; ++y) {
            const int64_t Y = by + y;
            for (int x = 0; x < 4; ++x) {
                const int64_t X = bx + x;
                if (X < w && Y < h)
                    pixel(4 * y + x, base + 4 * (Y * w + X));
                platform::yieldToEventLoop();
            }
            platform::yieldToEventLoop();
        }
        platform::yieldToEventLoop();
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
        [&](int slot, int32_t* out) { std::memcpy(out, table[(indices >> (2 * slot)) & 3].data(), 16); });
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
        [&](int slot, int32_t* out) {
            std::memcpy(out, table[(indices >> (2 * slot)) & 3].data(), 12);
            out[3] = static_cast<int32_t>((alphas >> (4 * slot)) & 15) * 16;
        });
}

PixelArray DecodeDXT45(int32_t height, int32_t width, std::string_view data) {
    Entry table[4];
    int32_t alpha[8];
    uint32_t indices = 0;
    uint64_t field = 0;
    return decodeBlocks<16>(
        height, width, data,
        [&](const uint8_t* b) {
            const int32_t a0 = b[0], a1 = b[1];
            alpha[0] = a0;
            alpha[1] = a1;
            if (a0 > a1) {
                for (int k = 2; k <= 7; ++k)
                    alpha[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
            } else {
                for (int k = 2; k <= 5; ++k)
                    alpha[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
                alpha[6] = 0;
                alpha[7] = 255;
            }
            field = 0;
            for (int i = 7; i >= 2; --i)
                field = field << 8 | b[i];
            colourTable(b + 8, false, table);
            indices = b[12] | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 | uint32_t(b[15]) << 24;
        },
        [&](int slot, int32_t* out) {
            std::memcpy(out, table[(indices >> (2 * slot)) & 3].data(), 12);
            out[3] = alpha[(field >> (3 * slot)) & 7];
        });
}

} // namespace ostrel::BitmGlobals
