// The uncompressed injectors, and the checks every writer of new pixel data
// makes before its first byte.
#include "ostrel/textures/EncoderFrame.h"

#include "platform/core/Runtime.h"
#include "platform/ui/PictureScaling.h"

#include <string>
#include <vector>

namespace ostrel {

using platform::ui::Picture;

namespace BitmGlobals {

namespace {

// Set while a granted InjectionGuard lives; only the guard changes it.
bool running = false;

} // namespace

// A guard is granted only when no other guard holds the flag. A writer re-entered while an earlier
// one has yielded to the event loop is therefore refused.
InjectionGuard::InjectionGuard() : granted_(!running) {
    if (granted_)
        running = true;
}

// Only the granted guard clears the flag, so a refused guard leaves the running writer's claim
// alone.
InjectionGuard::~InjectionGuard() {
    if (granted_)
        running = false;
}

bool injectionRunning() { return running; }

// Returns a little-endian stream positioned at offset, or null with the reason in result. The
// checks run in the order of their messages, and bounds come only after opening because they need
// the file's length.
std::shared_ptr<platform::BinaryStream> openTarget(const platform::FolderItem* mapFile, int64_t offset, int64_t size,
                                                   int64_t needed, bool writesSomething, int32_t levels,
                                                   PixelWrite& result) {
    if (!mapFile || !mapFile->valid()) {
        result.message = "No map is open.";
        return nullptr;
    }
    const auto bitmaps = mapFile->parent().child("bitmaps.map");
    if (!bitmaps || !bitmaps->exists() || bitmaps->isDirectory()) {
        result.message = kNoBitmapsMap;
        return nullptr;
    }
    if (!writesSomething) {
        result.message = "This bitmap records " + std::to_string(levels) +
                         " mipmap levels, too few for any level to be written. Nothing was written.";
        return nullptr;
    }
    auto out = bitmaps->openAsBinaryFile(true);
    if (!out) {
        result.message = "The bitmaps.map file could not be opened for writing.";
        return nullptr;
    }
    const int64_t length = out->length();
    // Written as size > length - offset so that offset + size is never formed; e.g. offset 100 and
    // size 50 in a 120-byte file fail because 50 > 20.
    if (offset < 0 || size < 0 || offset > length || size > length - offset) {
        result.message = "This image's pixel data lies outside bitmaps.map. Nothing was written.";
        return nullptr;
    }
    if (needed > size) {
        result.message = "The picture needs " + std::to_string(needed) +
                         " bytes with its mipmap levels, but this image has room for " + std::to_string(size) +
                         " bytes in bitmaps.map. Nothing was written; use a smaller picture.";
        return nullptr;
    }
    out->littleEndian = true;
    out->setPosition(offset);
    return out;
}

// Sets written only when the flush succeeded and no write failed; result.bytes keeps what was sent
// either way.
void finishTarget(platform::BinaryStream& out, PixelWrite& result) {
    const bool flushed = out.flush();
    if (out.writeFailed() || !flushed) {
        result.message = "The pixel data could not be written into bitmaps.map.";
        return;
    }
    result.written = true;
}

namespace {

enum class Layout { X8R8G8B8, A8R8G8B8, R5G6B5 };

PixelWrite inject(Layout layout, const bitmsecondstruct& record, const Picture& pic, const Picture* mask,
                  const platform::FolderItem* mapFile) {
    PixelWrite result;
    InjectionGuard guard;
    if (!guard.granted()) {
        result.message = kInjectionRunning;
        return result;
    }
    // Read once: the record may be replaced while control is handed away.
    const int32_t mipmaps = record.num_mipmaps;
    const int64_t offset = record.offset, size = record.size;
    // A8R8G8B8 writes one level fewer. A count below 1 makes openTarget refuse before it opens
    // anything.
    const int32_t count = layout == Layout::A8R8G8B8 ? mipmaps - 1 : mipmaps;
    const int32_t bpp = layout == Layout::R5G6B5 ? 2 : 4;
    // E.g. 64x64 at 4 bytes with 3 levels: 16384 + 4096 + 1024 = 21504 bytes.
    const int64_t needed = pixelLevelsBytes(pic.width(), pic.height(), count, bpp);
    auto out = openTarget(mapFile, offset, size, needed, count >= 1, mipmaps, result);
    if (!out)
        return result;

    // The full-size pictures, each level drawn from them.
    const Picture full = pic;
    const Picture fullMask = mask ? *mask : Picture();
    Picture level = full, levelMask = fullMask;
    // Format 10's fourth byte: the first level's own mask; a picture
    // without one (and every later level) reads 0, as a new mask holds.
    Picture own = full;
    Picture ownMask = own.hasMask() ? own.mask() : Picture();
    std::vector<uint8_t> row;
    for (int32_t n = 0; n < count; ++n) {
        const LevelPixels p(level), m(levelMask), o(n == 0 ? ownMask : Picture());
        const int w = p.width(), h = p.height();
        // One output row, reused for every row and level.
        row.resize(size_t(w) * size_t(bpp));
        for (int y = 0; y < h; ++y) {
            const uint32_t* line = p.line(y);
            uint8_t* at = row.data();
            for (int x = 0; x < w; ++x) {
                const uint32_t v = line[x];
                // The picture's pixel as 0xRRGGBB; the top byte is not read here.
                const uint32_t r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
                switch (layout) {
                case Layout::X8R8G8B8:
                    // Stored blue, green, red, then the fourth byte.
                    at[0] = uint8_t(b), at[1] = uint8_t(g), at[2] = uint8_t(r);
                    at[3] = uint8_t(o.at(x, y) >> 16 & 0xFF);
                    at += 4;
                    break;
                case Layout::A8R8G8B8:
                    at[0] = uint8_t(b), at[1] = uint8_t(g), at[2] = uint8_t(r);
                    // Alpha is 255 minus the mask's red: a white mask pixel gives 0 and a black
                    // one 255.
                    at[3] = uint8_t(255 - (m.at(x, y) >> 16 & 0xFF));
                    at += 4;
                    break;
                case Layout::R5G6B5: {
                    // Truncated, unlike the block encoders' rounding.
                    const uint32_t word = (r * 31 / 255) << 11 | (g * 63 / 255) << 5 | (b * 31 / 255);
                    at[0] = uint8_t(word & 0xFF), at[1] = uint8_t(word >> 8);
                    at += 2;
                    break;
                }
                }
            }
            // Writes one row at a time, then yields between rows.
            out->write(row.data(), row.size());
            result.bytes += int64_t(row.size());
            platform::yieldToEventLoop();
        }
        if (n + 1 < count) {
            // Each level is scaled from the full-size picture, not from the previous level, with
            // sides halved by integer division: 100x60, 50x30, 25x15. This matches what
            // pixelLevelsBytes counted.
            level = platform::ui::scaledPicture(full, level.width() / 2, level.height() / 2);
            if (mask)
                levelMask = platform::ui::scaledPicture(fullMask, levelMask.width() / 2, levelMask.height() / 2);
        }
        platform::yieldToEventLoop();
    }
    finishTarget(*out, result);
    return result;
}

} // namespace

// Halves both sides after each level and stops once either side reaches 0; e.g. 4x1 with 3 levels
// counts only the 4x1 level, because the next level would be 2x0.
int64_t pixelLevelsBytes(int64_t width, int64_t height, int32_t count, int32_t bytesPerPixel) {
    int64_t total = 0;
    for (int32_t n = 0; n < count && width > 0 && height > 0; ++n) {
        total += width * height * bytesPerPixel;
        width /= 2;
        height /= 2;
    }
    return total;
}

PixelWrite injectX8R8G8B8(const bitmsecondstruct& record, const Picture& pic, const platform::FolderItem* mapFile) {
    return inject(Layout::X8R8G8B8, record, pic, nullptr, mapFile);
}

PixelWrite injectA8R8G8B8(const bitmsecondstruct& record, const Picture& pic, const Picture& mask,
                          const platform::FolderItem* mapFile) {
    return inject(Layout::A8R8G8B8, record, pic, &mask, mapFile);
}

PixelWrite injectR5G6B5(const bitmsecondstruct& record, const Picture& pic, const platform::FolderItem* mapFile) {
    return inject(Layout::R5G6B5, record, pic, nullptr, mapFile);
}

} // namespace BitmGlobals

} // namespace ostrel
