#include "platform/ui/TabPanel.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QTabBar>
#include <QCoreApplication>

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

} // namespace

TabPanel::TabPanel(Window& w, std::string name, Rect r, unsigned anchors, const std::vector<std::string>& captions)
    : PagePanel(w, std::move(name), r, anchors, static_cast<int>(captions.size())) {
    // The frame of the pages, inside the panel.
    auto* frame = new QFrame(widget_);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(0, 0, r.width, r.height);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->show();

    // The tabs belong to the window's content, beside the panel, so they
    // take clicks while the panel itself lets them through to its pages.
    tabs_ = new QTabBar(w.content());
    tabs_->setObjectName(QString::fromStdString(this->name() + ".tabs"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    tabs_->setFocusPolicy(Qt::NoFocus);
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
