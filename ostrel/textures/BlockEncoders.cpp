// The DXT1, DXT2/3 and DXT4/5 block encoders: endpoints are the block's
// lowest and highest RGB565 pixels, no fitting, so the result is quick and
// predictable rather than the best the format allows.
#include "ostrel/textures/EncoderFrame.h"

#include "platform/core/Runtime.h"
#include "platform/ui/PictureScaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace ostrel {

using platform::ui::Picture;

namespace BitmGlobals {

namespace {

// 8-bit to 5-bit and 6-bit channel tables, built once so each packed colour costs three lookups.
struct Tables {
    std::array<uint16_t, 256> five{}, six{};
    Tables() {
        // Rounded to the nearest; no 8-bit value falls halfway.
        for (int v = 0; v < 256; ++v) {
            // For example, v = 128 gives (3968 + 127) / 255 = 16 in five and (8064 + 127) / 255 =
            // 32 in six.
            five[size_t(v)] = uint16_t((v * 31 + 127) / 255);
            six[size_t(v)] = uint16_t((v * 63 + 127) / 255);
        }
    }
};
const Tables kTables;

inline int32_t toShort(int32_t r, int32_t g, int32_t b) {
    // Packs red into the top 5 bits, green into the middle 6 and blue into the low 5, so comparing
    // packed values orders by red first; white packs to 65535.
    return kTables.five[size_t(r & 0xFF)] << 11 | kTables.six[size_t(g & 0xFF)] << 5 | kTables.five[size_t(b & 0xFF)];
}

inline int32_t nearest(const Colour* palette, int32_t count, const Colour& c) {
    // 900 is above the largest possible distance of 3 × 255, so entry 0 is always taken first;
    // ties keep the lower index, and a count of 0 returns 0.
    int32_t best = 900, which = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t d = std::abs(c.r - palette[k].r) + std::abs(c.g - palette[k].g) + std::abs(c.b - palette[k].b);
        if (d < best) {
            best = d;
            which = k;
        }
    }
    return which;
}

// Only the red channel is read by closestAlpha; the others just keep the colour grey.
inline Colour grey(int32_t v) { return Colour{v, v, v, 0}; }

// The 16 pixels of a block, past the edges the nearest edge pixel.
struct Block {
    std::array<Colour, 16> px;
    // The starting values lie outside the packed range 0 to 65535, so the first pixel always sets
    // both slots and extremes leaves both valid; ties keep the earliest slot.
    int32_t lowest = 131072, lowSlot = -1, highest = -1, highSlot = -1;

    void read(const LevelPixels& p, int x, int y) {
        for (int r = 0; r < 4; ++r) {
            const uint32_t* line = p.line(y + r);
            for (int c = 0; c < 4; ++c) {
                // With no rows the pixel reads as opaque black; the picture's own alpha is
                // dropped.
                const uint32_t v = line ? line[p.column(x + c)] : 0xFF000000u;
                px[size_t(4 * r + c)] = Colour{int32_t(v >> 16 & 0xFF), int32_t(v >> 8 & 0xFF), int32_t(v & 0xFF), 0};
            }
        }
    }
    void extremes() {
        for (int s = 0; s < 16; ++s) {
            const Colour& c = px[size_t(s)];
            const int32_t v = toShort(c.r, c.g, c.b);
            if (v < lowest) {
                lowest = v;
                lowSlot = s;
            }
            if (v > highest) {
                highest = v;
                highSlot = s;
            }
        }
    }
};

inline void put16(uint8_t* out, int32_t v) {
    out[0] = uint8_t(v & 0xFF);
    out[1] = uint8_t(v >> 8 & 0xFF);
}

// The four-colour block of every encoder: 8 bytes. A DXT1 decoder reads
// words with c0 <= c1 (the + 10 rule clamped at 255 can give c0 == c1) in
// three-colour mode, where index 3 is transparent black: such a DXT1 block
// (dxt1 set) keeps its pixels to entries 0 to 2. The other formats' colour
// blocks are always read in four-colour mode.
void fourColourBlock(const Block& b, uint8_t* out, bool dxt1 = false) {
    // Fills the shared fourColors table, which closestColor and threebitclosestcolor read
    // afterwards.
    Colour* fc = fourColors.data();
    fc[1] = b.px[size_t(b.lowSlot)];
    fc[0] = b.px[size_t(b.highSlot)];
    // highSlot's packed value is never below lowSlot's, so this holds only when they are equal.
    // For example, an all-(100,100,100) block gets (110,110,110), packing red 13 against 12, so c0
    // > c1; an all-255 block stays equal.
    if (toShort(fc[0].r, fc[0].g, fc[0].b) <= toShort(fc[1].r, fc[1].g, fc[1].b)) {
        // A single-valued block: a brighter first endpoint keeps four-colour mode.
        fc[0] = Colour{std::min(fc[1].r + 10, 255), std::min(fc[1].g + 10, 255), std::min(fc[1].b + 10, 255), 0};
    }
    // Entry 2 lies nearer endpoint 0 and entry 3 nearer endpoint 1, the order a four-colour
    // decoder uses.
    fc[2] = gradientTwoColors(fc[0], fc[1]);
    fc[3] = gradientTwoColors(fc[1], fc[0]);
    const int32_t c0 = toShort(fc[0].r, fc[0].g, fc[0].b), c1 = toShort(fc[1].r, fc[1].g, fc[1].b);
    put16(out, c0);
    put16(out + 2, c1);
    // With c0 <= c1 a DXT1 decoder reads index 3 as transparent, so only three entries are
    // searched.
    const int32_t entries = dxt1 && c0 <= c1 ? 3 : 4;
    uint32_t indices = 0;
    for (int s = 0; s < 16; ++s)
        indices |= uint32_t(nearest(fc, entries, b.px[size_t(s)])) << (2 * s);
    // The 32 index bits are stored as two little-endian words, low word first.
    put16(out + 4, int32_t(indices & 0xFFFF));
    put16(out + 6, int32_t(indices >> 16));
}

void dxt1Block(const LevelPixels& pic, const LevelPixels& mask, int x, int y, uint8_t* out) {
    Block b;
    b.read(pic, x, y);
    b.extremes();
    Block m;
    m.read(mask, x, y);
    // A pixel is transparent only where the mask is pure white.
    std::array<bool, 16> clear{};
    bool transparent = false;
    for (size_t s = 0; s < 16; ++s) {
        clear[s] = m.px[s].r == 255 && m.px[s].g == 255 && m.px[s].b == 255;
        transparent = transparent || clear[s];
    }
    if (!transparent) {
        fourColourBlock(b, out, true);
        return;
    }
    // Three-colour mode: c0 not above c1, entry 3 the transparent one.
    Colour* fc = fourColors.data();
    // Putting the lowest packed colour first keeps c0 <= c1, which makes the decoder use
    // three-colour mode; equal endpoints still give that mode.
    fc[0] = b.px[size_t(b.lowSlot)];
    fc[1] = b.px[size_t(b.highSlot)];
    // Entry 2 is the midpoint rounded up; entry 3 needs no colour because only transparent pixels
    // get index 3.
    fc[2] = halfGradientColors(fc[0], fc[1]);
    put16(out, toShort(fc[0].r, fc[0].g, fc[0].b));
    put16(out + 2, toShort(fc[1].r, fc[1].g, fc[1].b));
    uint32_t indices = 0;
    for (int s = 0; s < 16; ++s)
        indices |= uint32_t(clear[size_t(s)] ? 3 : nearest(fc, 3, b.px[size_t(s)])) << (2 * s);
    put16(out + 4, int32_t(indices & 0xFFFF));
    put16(out + 6, int32_t(indices >> 16));
}

void dxt23Block(const LevelPixels& pic, const LevelPixels& mask, int x, int y, uint8_t* out) {
    Block m;
    m.read(mask, x, y);
    for (int r = 0; r < 4; ++r) {
        int32_t word = 0;
        for (int c = 0; c < 4; ++c)
            word |= ((255 - m.px[size_t(4 * r + c)].r) / 16) << (4 * c);
        put16(out + 2 * r, word);
    }
    Block b;
    b.read(pic, x, y);
    b.extremes();
    // The colour half follows the 8 alpha bytes and is built without the dxt1 flag, as it is
    // always read in four-colour mode.
    fourColourBlock(b, out + 8);
}

// Eight-value blocks are stored with the endpoints the other way round
// (alpha0 above alpha1, as decoders expect of that palette); index k of
// eightAlphas is then the decoder's index kSwapped[k].
constexpr std::array<uint32_t, 8> kSwapped = {1, 0, 7, 6, 5, 4, 3, 2};

void dxt45Block(const LevelPixels& pic, const LevelPixels& mask, bool eight, int x, int y, uint8_t* out) {
    Block m;
    m.read(mask, x, y);
    // The mask is grey, so its packed order follows its red channel.
    m.extremes();
    Colour* ea = eightAlphas.data();
    // ea[0] holds the highest mask value and ea[1] the lowest, before they are inverted into
    // alpha.
    ea[1] = m.px[size_t(m.lowSlot)];
    ea[0] = m.px[size_t(m.highSlot)];
    doEightAlphas(eight);
    Block b;
    b.read(pic, x, y);
    b.extremes();
    // Alpha is 255 minus the mask, so a0, taken from the highest mask value, is never above a1.
    const uint8_t a0 = uint8_t(255 - ea[0].r), a1 = uint8_t(255 - ea[1].r);
    // Six-value blocks keep a0 <= a1, which selects that palette in the decoder. Equal endpoints
    // are not swapped: every pixel of a uniform block picks index 0, which either palette reads as
    // a0.
    const bool swap = eight && a0 < a1;
    out[0] = swap ? a1 : a0;
    out[1] = swap ? a0 : a1;
    for (int half = 0; half < 2; ++half) {
        uint32_t bits = 0;
        for (int s = 0; s < 8; ++s) {
            // For example, with swap set, encoder index 2 (weight 6 on ea[0]) becomes decoder
            // index 7 (weight 6 on the new a1).
            const uint32_t k = uint32_t(closestAlpha(m.px[size_t(8 * half + s)]));
            bits |= (swap ? kSwapped[k] : k) << (3 * s);
        }
        // Eight 3-bit indices fill 24 bits, stored as three bytes per half, pixel 0 lowest.
        out[2 + 3 * half] = uint8_t(bits & 0xFF);
        out[3 + 3 * half] = uint8_t(bits >> 8 & 0xFF);
        out[4 + 3 * half] = uint8_t(bits >> 16 & 0xFF);
    }
    fourColourBlock(b, out + 8);
}

template <class EncodeBlock>
PixelWrite encode(Picture& pic, double dataOffset, int32_t levels, Picture& mask, const platform::FolderItem* mapFile,
                  int64_t dataSize, int32_t blockBytes, EncodeBlock encodeBlock) {
    PixelWrite result;
    // The guard is held until encode returns, so a second encoder or injector started meanwhile
    // gets kInjectionRunning.
    InjectionGuard guard;
    if (!guard.granted()) {
        result.message = kInjectionRunning;
        return result;
    }
    // Computed with the same level loop as below, so the range check covers every byte written.
    const int64_t needed = blockLevelsBytes(pic.width(), pic.height(), levels, blockBytes);
    int64_t offset = -1;
    // NaN, negative or huge offsets become -1, which lies inside no file, so the int64 conversion
    // can't overflow.
    if (std::isfinite(dataOffset) && dataOffset >= 0 && dataOffset < 9.0e18)
        offset = int64_t(dataOffset);
    // Levels run from `levels` down to 2, so a record with fewer than 2 levels writes nothing; for
    // example, levels = 3 writes the full and the half size.
    auto out = openTarget(mapFile, offset, dataSize, needed, levels >= 2, levels, result);
    if (!out)
        return result;
    // Working copies: the caller's pictures get each level as it is made.
    Picture curPic = pic, curMask = mask;
    std::vector<uint8_t> row;
    for (int32_t level = levels; level >= 2; --level) {
        const LevelPixels p(curPic), m(curMask);
        const int w = p.width(), h = p.height();
        // One block row is buffered and written at a time.
        row.resize(size_t((w + 3) / 4) * size_t(blockBytes));
        // A partial block at the right or bottom edge repeats the edge pixels, because LevelPixels
        // clamps coordinates.
        for (int y = 0; y <= h - 1; y += 4) {
            uint8_t* at = row.data();
            for (int x = 0; x <= w - 1; x += 4, at += blockBytes) {
                encodeBlock(p, m, x, y, at);
                platform::yieldToEventLoop();
            }
            out->write(row.data(), row.size());
            result.bytes += int64_t(row.size());
        }
        // Halving a 1-pixel side gives 0; the next level then has no rows and writes nothing,
        // matching blockLevelsBytes' early stop.
        curPic = platform::ui::scaledPicture(curPic, curPic.width() / 2, curPic.height() / 2);
        curMask = platform::ui::scaledPicture(curMask, curMask.width() / 2, curMask.height() / 2);
        // After the loop the caller's pictures hold the level after the last one encoded.
        pic = curPic;
        mask = curMask;
        platform::yieldToEventLoop();
    }
    // Flushes the stream and records in result whether the writes went through.
    finishTarget(*out, result);
    return result;
}

} // namespace

int32_t color_to_short(const Colour& c) { return toShort(c.r, c.g, c.b); }

Colour gradientTwoColors(const Colour& a, const Colour& b) {
    // The ceiling of (2a + b) / 3 per channel.
    return Colour{(2 * a.r + b.r + 2) / 3, (2 * a.g + b.g + 2) / 3, (2 * a.b + b.b + 2) / 3, 0};
}

// The per-channel midpoint, rounded up.
Colour halfGradientColors(const Colour& a, const Colour& b) {
    return Colour{(a.r + b.r + 1) / 2, (a.g + b.g + 1) / 2, (a.b + b.b + 1) / 2, 0};
}

int32_t closestColor(const Colour& c) { return nearest(fourColors.data(), 4, c); }

int32_t threebitclosestcolor(const Colour& c) { return nearest(fourColors.data(), 3, c); }

// The caller must set ea[0] and ea[1] first; entries 2 to 7 are filled from their reds. For
// example, in eight mode with 210 and 0, entry 2 is (1260 + 3) / 7 = 180.
void doEightAlphas(bool eight) {
    Colour* ea = eightAlphas.data();
    const int32_t a0 = ea[0].r, a1 = ea[1].r;
    if (eight) {
        for (int k = 2; k < 8; ++k)
            ea[k] = grey(((8 - k) * a0 + (k - 1) * a1 + 3) / 7);
        return;
    }
    for (int k = 2; k < 6; ++k)
        ea[k] = grey(((6 - k) * a0 + (k - 1) * a1 + 2) / 5);
    ea[6] = grey(255);
    // In mask terms 255 and 0 invert to the decoder's fixed alphas 0 and 255 in six-value mode.
    ea[7] = grey(0);
}

int32_t closestAlpha(const Colour& c) {
    // 256 is above the largest red distance of 255; ties keep the lower index.
    int32_t best = 256, which = 0;
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t d = std::abs(c.r - eightAlphas[size_t(k)].r);
        if (d < best) {
            best = d;
            which = k;
        }
    }
    return which;
}

// For example, 10×6 with 3 levels and 8-byte blocks: 3 × 2 × 8 = 48, then 5×3 gives 2 × 1 × 8 =
// 16, a total of 64.
int64_t blockLevelsBytes(int64_t width, int64_t height, int32_t levels, int32_t blockBytes) {
    int64_t total = 0;
    for (int32_t level = levels; level >= 2; --level) {
        if (width <= 0 || height <= 0)
            break; // a picture with no pixels: every level after it is empty too
        total += (width + 3) / 4 * ((height + 3) / 4) * blockBytes;
        width /= 2;
        height /= 2;
    }
    return total;
}

// DXT1 uses 8-byte blocks; the two formats below use 16.
PixelWrite rgbPicToDXT1Pic(Picture& pic, double dataOffset, int32_t levels, Picture& mask,
                           const platform::FolderItem* mapFile, int64_t dataSize) {
    return encode(pic, dataOffset, levels, mask, mapFile, dataSize, 8,
                  [](const LevelPixels& p, const LevelPixels& m, int x, int y, uint8_t* out) { dxt1Block(p, m, x, y, out); });
}

PixelWrite rgbPicToDXT23Pic(Picture& pic, double dataOffset, int32_t levels, Picture& mask,
                            const platform::FolderItem* mapFile, int64_t dataSize) {
    return encode(pic, dataOffset, levels, mask, mapFile, dataSize, 16,
                  [](const LevelPixels& p, const LevelPixels& m, int x, int y, uint8_t* out) { dxt23Block(p, m, x, y, out); });
}

PixelWrite rgbPicToDXT45Pic(Picture& pic, double dataOffset, int32_t levels, Picture& mask, bool eight,
                            const platform::FolderItem* mapFile, int64_t dataSize) {
    return encode(pic, dataOffset, levels, mask, mapFile, dataSize, 16,
                  [eight](const LevelPixels& p, const LevelPixels& m, int x, int y, uint8_t* out) {
                      dxt45Block(p, m, eight, x, y, out);
                  });
}

} // namespace BitmGlobals

} // namespace ostrel
