// Bitmap tags, bitmaps.map contents and DDS files made in code: a bitm
// tag's header and records laid out as the map stores them, pixel data of
// every format, and DDS files with the standard 128-byte header.
#pragma once

#include "tests/support/SyntheticMap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

struct BitmapSpec {
    int16_t width = 4;
    int16_t height = 4;
    int16_t format = 14;
    int16_t mipmaps = 0;
    std::string pixels;             // all levels, as bitmaps.map holds them
    std::optional<int32_t> offset;  // default: where the pixels are appended
    std::optional<int32_t> size;    // default: the pixels' length
    int32_t id = 0x11;
};

// The 48 bytes of one record as the map stores it.
std::string bitmapRecord(const BitmapSpec& b, int32_t offset, int32_t size);

// A bitm tag whose header names `images.size()` records (or `imageCount`),
// placed after the header and the 64-byte block that follows it. Each
// image's pixels are appended to `bitmapsMap` (its record's offset and size
// point there unless the image overrides them).
TagSpec bitmapTag(const std::string& name, const std::vector<BitmapSpec>& images, std::string& bitmapsMap,
                  std::optional<int32_t> imageCount = std::nullopt);

// Where record k (from 0) of a bitm tag lies in the built map.
uint32_t recordOffset(const BuiltMap& map, size_t tag, size_t k);

// A DDS file: the standard header (fourcc or, when empty, the masks of the
// 32-bit layout) and the pixel bytes.
std::string ddsFile(const std::string& fourcc, uint32_t width, uint32_t height, const std::string& pixels,
                    uint32_t mipmaps = 0);

// Seeded pseudo-random bytes.
std::string randomBytes(size_t n, uint32_t seed);

// Top-level pixel bytes of a w x h image in `format` (6, 8, 9, 10, 11, 14,
// 15, 16): a colour gradient across, alpha rising down, with every block's
// endpoints and indices spread over their range.
std::string gradientPixels(int format, int w, int h);

// Bytes of the top level of a w x h image in `format`.
int64_t levelBytes(int format, int w, int h);

} // namespace fixtures
