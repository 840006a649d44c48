// What the encoders and injectors share: reading a level's pixels, the
// one-at-a-time guard, and the checks made before the first byte.
#pragma once

#include "ostrel/textures/Encoders.h"
#include "platform/core/BinaryStream.h"

#include <QImage>

#include <algorithm>
#include <memory>

namespace ostrel::BitmGlobals {

inline constexpr const char* kInjectionRunning = "Another picture is being injected. Wait until it is done.";
inline constexpr const char* kNoBitmapsMap = "The bitmaps.map file wasn't in the same folder as the map.";

// A level's pixels as 0xFFRRGGBB rows. Coordinates past the right or bottom
// edge read the edge pixel; a picture with no pixels has no rows (black).
class LevelPixels {
public:
    explicit LevelPixels(const platform::ui::Picture& p) {
        if (p.isNull())
            return;
        image_ = p.image().format() == QImage::Format_RGB32 ? p.image() : p.image().convertToFormat(QImage::Format_RGB32);
    }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    // Row y (clamped), or null when there is no pixel.
    const uint32_t* line(int y) const {
        if (image_.isNull())
            return nullptr;
        return reinterpret_cast<const uint32_t*>(image_.constScanLine(std::clamp(y, 0, image_.height() - 1)));
    }
    int column(int x) const { return std::clamp(x, 0, std::max(image_.width() - 1, 0)); }
    uint32_t at(int x, int y) const {
        const uint32_t* l = line(y);
        return l ? l[column(x)] : 0xFF000000u;
    }

private:
    QImage image_;
};

// Held while an encoder or injector runs.
class InjectionGuard {
public:
    InjectionGuard();
    ~InjectionGuard();
    InjectionGuard(const InjectionGuard&) = delete;
    InjectionGuard& operator=(const InjectionGuard&) = delete;
    bool granted() const { return granted_; }

private:
    bool granted_ = false;
};

// bitmaps.map beside mapFile opened for writing at `offset`, once every
// check has passed: a map, the file there, something to write (`levels`
// said as the record has it), [offset, offset + size) inside the file and
// the `needed` bytes within it. Null, with result.message set, otherwise.
std::shared_ptr<platform::BinaryStream> openTarget(const platform::FolderItem* mapFile, int64_t offset, int64_t size,
                                                   int64_t needed, bool writesSomething, int32_t levels,
                                                   PixelWrite& result);
// Flushes the stream and records whether the writes went through.
void finishTarget(platform::BinaryStream& out, PixelWrite& result);

} // namespace ostrel::BitmGlobals
