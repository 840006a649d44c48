#include "platform/ui/TabPanel.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>

namespace platform::ui {

namespace {

// Keeps the tabs on the panel's edge whenever the panel moves, resizes,
// shows or hides.
class Follower : public QObject {
public:
    Follower(QObject* parent, std::function<void()> place) : QObject(parent), place_(std::move(place)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place_();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> place_;
};

// The pages' keys, pressed on the tabs or on a control of a page: Ctrl+Tab
// and Ctrl+PgDn turn to the next page, Ctrl+Shift+Tab and Ctrl+PgUp to the
// one before, round at the ends. Seen before the control with the focus:
// a list takes Ctrl+PgDn for itself.
class PageKeys : public QObject {
public:
    PageKeys(QObject* parent, std::function<bool(const QWidget*)> within, std::function<void(int)> turn)
        : QObject(parent), within_(std::move(within)), turn_(std::move(turn)) {
        qApp->installEventFilter(this);
    }
    ~PageKeys() override {
        if (qApp)
            qApp->removeEventFilter(this);
    }
    PageKeys(const PageKeys&) = delete;
    PageKeys& operator=(const PageKeys&) = delete;

    static int stepOf(const QKeyEvent& k) {
        const Qt::KeyboardModifiers mods = k.modifiers() & ~Qt::KeypadModifier;
        const bool shift = mods & Qt::ShiftModifier;
        if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
            return 0;
        switch (k.key()) {
        case Qt::Key_Tab: return shift ? -1 : 1;
        case Qt::Key_Backtab: return -1;
        case Qt::Key_PageDown: return shift ? 0 : 1;
        case Qt::Key_PageUp: return shift ? 0 : -1;
        default: return 0;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const int step = stepOf(*static_cast<QKeyEvent*>(e));
        if (!step || !within_(static_cast<QWidget*>(watched)))
            return false;
        turn_(step);
        return true;
    }

private:
    std::function<bool(const QWidget*)> within_;
    std::function<void(int)> turn_;
};

} // namespace

TabPanel::TabPanel(Window& w, std::string name, Rect r, unsigned anchors, const std::vector<std::string>& captions)
    : PagePanel(w, std::move(name), r, anchors, static_cast<int>(captions.size())) {
    // The frame of the pages, over the whole panel as drawn.
    auto* frame = new QFrame(widget_);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(0, 0, widget_->width(), widget_->height());
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->show();

    // The tabs belong to the window's content, beside the panel, so they
    // take clicks while the panel itself lets them through to its pages.
    tabs_ = new QTabBar(w.content());
    tabs_->setObjectName(QString::fromStdString(this->name() + ".tabs"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // Tab reaches the tabs, and Left and Right on them turn the pages.
    tabs_->setFocusPolicy(Qt::TabFocus);
    for (const auto& c : captions)
        tabs_->addTab(QString::fromStdString(c));
    QObject::connect(tabs_, &QTabBar::currentChanged, [this](int page) {
        PagePanel::setValue(page);
        if (Change)
            Change();
    });
    follower_ = new Follower(widget_, [this, frame] {
        if (widget_)
            frame->setGeometry(0, 0, widget_->width(), widget_->height());
        placeTabs();
    });
    widget_->installEventFilter(follower_);
    new PageKeys(
        tabs_, [this](const QWidget* w) { return w == tabs_ || pageHolding(w) >= 0; },
        [this](int step) { turnByKey(step); });
    placeTabs();
    tabs_->show();
}

TabPanel::~TabPanel() {
    if (tabs_)
        delete tabs_.data();
}

void TabPanel::placeTabs() {
    if (!tabs_ || !widget_)
        return;
    const QRect g = widget_->geometry();
    const QSize s = tabs_->sizeHint();
    const int width = std::min(s.width(), g.width());
    tabs_->setGeometry(g.x() + (g.width() - width) / 2, g.y() - s.height() / 2, width, s.height());
    tabs_->setVisible(widget_->isVisibleTo(widget_->parentWidget()));
}

void TabPanel::turnByKey(int step) {
    const int count = pageCount();
    if (!tabs_ || count < 2)
        return;
    // The control with the focus goes with its page: the focus waits on the
    // tabs, so that no other control takes it on the way.
    const bool onPage = pageHolding(QApplication::focusWidget()) >= 0;
    tabs_->setFocus(Qt::TabFocusReason);
    const int page = ((value() + step) % count + count) % count;
    setValue(page);
    if (!onPage)
        return;
    // Then on to the new page's first control in the Tab order, as it
    // would be reached from the tabs.
    for (QWidget* w = tabs_->nextInFocusChain(); w && w != tabs_; w = w->nextInFocusChain())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && pageHolding(w) == page) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

std::string TabPanel::caption(int page) const {
    return tabs_ ? tabs_->tabText(page).toStdString() : std::string();
}

void TabPanel::setValue(int page) {
    if (page < 0 || page >= pageCount())
        return;
    if (tabs_ && tabs_->currentIndex() != page)
        tabs_->setCurrentIndex(page); // turns up the page through its tab
    else
        PagePanel::setValue(page);
}

void TabPanel::clickTab(int page) {
    if (!tabs_ || page < 0 || page >= tabs_->count())
        return;
    const QPointF at = tabs_->tabRect(page).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, tabs_->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(tabs_, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, tabs_->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(tabs_, &release);
}

Rect TabPanel::tabsRect() const {
    const QRect g = tabs_ ? tabs_->geometry() : QRect();
    return {g.x(), g.y(), g.width(), g.height()};
}

void TabPanel::detach() {
    PagePanel::detach();
    if (tabs_)
        tabs_->blockSignals(true);
    Change = nullptr;
}

} // namespace platform::ui
