// Pictures as the programs build and show them: 32-bit colour with an
// optional mask, a grey picture of the same size whose level is the
// transparency of the pixel it covers (0 opaque, 255 fully transparent).
// Drawing a picture into another goes through its mask when it has one.
#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform::ui {

class Picture {
public:
    Picture() = default;
    // Any image, shown as it is (a canvas backdrop, say).
    Picture(const QImage& image); // NOLINT: implicit on purpose

    // A new black picture of width x height at 32 bits; null when it cannot
    // be made. A caller that sets every pixel itself may leave it unclear.
    static Picture make(int width, int height, bool clear = true);

    bool isNull() const { return image_.isNull(); }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    // Rows of 0xFFRRGGBB pixels for filling a colour picture quickly.
    uint32_t* scanLine(int y) { return reinterpret_cast<uint32_t*>(image_.scanLine(y)); }
    // Rows of grey levels, for a mask.
    uint8_t* greyLine(int y) { return image_.scanLine(y); }
    bool isGrey() const { return image_.format() == QImage::Format_Grayscale8; }
    void setPixel(int x, int y, int red, int green, int blue);
    // The pixel's 0xFFRRGGBB value; 0 outside the picture.
    uint32_t pixel(int x, int y) const;
    void fill(int red, int green, int blue);

    // The mask, a grey picture made (opaque black) at the picture's size on first use.
    Picture& mask();
    bool hasMask() const { return mask_ != nullptr; }

    // Draws src with its top left at (x, y), at its own size or scaled to
    // width x height, blended through src's mask when it has one.
    void drawPicture(const Picture& src, int x, int y);
    void drawPicture(const Picture& src, int x, int y, int width, int height);

    const QImage& image() const { return image_; }

private:
    QImage image_;
    std::shared_ptr<Picture> mask_;
};

enum class PictureExport { Saved, Cancelled, Failed };

// The picture-export dialog: the user picks a file name, place and picture
// format among those the platform can write (TIFF, PNG, BMP, JPEG...); the
// picture goes to a new file renamed over the chosen one, so a failed
// export leaves an earlier file in place. The dialog starts on PNG with
// proposedName (none when empty); the name's extension, when it names a
// format the writer has, chooses the format, and a name without one gets
// the chosen type's. It starts in `directory` when one is given; `chosen`,
// when given, gets the file the user named (empty when cancelled).
PictureExport exportPicture(const Picture& picture, const std::string& proposedName = {},
                            const std::filesystem::path& directory = {}, std::filesystem::path* chosen = nullptr);

// What an export writes for the typed name and the chosen type (a writer's
// format name; empty: PNG).
struct PictureTarget {
    std::filesystem::path path;
    std::string format;
};
PictureTarget pictureTarget(const std::filesystem::path& typed, const std::string& chosenFormat);

// Writes the picture as `format` (a writer's format name such as "png",
// "tiff"; empty: by the file's extension): encoded in memory, then written
// to a new file beside `path` that takes its name (platform/core/FileReplace.h).
bool savePicture(const Picture& picture, const std::string& path, const std::string& format);

} // namespace platform::ui
