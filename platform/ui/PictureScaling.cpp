/*
 * Makes a new colour-only picture from src: converted to RGB32, resized smoothly without keeping
 * aspect ratio, and returned without a mask.
 */
#include "platform/ui/PictureScaling.h"

namespace platform::ui {

Picture scaledPicture(const Picture& src, int width, int height) {
    if (src.isNull() || width <= 0 || height <= 0)
        return {};
    QImage colour = src.image().format() == QImage::Format_RGB32 ? src.image()
                                                                   : src.image().convertToFormat(QImage::Format_RGB32);
    // At the same size no resampling happens.
    if (colour.width() != width || colour.height() != height)
        colour = colour.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (colour.format() != QImage::Format_RGB32)
        colour = colour.convertToFormat(QImage::Format_RGB32);
    return Picture(colour);
}

} // namespace platform::ui
