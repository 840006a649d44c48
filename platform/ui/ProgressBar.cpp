#include "platform/ui/ProgressBar.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace platform::ui {

namespace {
// Drawn by the style, a determinate bar costs most of a loading panel's
// redraw (Fusion's antialiased fills are large enough to be handed to the
// raster engine's thread pool), and an open redraws it hundreds of times. So
// the bar draws its groove and its done part itself, in the style's shapes
// and colours, once per size and palette into pictures it then only copies.
// The text still comes from the style, and so does the busy bar.

// The empty groove: base colour, a rounded outline a shade darker than the
// window, a faint shadow under its top edge.
void drawGroove(QPainter& p, const QRect& r, const QPalette& palette) {
    p.setPen(palette.window().color().darker(140));
    p.setBrush(palette.base());
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
    p.setPen(QColor(0, 0, 0, 18));
    p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
}

// The done part filling the whole groove: highlight colour with a light
// vertical gradient, rounded ends, a thin light rim inside.
void drawFilled(QPainter& p, const QRect& r, const QPalette& palette) {
    const QColor highlight = palette.highlight().color();
    const QColor outline = palette.window().color().darker(140);
    const QColor edge = highlight.darker(140);
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, highlight.lighter(120));
    shade.setColorAt(1, highlight);
    const QRect bar = r.adjusted(0, 0, -1, -1);
    p.setPen(qGray(outline.rgb()) > qGray(edge.rgb()) ? edge : outline);
    p.setBrush(shade);
    p.drawRoundedRect(bar, 2, 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(255, 255, 255, 50));
    p.drawRoundedRect(bar.adjusted(1, 1, -1, -1), 1, 1);
}

QPixmap barPicture(QSize size, qreal ratio, const QPalette& palette, bool filled, bool mirrored) {
    QPixmap pic(size * ratio);
    pic.setDevicePixelRatio(ratio);
    pic.fill(Qt::transparent);
    QPainter p(&pic);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (mirrored) {
        p.translate(size.width(), 0);
        p.scale(-1, 1);
    }
    // Pixel centres: one-pixel lines fall on whole pixels.
    p.translate(0.5, 0.5);
    const QRect r(QPoint(0, 0), size);
    drawGroove(p, r, palette);
    if (filled)
        drawFilled(p, r, palette);
    return pic;
}

class ProgressBarWidget : public QProgressBar {
public:
    ProgressBarWidget(ProgressBar& owner, QWidget* parent) : QProgressBar(parent), owner_(owner) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint at = e->position().toPoint();
        if (owner_.MouseDown && owner_.MouseDown(at.x(), at.y()))
            e->accept();
        else
            QProgressBar::mousePressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        if (maximum() <= minimum() || width() < 3 || height() < 3) {
            QProgressBar::paintEvent(e);
            return;
        }
        QStyleOptionProgressBar o;
        initStyleOption(&o);
        QPainter p(this);
        paintBar(p, o);
        if (o.textVisible) {
            o.rect = style()->subElementRect(QStyle::SE_ProgressBarLabel, &o, this);
            style()->drawControl(QStyle::CE_ProgressBarLabel, &o, &p, this);
        }
    }

private:
    void paintBar(QPainter& p, const QStyleOptionProgressBar& o) {
        const QRect r = o.rect;
        const bool mirrored = (o.direction == Qt::RightToLeft) != o.invertedAppearance;
        const qreal ratio = devicePixelRatioF();
        const Look look{r.size(), ratio, mirrored, o.palette.window().color().rgba(),
                        o.palette.base().color().rgba(), o.palette.highlight().color().rgba()};
        if (look != look_) {
            empty_ = barPicture(r.size(), ratio, o.palette, false, mirrored);
            full_ = barPicture(r.size(), ratio, o.palette, true, mirrored);
            look_ = look;
        }
        const qint64 steps = qint64(o.maximum) - o.minimum;
        const qint64 done = std::clamp<qint64>(qint64(o.progress) - o.minimum, 0, steps);
        const int width = int(done * r.width() / steps);
        if (done == steps) {
            p.drawPixmap(r.topLeft(), full_);
            return;
        }
        p.drawPixmap(r.topLeft(), empty_);
        // The open end is cut square, with a dark edge and a faint shadow
        // beyond it (the shadow, as the style's, falls on the groove's edge
        // at 0%); the rim closes in the fill's last column.
        const int cut = width - 1; // columns of the fill
        auto column = [&](int x) { return r.left() + (mirrored ? r.width() - 1 - x : x); };
        const int top = r.top() + 1, bottom = r.bottom() - 1;
        if (cut > 0) {
            const int from = mirrored ? r.width() - cut : 0;
            p.drawPixmap(QRect(r.left() + from, r.top(), cut, r.height()), full_,
                         QRectF(from * ratio, 0, cut * ratio, r.height() * ratio));
        }
        if (cut >= 3) {
            p.setPen(QColor(255, 255, 255, 50));
            p.drawLine(column(cut - 1), top + 1, column(cut - 1), bottom - 1);
        }
        p.setPen(o.palette.highlight().color().darker(140));
        p.drawLine(column(cut), top, column(cut), bottom);
        p.setPen(QColor(0, 0, 0, 35));
        p.drawLine(column(cut + 1), top, column(cut + 1), bottom);
    }

    // What the two pictures were drawn for.
    struct Look {
        QSize size;
        qreal ratio = 0;
        bool mirrored = false;
        QRgb window = 0, base = 0, highlight = 0;
        bool operator==(const Look&) const = default;
    };
    ProgressBar& owner_;
    Look look_;
    QPixmap empty_, full_; // the groove alone, and filled to the end
};
} // namespace

ProgressBar::ProgressBar(Window& w, std::string name, Rect r, unsigned anchors)
    : Control(w, std::move(name), r, anchors, new ProgressBarWidget(*this, w.content())) {}

void ProgressBar::click(int x, int y) { detail::sendClick(widget_, x, y); }

void ProgressBar::detach() {
    Control::detach();
    MouseDown = nullptr;
}

int ProgressBar::maximum() const { return static_cast<QProgressBar*>(widget_.data())->maximum(); }

void ProgressBar::setMaximum(int m) { static_cast<QProgressBar*>(widget_.data())->setMaximum(m); }

int ProgressBar::value() const { return static_cast<QProgressBar*>(widget_.data())->value(); }

void ProgressBar::setValue(int v) { static_cast<QProgressBar*>(widget_.data())->setValue(v); }

bool ProgressBar::textShown() const { return static_cast<QProgressBar*>(widget_.data())->isTextVisible(); }

void ProgressBar::setTextShown(bool shown) { static_cast<QProgressBar*>(widget_.data())->setTextVisible(shown); }

} // namespace platform::ui
