/*
 * Resets the selected bitmap's arrays and converts colours for the block decoders: 565 shorts
 * widened to 8-bit channels, channels packed into one ARGB int, and the two-to-one and even blends
 * between two palette colours.
 */
#include "ostrel/textures/BitmGlobals.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/core/BinaryStream.h"

#include <cmath>

namespace ostrel::BitmGlobals {

void createArrays() {
    second.assign(1, nullptr);
    binBuffer.assign(1, nullptr);
    fourColors.assign(4, rgba_color_struct{});
    eightAlphas.assign(8, rgba_color_struct{});
}

void readfirststruct(platform::BinaryStream* s) {
    if (s)
        s->setPosition(s->position() + 64);
}

rgba_color_struct short_to_rgba(int32_t value) {
    const auto v = static_cast<uint32_t>(HexToDecimal::unsigned_(value)) & 0xFFFF;
    rgba_color_struct c;
    // Each field is scaled to 0..255 and rounded: a red field of 16 gives lround(16 * 255 / 31) =
    // lround(131.6) = 132.
    c.r = static_cast<int32_t>(std::lround(((v >> 11) & 31) * 255.0 / 31.0));
    c.g = static_cast<int32_t>(std::lround(((v >> 5) & 63) * 255.0 / 63.0));
    c.b = static_cast<int32_t>(std::lround((v & 31) * 255.0 / 31.0));
    c.a = 255;
    return c;
}

int32_t rgba_to_int(const rgba_color_struct& c) {
    return static_cast<int32_t>(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
}

rgba_color_struct GradientColors(const rgba_color_struct& p, const rgba_color_struct& q) {
    // Two thirds of p plus one third of q, truncated: 200 and 50 give trunc(450 / 3) = 150.
    auto third = [](int32_t a, int32_t b) { return static_cast<int32_t>(std::trunc((2.0 * a + b) / 3.0)); };
    return {third(p.r, q.r), third(p.g, q.g), third(p.b, q.b), 255};
}

rgba_color_struct GradientColorsHalf(const rgba_color_struct& p, const rgba_color_struct& q) {
    // The halves are summed, then floored: 3 and 4 give floor(3.5) = 3.
    auto half = [](int32_t a, int32_t b) { return static_cast<int32_t>(std::floor(a / 2.0 + b / 2.0)); };
    return {half(p.r, q.r), half(p.g, q.g), half(p.b, q.b), 255};
}

} // namespace ostrel::BitmGlobals
