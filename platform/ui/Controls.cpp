/*
 * Wraps Qt widgets as window controls, each owning a guarded pointer to a widget made in the
 * window's content area and placed by converting its design rectangle through the window's layout
 * scale. On resize, relayout works out the anchored place in layout pixels and draws it at the
 * scale. A control put on a PagePanel anchors to the panel rather than the window, and shows only
 * while its page is turned up. Qt signals and two widget subclasses pass user input to the
 * std::function handlers, which detach clears. The driver methods send real Qt events, so they
 * take the same path as the user's clicks and keys.
 */
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

class LineEdit : public QLineEdit {
public:
    // The EditField is held by reference, and each key is offered to it before the line edit
    // handles it.
    LineEdit(EditField& owner, QWidget* parent) : QLineEdit(parent), owner_(owner) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        std::string key;
        // Keypad Enter and Return are told apart by their own strings, the same ones pressEnter
        // and pressReturn send; every other key passes the text Qt gives it.
        if (e->key() == Qt::Key_Enter)
            key = "\x03";
        else if (e->key() == Qt::Key_Return)
            key = "\r";
        else
            key = e->text().toStdString();
        // A consumed key is accepted and never reaches QLineEdit, so the handler can block a key
        // or act on it in place of the field.
        if (owner_.keyDown(key)) {
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    EditField& owner_;
};

class CanvasWidget : public QWidget {
public:
    // The widget that draws a Canvas and turns its mouse presses and click keys into calls on the
    // canvas's handlers.
    CanvasWidget(Canvas& owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The picture and the handler's drawing are in layout pixels.
        const double factor = owner_.window().layoutScale().factor();
        // At factor 1 no transform is set; at 1.5 a 100-pixel-wide drawing in layout pixels covers
        // 150 drawn pixels, and the backdrop is smoothed as it is scaled.
        if (factor != 1) {
            p.scale(factor, factor);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
        }
        // The backdrop goes first, so whatever Paint draws lies over it.
        if (owner_.hasBackdrop())
            p.drawImage(0, 0, owner_.backdrop().image());
        if (owner_.Paint)
            owner_.Paint(p);
        // An outline only: a style's focus frame may tint the picture. It
        // runs round the canvas as drawn.
        if (hasFocus()) {
            // The transform is reset so the 2-pixel frame is in widget pixels; the 1-pixel inset
            // keeps the whole pen inside rect().
            p.resetTransform();
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        const bool click = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        // Space, Return and keypad Enter count as a click only with no modifier but the keypad
        // flag, and only while the canvas takes focus, as set by setClickedByKeys.
        if (focusPolicy() != Qt::NoFocus && click && !(e->modifiers() & ~Qt::KeypadModifier)) {
            e->accept();
            owner_.pushFromKey();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The press is converted to layout pixels, the coordinates Paint draws in; a press with no
        // handler, or one the handler declines, goes on to QWidget.
        const QPoint at = owner_.window().layoutScale().layoutPixel(e->position());
        if (owner_.MouseDown && owner_.MouseDown(at.x(), at.y()))
            e->accept();
        else
            QWidget::mousePressEvent(e);
    }

private:
    Canvas& owner_;
};

// QString::fromStdString reads the bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// ---- Control

Control::Control(Window& window, std::string name, Rect rect, unsigned anchors, QWidget* widget)
    : window_(window), name_(std::move(name)), design_(rect), designContainer_(window.width(), window.height()),
      anchors_(anchors), widget_(widget) {
    // The window's size at this moment becomes designContainer_, the size that later anchoring
    // measures growth against; the widget starts at the design rectangle in drawn pixels.
    widget->setObjectName(qs(name_));
    widget->setGeometry(window.layoutScale().drawn(rect));
    widget->show();
}

Control::~Control() = default;

// Read back from the widget, so it reflects the last relayout or setSize; with no widget it
// converts an empty QRect.
Rect Control::rect() const { return window_.layoutScale().layout(widget_ ? widget_->geometry() : QRect()); }

bool Control::enabled() const { return widget_ && widget_->isEnabled(); }

void Control::setEnabled(bool on) {
    if (widget_)
        widget_->setEnabled(on);
}

// The control's own flag only; its widget may still be hidden because its page is not turned up.
bool Control::visible() const { return visible_; }

void Control::setVisible(bool on) {
    visible_ = on;
    updateVisibility();
}

void Control::placeOnPage(PagePanel& panel, int page) { panel.addToPage(*this, page); }

void Control::updateVisibility() {
    // Shown needs this flag and, on a page, the panel's own flag with this page turned up: a
    // control on page 2 of a panel showing page 0 stays hidden even after setVisible(true).
    bool shown = visible_;
    if (panel_)
        shown = shown && panel_->visible() && panel_->value() == page_;
    if (widget_)
        widget_->setVisible(shown);
}

namespace {
// `design` placed in a container that has grown by (dw, dh) since it was designed.
Rect anchored(Rect design, unsigned anchors, int dw, int dh) {
    // A control at left 10, width 80, in a container 40 wider: anchored left and right it gets
    // width 120; anchored right alone it moves to left 50; otherwise it stays at left 10. The
    // vertical edges work the same way with dh.
    const bool l = anchors & AnchorLeft, r = anchors & AnchorRight;
    const bool t = anchors & AnchorTop, b = anchors & AnchorBottom;
    if (l && r)
        design.width += dw;
    else if (r)
        design.left += dw;
    if (t && b)
        design.height += dh;
    else if (b)
        design.top += dh;
    // A container smaller than designed can make a stretched size negative; it is clamped to 0.
    design.width = std::max(design.width, 0);
    design.height = std::max(design.height, 0);
    return design;
}
} // namespace

Rect Control::placed(QSize container) const {
    // The growth since construction: designed in 400x300 and placed in 500x300 gives dw 100, dh 0.
    const int dw = container.width() - designContainer_.width();
    const int dh = container.height() - designContainer_.height();
    if (!panel_)
        return anchored(design_, anchors_, dw, dh);
    // A control on a page keeps its anchored edges within the page panel,
    // and moves with it.
    const Rect panelDesign = panel_->design_;
    // The panel is placed first by its own anchors. The control is then anchored inside it by the
    // panel's growth, not the window's. Panel at left 20, width 200, now 300; control at left 120,
    // anchored right: within-left 100 moves to 200, plus 20 gives 220.
    const Rect panelNow = panel_->placed(container);
    const Rect within{design_.left - panelDesign.left, design_.top - panelDesign.top, design_.width, design_.height};
    Rect r = anchored(within, anchors_, panelNow.width - panelDesign.width, panelNow.height - panelDesign.height);
    r.left += panelNow.left;
    r.top += panelNow.top;
    return r;
}

void Control::relayout(QSize container) {
    if (!widget_)
        return;
    // Placed in the layout's pixels, which the program reads back exactly.
    const LayoutScale& scale = window_.layoutScale();
    // The container's size is converted to layout pixels, the place is worked out there, and the
    // result is converted back to drawn pixels.
    widget_->setGeometry(scale.drawn(placed(scale.layout(container))));
}

void Control::setSize(int width, int height) {
    // The new design size is what later relayouts stretch from; until then the widget takes
    // exactly this size at its current left and top.
    design_.width = std::max(width, 0);
    design_.height = std::max(height, 0);
    if (widget_) {
        const Rect now = rect();
        widget_->setGeometry(window_.layoutScale().drawn(Rect{now.left, now.top, design_.width, design_.height}));
    }
}

void Control::setLayoutFont(const QFont& font) {
    layoutFont_ = font;
    ownFont_ = true;
    applyLayoutFont();
}

void Control::applyLayoutFont() {
    // Without an own font the widget keeps the one it inherits; nothing is applied once the widget
    // is gone.
    if (!widget_ || !ownFont_)
        return;
    QFont drawn = layoutFont_;
    // layoutFont_ keeps the layout size and only the widget's copy is scaled, so repeated rescales
    // never compound.
    drawn.setPixelSize(window_.layoutScale().textPixels(layoutFont_.pixelSize()));
    widget_->setFont(drawn);
}

int Control::layoutTextSize() const {
    if (ownFont_)
        return layoutFont_.pixelSize();
    const QFont f = widget_->font();
    // An inherited font may be sized in points, where pixelSize() is -1; QFontInfo then gives the
    // pixel size it resolves to.
    return window_.layoutScale().layout(f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize());
}

void Control::rescale() { applyLayoutFont(); }

void Control::detach() {
    // Blocking signals stops the connected lambdas, which capture this, from running after detach;
    // subclasses also clear their handlers.
    if (widget_)
        widget_->blockSignals(true);
}

// ---- PushButton

PushButton::PushButton(Window& w, std::string name, Rect r, unsigned anchors, const std::string& caption)
    : Control(w, std::move(name), r, anchors, new QPushButton(qs(caption), w.content())) {
    auto* b = static_cast<QPushButton*>(widget_.data());
    // With autoDefault off, gaining focus does not make the button a default button.
    b->setAutoDefault(false);
    // Runs for the user's clicks and for push() alike.
    QObject::connect(b, &QPushButton::clicked, [this] {
        if (Action)
            Action();
    });
}

std::string PushButton::caption() const { return static_cast<QPushButton*>(widget_.data())->text().toStdString(); }

void PushButton::setCaption(const std::string& caption) { static_cast<QPushButton*>(widget_.data())->setText(qs(caption)); }

void PushButton::push() {
    // QAbstractButton::click does nothing on a disabled button, so push() then raises no Action.
    if (widget_)
        static_cast<QPushButton*>(widget_.data())->click();
}

void PushButton::detach() {
    Control::detach();
    Action = nullptr;
}

void PushButton::pushFromKey() {
    // Checks the control's own visible flag, not whether its page shows.
    if (enabled() && visible())
        push();
}

// ---- StaticText

StaticText::StaticText(Window& w, std::string name, Rect r, unsigned anchors, const std::string& text)
    : Control(w, std::move(name), r, anchors, new QLabel(qs(text), w.content())) {
    auto* l = static_cast<QLabel*>(widget_.data());
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setWordWrap(true);
    // A label takes no clicks: one that lies over a button lets them through to it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::string StaticText::text() const { return static_cast<QLabel*>(widget_.data())->text().toStdString(); }

void StaticText::setText(const std::string& text) { static_cast<QLabel*>(widget_.data())->setText(qs(text)); }

int StaticText::textSize() const { return layoutTextSize(); }

void StaticText::setTextSize(int pixels) {
    QFont f = widget_->font();
    // Sizes below 1 become 1, because Qt does not accept a pixel size of 0 or less.
    f.setPixelSize(std::max(pixels, 1));
    setLayoutFont(f);
}

int StaticText::textWidth() const {
    // Measured in the drawn font, then divided by the factor: 151 drawn pixels at 1.5 give 100.67,
    // rounded up to 101.
    const int drawn = QFontMetrics(widget_->font()).horizontalAdvance(static_cast<QLabel*>(widget_.data())->text());
    // Rounded up: a text no wider than its room in the layout is no wider as drawn.
    return static_cast<int>(std::ceil(drawn / window().layoutScale().factor()));
}

// ---- EditField

EditField::EditField(Window& w, std::string name, Rect r, unsigned anchors, const std::string& text)
    : Control(w, std::move(name), r, anchors, new LineEdit(*this, w.content())) {
    auto* e = static_cast<QLineEdit*>(widget_.data());
    // The exact bytes given are kept, so text() can return them unchanged.
    set_ = text;
    e->setText(qs(text));
    QObject::connect(e, &QLineEdit::textChanged, [this] {
        if (TextChange)
            TextChange();
    });
}

std::string EditField::text() const {
    const QString shown = static_cast<QLineEdit*>(widget_.data())->text();
    // While the field still shows the set bytes as decoded, the bytes themselves are returned,
    // even when they are not valid UTF-8; after any edit the shown text comes back as UTF-8.
    return shown == qs(set_) ? set_ : shown.toStdString();
}

void EditField::setText(const std::string& text) {
    set_ = text;
    static_cast<QLineEdit*>(widget_.data())->setText(qs(text));
}

int EditField::maximumLength() const {
    const int n = static_cast<QLineEdit*>(widget_.data())->maxLength();
    // Qt's default maximum, 32767, reads as 0 for no limit, and so does anything at or above it.
    return n >= 32767 ? 0 : n;
}

// Zero or a negative value restores Qt's default maximum.
void EditField::setMaximumLength(int n) { static_cast<QLineEdit*>(widget_.data())->setMaxLength(n > 0 ? n : 32767); }

void EditField::setTextColor(QColor color) {
    QPalette p = widget_->palette();
    p.setColor(QPalette::Text, color);
    widget_->setPalette(p);
}

QColor EditField::textColor() const { return widget_->palette().color(QPalette::Text); }

// The application palette for this widget, which setTextColor on the widget does not change.
QColor EditField::normalTextColor() const { return QApplication::palette(widget_).color(QPalette::Text); }

// Judged by the lightness of the Base colour, the field's background, against 0.5.
bool EditField::hasDarkField() const { return widget_->palette().color(QPalette::Base).lightnessF() < 0.5; }

bool EditField::keyDown(const std::string& key) { return KeyDown ? KeyDown(key) : false; }

void EditField::pressKey(int qtKey, const std::string& text) {
    if (!widget_)
        return;
    // The events are sent at once, so they pass through LineEdit::keyPressEvent and KeyDown just
    // as real typing does.
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, qs(text));
    QCoreApplication::sendEvent(widget_, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, qs(text));
    QCoreApplication::sendEvent(widget_, &release);
}

void EditField::type(const std::string& text) {
    const QString s = qs(text);
    for (QChar c : s) {
        // The upper-cased code matches Qt's key codes for letters and digits ('a' gives
        // Qt::Key_A); the text keeps its own case.
        int key = c.toUpper().unicode();
        pressKey(key, QString(c).toStdString());
    }
}

void EditField::pressReturn() { pressKey(Qt::Key_Return, "\r"); }

void EditField::pressEnter() { pressKey(Qt::Key_Enter, "\x03"); }

void EditField::detach() {
    Control::detach();
    KeyDown = nullptr;
    TextChange = nullptr;
}

// ---- CheckBox

CheckBox::CheckBox(Window& w, std::string name, Rect r, unsigned anchors, const std::string& caption)
    : Control(w, std::move(name), r, anchors, new QCheckBox(qs(caption), w.content())) {
    // clicked comes from the user and from click(), not from setValue, so setValue raises no
    // Action.
    QObject::connect(static_cast<QCheckBox*>(widget_.data()), &QCheckBox::clicked, [this] {
        if (Action)
            Action();
    });
}

bool CheckBox::value() const { return static_cast<QCheckBox*>(widget_.data())->isChecked(); }

void CheckBox::setValue(bool on) { static_cast<QCheckBox*>(widget_.data())->setChecked(on); }

void CheckBox::click() {
    if (widget_)
        static_cast<QCheckBox*>(widget_.data())->click();
}

void CheckBox::detach() {
    Control::detach();
    Action = nullptr;
}

// ---- PopupMenu

PopupMenu::PopupMenu(Window& w, std::string name, Rect r, unsigned anchors)
    : Control(w, std::move(name), r, anchors, new QComboBox(w.content())) {
    // This signal also fires on changes made in code, such as setListIndex, so Change runs for
    // those too.
    QObject::connect(static_cast<QComboBox*>(widget_.data()), &QComboBox::currentIndexChanged, [this](int) {
        if (Change)
            Change();
    });
}

void PopupMenu::AddRow(const std::string& text) { static_cast<QComboBox*>(widget_.data())->addItem(qs(text)); }

void PopupMenu::DeleteAllRows() { static_cast<QComboBox*>(widget_.data())->clear(); }

int PopupMenu::ListCount() const { return static_cast<QComboBox*>(widget_.data())->count(); }

std::string PopupMenu::List(int row) const {
    return static_cast<QComboBox*>(widget_.data())->itemText(row).toStdString();
}

int PopupMenu::ListIndex() const { return static_cast<QComboBox*>(widget_.data())->currentIndex(); }

void PopupMenu::setListIndex(int row) { static_cast<QComboBox*>(widget_.data())->setCurrentIndex(row); }

void PopupMenu::detach() {
    Control::detach();
    Change = nullptr;
}

// ---- GroupBox

GroupBox::GroupBox(Window& w, std::string name, Rect r, unsigned anchors, const std::string& caption)
    : Control(w, std::move(name), r, anchors, new QGroupBox(qs(caption), w.content())) {}

std::string GroupBox::caption() const { return static_cast<QGroupBox*>(widget_.data())->title().toStdString(); }

// ---- PagePanel

PagePanel::PagePanel(Window& w, std::string name, Rect r, unsigned anchors, int pageCount)
    : Control(w, std::move(name), r, anchors, new QWidget(w.content())), pageCount_(pageCount) {
    // Only a frame for its pages; the page controls are the window's own children.
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PagePanel::setValue(int page) {
    // A page out of range is ignored and the current page stays; otherwise each member's
    // visibility is worked out again.
    if (page < 0 || page >= pageCount_)
        return;
    value_ = page;
    for (Control* c : members_)
        c->updateVisibility();
}

void PagePanel::addToPage(Control& c, int page) {
    // A control added twice is listed twice, and the last page given is the one it keeps.
    members_.push_back(&c);
    c.panel_ = this;
    c.page_ = page;
    c.updateVisibility();
}

int PagePanel::pageHolding(const QWidget* w) const {
    // The first member whose widget is w or contains it, so a child inside a member's widget maps
    // to that member's page.
    for (const Control* c : members_)
        if (c->widget_ && (c->widget_ == w || c->widget_->isAncestorOf(w)))
            return c->page_;
    return -1;
}

namespace detail {
// A left click as the user makes it: a press and a release at one point.
void sendClick(QWidget* w, int x, int y) {
    if (!w)
        return;
    // The event carries the global position as well as the local one; the release reports no
    // buttons held.
    const QPointF at(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}
} // namespace detail

void clickWindowAt(Window& window, int x, int y) {
    QWidget* content = window.content();
    if (!content)
        return;
    // The widget the window system gives a click there: the topmost that takes mouse events.
    const QPoint drawn = window.layoutScale().firstDrawnPixel(QPoint(x, y));
    QWidget* target = content->childAt(drawn);
    // An empty spot gives the click to the content widget itself.
    if (!target)
        target = content;
    // The drawn point is mapped from content coordinates into the target's own before sending.
    const QPoint at = target->mapFrom(content, drawn);
    detail::sendClick(target, at.x(), at.y());
}

// ---- Canvas

Canvas::Canvas(Window& w, std::string name, Rect r, unsigned anchors)
    : Control(w, std::move(name), r, anchors, new CanvasWidget(*this, w.content())) {}

void Canvas::setBackdrop(const Picture& picture) {
    backdrop_ = picture;
    // update() schedules a repaint that draws the new backdrop.
    widget_->update();
}

void Canvas::clearBackdrop() {
    backdrop_ = QImage();
    widget_->update();
}

void Canvas::click(int x, int y) {
    // The point goes to drawn pixels here, and CanvasWidget::mousePressEvent turns it back into
    // layout pixels for MouseDown.
    const QPoint at = window().layoutScale().firstDrawnPixel(QPoint(x, y));
    detail::sendClick(widget_, at.x(), at.y());
}

void Canvas::setClickedByKeys(bool on) {
    // StrongFocus lets Tab and clicks give the canvas focus, which turns on the key clicks and the
    // focus outline.
    if (widget_)
        widget_->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void Canvas::pushFromKey() {
    // The centre in layout pixels, as a click there would give it.
    if (widget_ && widget_->isEnabled() && MouseDown) {
        // A 120x80 canvas gets MouseDown(60, 40); the handler's result is not used.
        const Rect r = rect();
        MouseDown(r.width / 2, r.height / 2);
    }
}

void Canvas::detach() {
    Control::detach();
    // The handlers are cleared so that nothing later painted or clicked calls back into their
    // owner.
    MouseDown = nullptr;
    Paint = nullptr;
}

} // namespace platform::ui
