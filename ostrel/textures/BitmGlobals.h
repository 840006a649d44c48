// The bitmap code's module: the records and pixel bytes of the bitmap tag
// selected in the main window, the encoders' scratch palettes, and the
// decoders that turn the top level of a bitmap into a pixel array.
//
// A pixel array holds four entries per pixel, blue, green, red and alpha
// (0 to 255), pixels row by row from the top left: pixel (x, y) at
// 4 * (y * width + x). One byte per entry: a 2048 x 2048 image takes 16 MiB. Decoders take the height before the width. Bytes the
// data does not hold read as zero, and a negative side counts as 0.
#pragma once

#include "ostrel/textures/BitmRecords.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel {

struct rgba_color_struct {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    int32_t a = 0;
    bool operator==(const rgba_color_struct&) const = default;
};

// Entries are left unset when the array is made: every decoder writes each
// one, and not clearing 16 MiB first is a good part of a large decode.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelArray = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

namespace BitmGlobals {

// The selected bitmap tag: header null until one is read; element k of the
// arrays is record k and its pixel bytes, element 0 always empty.
inline std::shared_ptr<bitmapheaderstruct> header;
inline std::vector<std::shared_ptr<bitmsecondstruct>> second(1);
inline std::vector<std::shared_ptr<bitmbufferstruct>> binBuffer(1);
// The block encoders' palettes.
inline std::vector<rgba_color_struct> fourColors(4);
inline std::vector<rgba_color_struct> eightAlphas(8);

// The arrays as the program starts with them.
void createArrays();

// Steps over the 64 bytes after the tag header.
void readfirststruct(platform::BinaryStream* s);

rgba_color_struct short_to_rgba(int32_t v);
int32_t rgba_to_int(const rgba_color_struct& c);
rgba_color_struct GradientColors(const rgba_color_struct& p, const rgba_color_struct& q);
rgba_color_struct GradientColorsHalf(const rgba_color_struct& p, const rgba_color_struct& q);

PixelArray DecodeDXT1(int32_t height, int32_t width, std::string_view data);
PixelArray DecodeDXT23(int32_t height, int32_t width, std::string_view data);
PixelArray DecodeDXT45(int32_t height, int32_t width, std::string_view data);

PixelArray decodeA8R8G8B8(int32_t height, int32_t width, std::string_view data);
PixelArray decodeA4R4G4B4(int32_t height, int32_t width, std::string_view data);
PixelArray decodeA1R5G5B5(int32_t height, int32_t width, std::string_view data);
PixelArray decodeR5G6B5(int32_t height, int32_t width, std::string_view data);

} // namespace BitmGlobals

} // namespace ostrel
