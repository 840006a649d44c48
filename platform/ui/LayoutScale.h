// How much larger than their layout the fixed-layout windows are drawn. The
// layouts fit the desktop's default text size; a user who raised the text
// size gets every rectangle and every text of such a window grown by one
// factor, so the texts keep their room. The program only sees layout pixels.
#pragma once

#include <QFont>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

namespace platform::ui {

struct Rect;

class LayoutScale {
public:
    // The size, in pixels, of the layouts' text at the default size.
    static constexpr int kTextPixels = 9;

    LayoutScale() = default;
    // The scale for the application's font as it stands.
    static LayoutScale ofDesktop();
    // The scale that draws the layouts' text at this many pixels.
    static LayoutScale forTextPixels(int pixels);

    double factor() const { return double(textPixels_) / kTextPixels; }
    int textPixels() const { return textPixels_; }
    // A text of `layoutPixels` as drawn.
    int textPixels(int layoutPixels) const;
    // The windows' font, drawn at this scale.
    QFont font() const;

    // A length, point or rectangle of the layout as drawn, and back. Both
    // edges of a rectangle are scaled, so rectangles that touch still touch.
    int drawn(int layout) const;
    QPoint drawn(QPoint layout) const;
    QSize drawn(QSize layout) const;
    QRect drawn(const Rect& layout) const;
    int layout(int drawn) const;
    QPoint layout(QPoint drawn) const;
    QSize layout(QSize drawn) const;
    Rect layout(const QRect& drawn) const;

    // Points taken as pixels: the layout pixel a drawn point falls in, and
    // the first drawn pixel of a layout pixel.
    QPoint layoutPixel(QPointF drawn) const;
    QPoint firstDrawnPixel(QPoint layout) const;

    bool operator==(const LayoutScale&) const = default;

private:
    explicit LayoutScale(int textPixels) : textPixels_(textPixels) {}
    int textPixels_ = kTextPixels;
};

} // namespace platform::ui
