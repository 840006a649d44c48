// Writing a picture into a bitmap's pixel data in bitmaps.map, in the
// bitmap's own format and with its smaller levels: the DXT block encoders
// with their colour and alpha functions, and the uncompressed injectors.
//
// Everything is checked before the first byte is written: bitmaps.map beside
// the map, a level count that writes something, the levels fitting the
// bitmap's range [offset, offset + size) and that range lying inside the
// file, the file opening for writing. A refusal writes nothing and says why.
//
// Pixels past the right or bottom edge of a picture or a mask (sides that
// are not multiples of 4, small levels, a mask smaller than the picture)
// read as the nearest edge pixel; a mask with no pixels at all reads black.
#pragma once

#include "ostrel/textures/BitmGlobals.h"
#include "platform/core/FolderItem.h"
#include "platform/ui/Picture.h"

#include <cstdint>
#include <string>

namespace ostrel {

struct PixelWrite {
    bool written = false;
    int64_t bytes = 0;   // written from the bitmap's offset on
    std::string message; // why nothing (or not everything) was written
};

namespace BitmGlobals {

using Colour = rgba_color_struct; // red, green and blue; alpha unused

// The DXT encoders share fourColors and eightAlphas: while one of them (or
// an injector) runs, every other call is refused.
bool injectionRunning();

int32_t color_to_short(const Colour& c);
Colour gradientTwoColors(const Colour& a, const Colour& b);
Colour halfGradientColors(const Colour& a, const Colour& b);
// Nearest entry of fourColors (0 to 3), or of entries 0 to 2.
int32_t closestColor(const Colour& c);
int32_t threebitclosestcolor(const Colour& c);
// Entries 2 to 7 of eightAlphas from entries 0 and 1 (greys of the mask).
void doEightAlphas(bool eight);
int32_t closestAlpha(const Colour& c);

// The bytes the block encoders write for a width x height picture with
// `levels` (levels - 1 levels), blocks of blockBytes.
int64_t blockLevelsBytes(int64_t width, int64_t height, int32_t levels, int32_t blockBytes);
// The bytes an injector writes: `count` levels, each halved from the last.
int64_t pixelLevelsBytes(int64_t width, int64_t height, int32_t count, int32_t bytesPerPixel);

// The block encoders write levels - 1 levels from the whole part of
// dataOffset on, each level halved from the one before, and leave pic and
// mask holding the last halved pictures. dataSize is the bitmap's `size`,
// the room its levels must fit in; mapFile the open map (null: none).
PixelWrite rgbPicToDXT1Pic(platform::ui::Picture& pic, double dataOffset, int32_t levels, platform::ui::Picture& mask,
                           const platform::FolderItem* mapFile, int64_t dataSize);
PixelWrite rgbPicToDXT23Pic(platform::ui::Picture& pic, double dataOffset, int32_t levels, platform::ui::Picture& mask,
                            const platform::FolderItem* mapFile, int64_t dataSize);
// eight: the eight-value alpha palette, stored with alpha0 above alpha1 so
// that decoders read it as such; otherwise the six-value one with 0 and 255.
PixelWrite rgbPicToDXT45Pic(platform::ui::Picture& pic, double dataOffset, int32_t levels, platform::ui::Picture& mask,
                            bool eight, const platform::FolderItem* mapFile, int64_t dataSize);

// The injectors write from record.offset on, within record.size:
// X8R8G8B8 and R5G6B5 num_mipmaps levels, A8R8G8B8 num_mipmaps - 1; each
// level drawn from the full-size picture (and mask). The caller's pictures
// are left as they are.
PixelWrite injectX8R8G8B8(const bitmsecondstruct& record, const platform::ui::Picture& pic,
                          const platform::FolderItem* mapFile);
PixelWrite injectA8R8G8B8(const bitmsecondstruct& record, const platform::ui::Picture& pic,
                          const platform::ui::Picture& mask, const platform::FolderItem* mapFile);
PixelWrite injectR5G6B5(const bitmsecondstruct& record, const platform::ui::Picture& pic,
                        const platform::FolderItem* mapFile);

} // namespace BitmGlobals

} // namespace ostrel
