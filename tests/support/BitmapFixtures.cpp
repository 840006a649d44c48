/*
 * Builds byte images for bitmap tests: 48-byte bitm records, a bitm tag's meta with its header, a
 * 64-byte block, the records and a tail, the matching bitmaps.map bytes, and DDS files with a
 * 128-byte header. It also provides seeded random bytes, the byte size of one mip level per
 * format, and gradient pixels for uncompressed and 4x4-block formats. Every multi-byte value is
 * written little-endian through put16 and put32.
 */
#include "tests/support/BitmapFixtures.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace fixtures {

namespace {

// Appends the low 16 bits of v, low byte first.
void put16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Packs 8-bit channels into 5-6-5 bits: red in bits 11-15, green in 5-10, blue in 0-4. For
// example, (255, 255, 255) gives 0xFFFF and (0, 0, 160) gives 20, that is 0x0014.
uint32_t rgb565(int r, int g, int b) { return uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3); }

} // namespace

// 4 bytes of id, ten 16-bit fields, offset, size and four fixed words make 4 + 20 + 8 + 16 = 48
// bytes.
std::string bitmapRecord(const BitmapSpec& b, int32_t offset, int32_t size) {
    std::string r;
    put32(r, uint32_t(b.id));
    for (int16_t v : {b.width, b.height, int16_t(1), int16_t(0), b.format, int16_t(0), int16_t(b.width / 2),
                      int16_t(b.height / 2), b.mipmaps, int16_t(0)})
        put16(r, uint16_t(v));
    put32(r, uint32_t(offset));
    put32(r, uint32_t(size));
    for (uint32_t v : {0x0A0B0C0Du, 0u, 0xFFFFFFFFu, 0x12345678u})
        put32(r, v);
    return r;
}

TagSpec bitmapTag(const std::string& name, const std::vector<BitmapSpec>& images, std::string& bitmapsMap,
                  std::optional<int32_t> imageCount) {
    TagSpec t;
    t.cls = "bitm";
    t.name = name;
    std::string meta;
    // Together with the five words below, these 22 words make a 108-byte header, so imageCount
    // sits at byte 96 and the word at byte 100 (0x64) follows it.
    for (int i = 1; i <= 22; ++i)
        put32(meta, uint32_t(i * 0x01010101u));
    put32(meta, 0);                                          // offset_to_first, filled by the pointer
    put32(meta, 0x23);                                       // unknown23
    put32(meta, uint32_t(imageCount.value_or(int32_t(images.size())))); // imageCount
    put32(meta, 0);                                          // offset_to_second, filled by the pointer
    put32(meta, 0x25);                                       // unknown25
    // The first block: 64 bytes that never decide where records are read.
    for (int i = 0; i < 64; ++i)
        meta.push_back(char(0xC0 + (i & 0x3F)));
    for (const auto& b : images) {
        // With no override, each image points at the current end of bitmapsMap before its pixels
        // are appended. Two images of 8 and 16 bytes in an empty map get offsets 0 and 8.
        const int32_t offset = b.offset.value_or(int32_t(bitmapsMap.size()));
        const int32_t size = b.size.value_or(int32_t(b.pixels.size()));
        bitmapsMap += b.pixels;
        meta += bitmapRecord(b, offset, size);
    }
    // A few bytes after the records, as real tags carry.
    meta.append(16, '\x5A');
    t.meta.assign(meta.begin(), meta.end());
    // The pointer entry sits at byte 0x64 of the meta, targets byte 108 + 64 = 172 where the first
    // record begins, and carries the same count as the header.
    t.pointers.push_back({0x64, 108 + 64, imageCount.value_or(int32_t(images.size()))});
    return t;
}

uint32_t recordOffset(const BuiltMap& map, size_t tag, size_t k) {
    // Records start 172 bytes into the tag's meta and are 48 bytes apart, so record 2 lies at
    // metaOffset + 268.
    return map.tags.at(tag).metaOffset + 108 + 64 + uint32_t(48 * k);
}

std::string ddsFile(const std::string& fourcc, uint32_t width, uint32_t height, const std::string& pixels,
                    uint32_t mipmaps) {
    std::string s = "DDS ";
    // A fourcc of four NUL bytes counts as no fourcc, so both it and an empty string give the
    // uncompressed 32-bit layout.
    const bool compressed = !fourcc.empty() && fourcc != std::string(4, '\0');
    put32(s, 124);
    // These are the standard DDS header flags: the required base set, then linear size or pitch to
    // match the next field, then the mipmap-count flag only when mipmaps is nonzero.
    put32(s, 0x1007 | (compressed ? 0x80000 : 0x8) | (mipmaps ? 0x20000 : 0));
    put32(s, height);
    put32(s, width);
    // A compressed file stores the whole pixel length here; an uncompressed one stores the row
    // pitch of 4 bytes per pixel.
    put32(s, compressed ? uint32_t(pixels.size()) : width * 4);
    put32(s, 0);
    put32(s, mipmaps);
    for (int i = 0; i < 11; ++i)
        put32(s, 0);
    put32(s, 32);
    put32(s, compressed ? 0x4 : 0x41);
    std::string code = fourcc;
    code.resize(4, '\0');
    s += code;
    // For uncompressed data these are the bit count and the red, green, blue and alpha masks of
    // 8-bit BGRA bytes.
    for (uint32_t v : compressed ? std::vector<uint32_t>{0, 0, 0, 0, 0}
                                 : std::vector<uint32_t>{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000})
        put32(s, v);
    put32(s, 0x1008 | (mipmaps ? 0x400000 : 0));
    for (int i = 0; i < 4; ++i)
        put32(s, 0);
    // Magic 4 + 28 + 44 + 32-byte pixel format + 20 must equal exactly 128 bytes; any change to
    // the fields above that breaks this throws.
    if (s.size() != 128)
        throw std::logic_error("DDS header is not 128 bytes");
    return s + pixels;
}

std::string randomBytes(size_t n, uint32_t seed) {
    // mt19937's output sequence is fixed by the C++ standard, and only the low byte of each draw
    // is used, so a seed gives the same bytes everywhere.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng() & 0xFF);
    return s;
}

int64_t levelBytes(int format, int w, int h) {
    switch (format) {
    // Block formats round each side up to 4x4 blocks, at least one each way. A 6x5 image in format
    // 14 has 2 x 2 blocks of 8 bytes, which is 32 bytes.
    case 14: return int64_t(std::max(1, (w + 3) / 4)) * std::max(1, (h + 3) / 4) * 8;
    case 15:
    case 16: return int64_t(std::max(1, (w + 3) / 4)) * std::max(1, (h + 3) / 4) * 16;
    case 10:
    case 11: return int64_t(w) * h * 4;
    default: return int64_t(w) * h * 2;
    }
}

std::string gradientPixels(int format, int w, int h) {
    // Red rises across and green and alpha rise down; a single column or row gets 0, while
    // single-row alpha is 255.
    auto red = [&](int x) { return w > 1 ? x * 255 / (w - 1) : 0; };
    auto green = [&](int y) { return h > 1 ? y * 255 / (h - 1) : 0; };
    auto alpha = [&](int y) { return h > 1 ? y * 255 / (h - 1) : 255; };
    std::string s;
    if (format == 14 || format == 15 || format == 16) {
        for (int by = 0; by < std::max(1, (h + 3) / 4); ++by)
            for (int bx = 0; bx < std::max(1, (w + 3) / 4); ++bx) {
                // A block's corners are clamped to the image, so blocks at the right or bottom
                // edge of a small image reuse the last pixel.
                const int x0 = bx * 4, x1 = std::min(w - 1, x0 + 3), y0 = by * 4, y1 = std::min(h - 1, y0 + 3);
                if (format == 15) {
                    for (int y = 0; y < 4; ++y) {
                        uint32_t row = 0;
                        for (int x = 0; x < 4; ++x)
                            row |= uint32_t(alpha(std::min(h - 1, y0 + y)) >> 4) << (4 * x);
                        put16(s, row);
                    }
                } else if (format == 16) {
                    // a0 is the bottom row's alpha and a1 the top row's; they are equal when the
                    // block covers a single clamped row.
                    const int a0 = alpha(y1), a1 = alpha(y0);
                    s.push_back(char(a0));
                    s.push_back(char(a1));
                    uint64_t field = 0;
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x) {
                            // index 0 at the bottom row, 1 at the top, the ramp between
                            static const int ramp[4] = {1, 7, 6, 0};
                            // When a0 > a1, row 0 takes code 1 (a1) and row 3 code 0 (a0), and
                            // rows 1 and 2 take interpolated codes 7 and 6. With equal endpoints,
                            // the top two rows take 1 and the bottom two 0.
                            const int code = a0 > a1 ? ramp[y] : (y < 2 ? 1 : 0);
                            field |= uint64_t(code) << (3 * (4 * y + x));
                        }
                    for (int i = 0; i < 6; ++i)
                        s.push_back(char((field >> (8 * i)) & 0xFF));
                }
                // c0 comes from the block's bottom-right and c1 from its top-left, with blue 160
                // against 32. Keeping c0 > c1 selects the four-colour mode of the block.
                uint32_t c0 = rgb565(red(x1), green(y1), 160), c1 = rgb565(red(x0), green(y0), 32);
                if (c0 <= c1)
                    std::swap(c0, c1);
                put16(s, c0);
                put16(s, c1);
                uint32_t idx = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        static const int order[4] = {1, 3, 2, 0}; // from c1 towards c0
                        // (x + y) / 2 walks the diagonal: pixel (0, 0) gets index 1 (c1), and
                        // pixel (3, 3) gets 3, which maps to index 0 (c0).
                        idx |= uint32_t(order[std::min(3, (x + y) / 2)]) << (2 * (4 * y + x));
                    }
                put32(s, idx);
            }
        return s;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = red(x), g = green(y), b = 128, a = alpha(y);
            switch (format) {
            case 10:
            case 11:
                // Formats 10 and 11 are 4 bytes per pixel in B, G, R, A order, which matches the
                // masks that ddsFile writes.
                s.push_back(char(b));
                s.push_back(char(g));
                s.push_back(char(r));
                s.push_back(char(a));
                break;
            // Format 9 packs 4 bits each of alpha, red, green and blue; format 8 packs one alpha
            // bit set from 128 upwards with 5 bits per colour; any other format falls back to
            // 5-6-5.
            case 9: put16(s, uint32_t(a >> 4) << 12 | uint32_t(r >> 4) << 8 | uint32_t(g >> 4) << 4 | uint32_t(b >> 4)); break;
            case 8: put16(s, uint32_t(a >= 128) << 15 | uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3)); break;
            default: put16(s, rgb565(r, g, b)); break;
            }
        }
    return s;
}

} // namespace fixtures
