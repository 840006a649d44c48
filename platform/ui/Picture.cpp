#include "platform/ui/Picture.h"

#include "platform/ui/Modal.h"

#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform::ui {

namespace {

QImage asRgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

// dst = src through mask over dst, all three the same size.
void blendThrough(QImage& dst, const QImage& src, const QImage& mask, int x0, int y0) {
    const int w = std::min(src.width(), dst.width() - x0), h = std::min(src.height(), dst.height() - y0);
    for (int y = std::max(0, -y0); y < h; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(y + y0));
        const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        const auto* m = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
        for (int x = std::max(0, -x0); x < w; ++x) {
            const uint32_t sp = s[x], mp = m[x], dp = d[x + x0];
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t t = (mp >> shift) & 0xFF; // transparency of this channel
                const uint32_t c = (((sp >> shift) & 0xFF) * (255 - t) + ((dp >> shift) & 0xFF) * t + 127) / 255;
                out |= c << shift;
            }
            d[x + x0] = out;
        }
    }
}

} // namespace

Picture::Picture(const QImage& image) : image_(image) {}

Picture Picture::make(int width, int height) {
    Picture p;
    if (width <= 0 || height <= 0)
        return p;
    p.image_ = QImage(width, height, QImage::Format_RGB32);
    if (!p.image_.isNull())
        p.image_.fill(0xFF000000u);
    return p;
}

void Picture::setPixel(int x, int y, int red, int green, int blue) {
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return;
    if (image_.format() != QImage::Format_RGB32)
        image_ = asRgb32(image_);
    scanLine(y)[x] = 0xFF000000u | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
}

uint32_t Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    return image_.pixel(x, y) | 0xFF000000u;
}

void Picture::fill(int red, int green, int blue) {
    image_.fill(QColor(red & 0xFF, green & 0xFF, blue & 0xFF));
}

Picture& Picture::mask() {
    if (!mask_)
        mask_ = std::make_shared<Picture>(make(std::max(width(), 1), std::max(height(), 1)));
    return *mask_;
}

void Picture::drawPicture(const Picture& src, int x, int y) { drawPicture(src, x, y, src.width(), src.height()); }

void Picture::drawPicture(const Picture& src, int x, int y, int w, int h) {
    if (isNull() || src.isNull() || w <= 0 || h <= 0)
        return;
    if (image_.format() != QImage::Format_RGB32)
        image_ = asRgb32(image_);
    const bool scaled = w != src.width() || h != src.height();
    if (!src.hasMask()) {
        if (!scaled && x == 0 && y == 0 && w == width() && h == height()) {
            image_ = asRgb32(src.image_);
            image_.detach();
            return;
        }
        QPainter p(&image_);
        p.drawImage(QRect(x, y, w, h), src.image_);
        return;
    }
    QImage colour = asRgb32(src.image_), mask = asRgb32(src.mask_->image_);
    if (mask.size() != colour.size())
        mask = mask.scaled(colour.size());
    if (scaled) {
        colour = colour.scaled(w, h);
        mask = mask.scaled(w, h);
    }
    blendThrough(image_, colour, mask, x, y);
}

bool savePicture(const Picture& picture, const std::string& path, const std::string& format) {
    namespace fs = std::filesystem;
    if (picture.isNull() || path.empty())
        return false;
    std::string fmt = format;
    if (fmt.empty()) {
        fmt = fs::path(path).extension().string();
        if (!fmt.empty() && fmt[0] == '.')
            fmt.erase(0, 1);
    }
    if (fmt.empty())
        fmt = "png";
    const std::string temp = path + ".tmp~";
    bool ok = false;
    {
        QImageWriter writer(QString::fromStdString(temp), QByteArray::fromStdString(fmt));
        ok = writer.canWrite() && writer.write(picture.image());
    }
    std::error_code ec;
    if (ok)
        fs::rename(temp, path, ec);
    if (!ok || ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

PictureExport exportPicture(const Picture& picture) {
    ModalRequest r;
    r.kind = ModalKind::ExportPicture;
    const ModalAnswer a = runModal(r);
    if (!a.accepted || a.path.empty())
        return PictureExport::Cancelled;
    return savePicture(picture, a.path.string(), a.format) ? PictureExport::Saved : PictureExport::Failed;
}

} // namespace platform::ui
