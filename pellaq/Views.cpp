#include "pellaq/Views.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

namespace pellaq {

namespace {

// True when `b` is a continuation byte.
bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }

void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// The styles draw no focus on a text view, and a read-only one shows no
// caret: the focus is drawn as an outline over the frame.
class TextViewWidget : public QPlainTextEdit {
public:
    explicit TextViewWidget(QWidget* parent) : QPlainTextEdit(parent) {}

protected:
    bool event(QEvent* e) override {
        const bool handled = QPlainTextEdit::event(e);
        if (e->type() == QEvent::Paint && hasFocus()) {
            QPainter p(this);
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        return handled;
    }
};

class SpinnerWidget : public QWidget {
public:
    explicit SpinnerWidget(QWidget* parent) : QWidget(parent) {
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }
    QTimer timer_;
    int step_ = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!timer_.isActive())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double side = std::min(width(), height());
        p.translate(width() / 2.0, height() / 2.0);
        QPen pen(palette().color(QPalette::WindowText));
        pen.setWidthF(side / 10);
        pen.setCapStyle(Qt::RoundCap);
        for (int i = 0; i < 12; ++i) {
            QColor c = pen.color();
            c.setAlphaF(0.15 + 0.85 * double((i - step_ + 12) % 12) / 11.0);
            pen.setColor(c);
            p.setPen(pen);
            p.drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.45));
            p.rotate(30);
        }
    }
};

} // namespace

std::string decodeFileText(const char* cString) {
    std::string out;
    if (!cString)
        return out;
    const auto* s = reinterpret_cast<const unsigned char*>(cString);
    size_t i = 0;
    while (s[i]) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        // Length, and the range of the second byte that keeps the sequence
        // short and outside the surrogates (RFC 3629).
        int n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            n = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        }
        if (n == 0) {
            appendReplacement(out);
            ++i;
            continue;
        }
        // The longest valid start of a sequence is one replacement.
        size_t k = 1;
        if (s[i + 1] >= lo && s[i + 1] <= hi) {
            k = 2;
            while (k < size_t(n) && cont(s[i + k]))
                ++k;
        }
        if (k == size_t(n))
            out.append(reinterpret_cast<const char*>(s + i), k);
        else
            appendReplacement(out);
        i += k;
    }
    return out;
}

TextView::TextView(platform::ui::Window& w, std::string name, platform::ui::Rect r, unsigned anchors)
    : Control(w, std::move(name), r, anchors, new TextViewWidget(w.content())) {
    auto* e = static_cast<QPlainTextEdit*>(widget_.data());
    e->setReadOnly(true);
    // A Tab stop, so that a long text is read by the keyboard too: the
    // caret and the arrow and page keys move through it.
    e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(11);
    setLayoutFont(fixed);
}

std::string TextView::text() const {
    return static_cast<QPlainTextEdit*>(widget_.data())->toPlainText().toStdString();
}

void TextView::setText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // DIZ texts are written with CR LF line ends.
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    static_cast<QPlainTextEdit*>(widget_.data())->setPlainText(shown);
}

Spinner::Spinner(platform::ui::Window& w, std::string name, platform::ui::Rect r, unsigned anchors)
    : Control(w, std::move(name), r, anchors, new SpinnerWidget(w.content())) {}

bool Spinner::animating() const { return static_cast<SpinnerWidget*>(widget_.data())->timer_.isActive(); }

void Spinner::setAnimating(bool on) {
    auto* s = static_cast<SpinnerWidget*>(widget_.data());
    if (on == s->timer_.isActive())
        return;
    if (on)
        s->timer_.start();
    else
        s->timer_.stop();
    s->update();
}

platform::ui::StaticText* addPlainText(platform::ui::Window& w, std::string name, platform::ui::Rect r,
                                       unsigned anchors, const std::string& text) {
    auto* t = w.add<platform::ui::StaticText>(std::move(name), r, anchors, std::string());
    static_cast<QLabel*>(t->widget())->setTextFormat(Qt::PlainText);
    t->setText(text);
    return t;
}

} // namespace pellaq
