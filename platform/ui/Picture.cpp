/*
 * Holds a picture as a QImage, converted to RGB32 when colour is drawn or set, with an optional
 * grey mask made on first use. Drawing copies another picture outright. When that picture has a
 * mask, drawing instead blends it through the mask, after both are scaled nearest-neighbour to the
 * drawn size. Saving encodes the image in memory and passes the bytes to replaceWithBytes.
 * exportPicture asks for a name through the modal seam, settles its path and format with
 * pictureTarget, then saves. Row loops yield to the event loop after each row.
 */
#include "platform/ui/Picture.h"

#include "platform/core/FileReplace.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform::ui {

namespace {

// An image already in RGB32 is returned unconverted.
QImage asRgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

// dst = src through a grey mask over dst; src and mask the same size. Red
// and blue are blended side by side in one word, each lane below 2^16.
void blendThrough(QImage& dst, const QImage& src, const QImage& mask, int x0, int y0) {
    // w and h stop at the destination's right and bottom edges, and the loops start at -x0 or -y0
    // when these are positive, which clips the left and top edges. The mask is read at source
    // coordinates.
    const int w = std::min(src.width(), dst.width() - x0), h = std::min(src.height(), dst.height() - y0);
    for (int y = std::max(0, -y0); y < h; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(y + y0));
        const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        const uint8_t* m = mask.constScanLine(y);
        for (int x = std::max(0, -x0); x < w; ++x) {
            // A mask value of 0 takes the source wholly; 255 keeps the destination.
            const uint32_t t = m[x], a = 255 - t; // transparency, opacity
            const uint32_t sp = s[x], dp = d[x + x0];
            // Each lane reaches at most 255*255+127 = 65152, so red never spills into the bits
            // above it. 0x7F007F adds 127 to each lane for rounding.
            uint32_t rb = (sp & 0xFF00FFu) * a + (dp & 0xFF00FFu) * t + 0x7F007Fu;
            // Divides both lanes by 255 at once, as (v + 1 + (v >> 8)) >> 8; the mask picks out
            // each lane's high byte for the v >> 8 term.
            rb = ((rb + 0x10001u + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
            uint32_t g = ((sp >> 8) & 0xFFu) * a + ((dp >> 8) & 0xFFu) * t + 0x7Fu;
            // Source green 200, destination 100, t 128: 25400+12800+127 = 38327, then
            // (38327+1+149) >> 8 = 150, the rounding of 38200/255 = 149.8.
            g = (g + 1 + (g >> 8)) >> 8;
            d[x + x0] = 0xFF000000u | rb | g << 8;
        }
        platform::yieldToEventLoop();
    }
}

// Nearest-neighbour copy of src (and its mask) at w x h.
QImage scaledTo(const QImage& src, int w, int h) {
    QImage out(w, h, src.format());
    // A size that QImage cannot allocate gives a null image, which is returned as is.
    if (out.isNull())
        return out;
    // Bytes per pixel: 4 for RGB32, 1 for a grey mask.
    const int bytes = src.depth() / 8;
    for (int y = 0; y < h; ++y) {
        // Rows and columns are picked as y * srcHeight / h, with 64-bit products so large sizes
        // cannot overflow. Scaling a height of 3 to 6 reads rows 0,0,1,1,2,2.
        const uchar* from = src.constScanLine(int(int64_t(y) * src.height() / h));
        uchar* to = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            std::memcpy(to + x * bytes, from + int64_t(x) * src.width() / w * bytes, size_t(bytes));
        platform::yieldToEventLoop();
    }
    return out;
}

QImage asGrey(const QImage& image) {
    return image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

Picture::Picture(const QImage& image) : image_(image) {}

Picture Picture::make(int width, int height, bool clear) {
    Picture p;
    // A size of zero or less leaves the picture null.
    if (width <= 0 || height <= 0)
        return p;
    p.image_ = QImage(width, height, QImage::Format_RGB32);
    // Row by row: a large picture takes a while to clear.
    for (int y = 0; clear && y < p.image_.height(); ++y) {
        // 0xFF000000 is opaque black.
        std::fill_n(p.scanLine(y), width, 0xFF000000u);
        platform::yieldToEventLoop();
    }
    return p;
}

void Picture::setPixel(int x, int y, int red, int green, int blue) {
    // Coordinates outside the picture are ignored. Each channel keeps its low 8 bits, so 300 is
    // stored as 44; a grey picture stores qGray of the three.
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return;
    if (isGrey()) {
        image_.scanLine(y)[x] = static_cast<uint8_t>(qGray(red & 0xFF, green & 0xFF, blue & 0xFF));
        return;
    }
    if (image_.format() != QImage::Format_RGB32)
        image_ = asRgb32(image_);
    scanLine(y)[x] = 0xFF000000u | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
}

uint32_t Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    // Alpha is forced to 0xFF, so a pixel inside the picture never reads as 0, and 0 marks out of
    // range.
    return image_.pixel(x, y) | 0xFF000000u;
}

void Picture::fill(int red, int green, int blue) {
    if (isGrey())
        image_.fill(uint(qGray(red & 0xFF, green & 0xFF, blue & 0xFF)));
    else
        image_.fill(QColor(red & 0xFF, green & 0xFF, blue & 0xFF));
}

Picture& Picture::mask() {
    // Made at the picture's size, at least 1x1, and filled with 0. blendThrough reads 0 as fully
    // opaque, so a new mask changes nothing drawn.
    if (!mask_) {
        mask_ = std::make_shared<Picture>();
        mask_->image_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_Grayscale8);
        mask_->image_.fill(0u);
    }
    return *mask_;
}

void Picture::drawPicture(const Picture& src, int x, int y) { drawPicture(src, x, y, src.width(), src.height()); }

void Picture::drawPicture(const Picture& src, int x, int y, int w, int h) {
    if (isNull() || src.isNull() || w <= 0 || h <= 0)
        return;
    if (image_.format() != QImage::Format_RGB32)
        image_ = asRgb32(image_);
    const bool scaled = w != src.width() || h != src.height();
    QImage colour = asRgb32(src.image_);
    if (scaled)
        colour = scaledTo(colour, w, h);
    // Without a mask, Source mode makes the source pixels replace the destination's whatever their
    // alpha.
    if (!src.hasMask()) {
        QPainter p(&image_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(x, y, colour);
        return;
    }
    QImage mask = asGrey(src.mask_->image_);
    // A mask no longer the picture's size is first stretched to it, then scaled as the colour was,
    // so blendThrough gets equal sizes.
    if (mask.size() != src.image_.size())
        mask = mask.scaled(src.image_.size());
    if (scaled)
        mask = scaledTo(mask, w, h);
    blendThrough(image_, colour, mask, x, y);
}

bool savePicture(const Picture& picture, const std::string& path, const std::string& format) {
    namespace fs = std::filesystem;
    if (picture.isNull() || path.empty())
        return false;
    std::string fmt = format;
    // With no format given, the extension names it, dot removed: "b.jpg" gives "jpg", and "notes"
    // falls back to "png".
    if (fmt.empty()) {
        fmt = fs::path(path).extension().string();
        if (!fmt.empty() && fmt[0] == '.')
            fmt.erase(0, 1);
    }
    if (fmt.empty())
        fmt = "png";
    // Encoded whole first: the file is then written as every other is.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            return false;
        QImageWriter writer(&buffer, QByteArray::fromStdString(fmt));
        // A format no writer handles fails here, before the file is touched.
        if (!writer.canWrite() || !writer.write(picture.image()))
            return false;
    }
    return platform::replaceWithBytes(path, bytes.constData(), size_t(bytes.size()));
}

PictureTarget pictureTarget(const std::filesystem::path& typed, const std::string& chosenFormat) {
    std::string ext = typed.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // Compared lower-cased with the writers' formats. "Photo.JPG" keeps its path and gives "jpg"
    // when such a writer exists. "report" with "bmp" chosen becomes "report.bmp".
    const QByteArray lower = QByteArray::fromStdString(ext).toLower();
    if (!lower.isEmpty() && QImageWriter::supportedImageFormats().contains(lower))
        return {typed, lower.toStdString()};
    // No extension, or one no writer has ("1.0"): the chosen type's is added.
    const std::string format = chosenFormat.empty() ? "png" : chosenFormat;
    std::filesystem::path path = typed;
    path += "." + format;
    return {path, format};
}

PictureExport exportPicture(const Picture& picture, const std::string& proposedName,
                            const std::filesystem::path& directory, std::filesystem::path* chosen) {
    // Cleared first so a cancel leaves it empty.
    if (chosen)
        chosen->clear();
    ModalRequest r;
    r.kind = ModalKind::ExportPicture;
    r.defaultName = proposedName;
    // The dialog starts on PNG; the format in its answer, possibly empty, goes to pictureTarget.
    r.format = "png";
    r.directory = directory;
    const ModalAnswer a = runModal(r);
    if (!a.accepted || a.path.empty())
        return PictureExport::Cancelled;
    const PictureTarget t = pictureTarget(a.path, a.format);
    if (chosen)
        *chosen = t.path;
    // The dialog asked about the name as typed; a name it did not see is asked about here.
    std::error_code ec;
    // The error_code form does not throw; an error reads as no file, and then no question is
    // asked.
    if (t.path != a.path && std::filesystem::exists(t.path, ec) &&
        !askYesNo(t.path.filename().string() + " already exists. Do you want to replace it?"))
        return PictureExport::Cancelled;
    // Failed only when encoding or replacing fails; Cancelled comes from the dialog or the replace
    // question alone.
    return savePicture(picture, t.path.string(), t.format) ? PictureExport::Saved : PictureExport::Failed;
}

} // namespace platform::ui
