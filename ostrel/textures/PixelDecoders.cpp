// Uncompressed 32- and 16-bit pixels into a pixel array. These widen 5- and
// 6-bit fields by truncating, unlike the block decoders' rounding; R5G6B5
// gets alpha 0, as the editor has always decoded it.
#include "ostrel/textures/BitmGlobals.h"

#include "platform/core/Runtime.h"

#include <algorithm>
#include <cstring>

namespace ostrel::BitmGlobals {

namespace {

// Lookup tables filled once, turning a 5- or 6-bit field into a byte by truncating the product;
// e.g. five[16] = 16 * 255 / 31 = 131.6, stored as 131, and six[32] = 129.5, stored as 129.
struct Widening {
    uint8_t a1r5g5b5[32]; // the factor the editor multiplies by, truncated
    uint8_t five[32];
    uint8_t six[64];
    Widening() {
        for (int v = 0; v < 32; ++v) {
            a1r5g5b5[v] = static_cast<uint8_t>(v * 8.225806452);
            five[v] = static_cast<uint8_t>(v * 255.0 / 31.0);
        }
        for (int v = 0; v < 64; ++v)
            six[v] = static_cast<uint8_t>(v * 255.0 / 63.0);
    }
};
// Built once at namespace scope; the decoders only read from it.
const Widening kWiden;

// Runs `pixel(bytes, out)` once per pixel; bytes past the data read 0.
template <size_t PixelBytes, class Pixel>
PixelArray decodePixels(int32_t height, int32_t width, std::string_view data, Pixel pixel) {
    // A negative side counts as 0 and gives an empty array; the sides are widened to 64 bits so
    // that w * h * 4 cannot overflow.
    const int64_t w = std::max<int32_t>(width, 0), h = std::max<int32_t>(height, 0);
    // Four output bytes per pixel, whatever the input pixel's size.
    PixelArray out(static_cast<size_t>(w * h * 4));
    uint8_t* dst = out.data();
    uint64_t at = 0;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x, at += PixelBytes, dst += 4) {
            // Zero-filled, so a pixel lying wholly past the data decodes from zeros, and one cut
            // short keeps its real bytes with zeros after them; e.g. 5 bytes of 2-byte pixels: the
            // third pixel gets one real byte and a 0.
            uint8_t padded[PixelBytes] = {};
            const uint8_t* bytes = padded;
            if (at + PixelBytes <= data.size())
                bytes = reinterpret_cast<const uint8_t*>(data.data()) + at;
            else if (at < data.size())
                std::memcpy(padded, data.data() + at, data.size() - at);
            // The callback reads PixelBytes bytes and fills out[0] to out[3].
            pixel(bytes, dst);
            // Every sixteenth pixel, as the block decoders do once per block.
            if ((x & 15) == 15)
                platform::yieldToEventLoop();
        }
        // Yields once more at the end of each row, so rows narrower than 16 pixels still yield.
        platform::yieldToEventLoop();
    }
    return out;
}

// Little-endian: the first byte is the low one.
uint32_t word16(const uint8_t* b) { return b[0] | uint32_t(b[1]) << 8; }

} // namespace

// The four bytes are copied in their stored order, without reordering.
PixelArray decodeA8R8G8B8(int32_t height, int32_t width, std::string_view data) {
    return decodePixels<4>(height, width, data, [](const uint8_t* b, uint8_t* out) {
        out[0] = b[0];
        out[1] = b[1];
        out[2] = b[2];
        out[3] = b[3];
    });
}

PixelArray decodeA4R4G4B4(int32_t height, int32_t width, std::string_view data) {
    return decodePixels<2>(height, width, data, [](const uint8_t* b, uint8_t* out) {
        const uint32_t v = word16(b);
        // Each nibble times 17 spans 0 to 255 exactly: 15 gives 255 and 8 gives 136. The low
        // nibble goes to out[0].
        out[0] = static_cast<uint8_t>((v & 15) * 17);
        out[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
        out[2] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
        out[3] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
    });
}

PixelArray decodeA1R5G5B5(int32_t height, int32_t width, std::string_view data) {
    return decodePixels<2>(height, width, data, [](const uint8_t* b, uint8_t* out) {
        const uint32_t v = word16(b);
        out[0] = kWiden.a1r5g5b5[v & 31];
        out[1] = kWiden.a1r5g5b5[(v >> 5) & 31];
        out[2] = kWiden.a1r5g5b5[(v >> 10) & 31];
        // The top bit becomes alpha 0 or 255.
        out[3] = static_cast<uint8_t>((v >> 15) * 255);
    });
}

PixelArray decodeR5G6B5(int32_t height, int32_t width, std::string_view data) {
    return decodePixels<2>(height, width, data, [](const uint8_t* b, uint8_t* out) {
        const uint32_t v = word16(b);
        // The low five bits go to out[0], the middle six to out[1] and the top five to out[2];
        // 0xFFFF decodes to 255, 255, 255 with alpha 0.
        out[0] = kWiden.five[v & 31];
        out[1] = kWiden.six[(v >> 5) & 63];
        out[2] = kWiden.five[(v >> 11) & 31];
        out[3] = 0;
    });
}

} // namespace ostrel::BitmGlobals
