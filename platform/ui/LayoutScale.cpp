#include "platform/ui/LayoutScale.h"

#include "platform/ui/Window.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// Qt's own default, 9 points at 96 dots per inch: what a desktop gives when
// nobody chose a size. A platform theme reports only the size in force,
// chosen or not, so it cannot tell the default apart.
constexpr double kDefaultPixels = 12;

double applicationFontPixels() {
    const QFont font = QGuiApplication::font();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96;
    return font.pointSizeF() * dpi / 72;
}
} // namespace

LayoutScale LayoutScale::ofDesktop() {
    // Whole pixels for the text; the rectangles grow as the text does.
    return forTextPixels(static_cast<int>(std::lround(kTextPixels * applicationFontPixels() / kDefaultPixels)));
}

LayoutScale LayoutScale::forTextPixels(int pixels) { return LayoutScale(std::max(pixels, kTextPixels)); }

int LayoutScale::textPixels(int layoutPixels) const {
    return std::max(1, static_cast<int>(std::lround(layoutPixels * factor())));
}

QFont LayoutScale::font() const {
    QFont font;
    font.setPixelSize(textPixels_);
    return font;
}

int LayoutScale::drawn(int layout) const { return static_cast<int>(std::lround(layout * factor())); }

QPoint LayoutScale::drawn(QPoint layout) const { return {drawn(layout.x()), drawn(layout.y())}; }

QSize LayoutScale::drawn(QSize layout) const { return {drawn(layout.width()), drawn(layout.height())}; }

QRect LayoutScale::drawn(const Rect& r) const {
    const int left = drawn(r.left), top = drawn(r.top);
    return {left, top, drawn(r.left + r.width) - left, drawn(r.top + r.height) - top};
}

int LayoutScale::layout(int drawn) const { return static_cast<int>(std::lround(drawn / factor())); }

QPoint LayoutScale::layout(QPoint drawn) const { return {layout(drawn.x()), layout(drawn.y())}; }

QSize LayoutScale::layout(QSize drawn) const { return {layout(drawn.width()), layout(drawn.height())}; }

Rect LayoutScale::layout(const QRect& r) const {
    const int left = layout(r.x()), top = layout(r.y());
    return {left, top, layout(r.x() + r.width()) - left, layout(r.y() + r.height()) - top};
}

QPoint LayoutScale::layoutPixel(QPointF drawn) const {
    return {static_cast<int>(std::floor(drawn.x() / factor())), static_cast<int>(std::floor(drawn.y() / factor()))};
}

QPoint LayoutScale::firstDrawnPixel(QPoint layout) const {
    return {static_cast<int>(std::ceil(layout.x() * factor())), static_cast<int>(std::ceil(layout.y() * factor()))};
}

} // namespace platform::ui
