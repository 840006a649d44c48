#include "platform/ui/Window.h"

#include "platform/core/FileTypes.h"
#include "platform/ui/Menu.h"
#include "platform/ui/QtPaths.h"
#include "platform/ui/ScreenFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace platform::ui {

namespace {

std::vector<FolderItem> localFiles(const QMimeData* data) {
    std::vector<FolderItem> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (auto path = localPath(url))
            files.emplace_back(*path);
    return files;
}

class Host : public QMainWindow {
public:
    explicit Host(Window& w) : window_(w) {}
    Window& window_;

private:
    bool framed_ = false;

protected:
    void showEvent(QShowEvent* e) override {
        QMainWindow::showEvent(e);
        window_.hostShown();
    }
    void hideEvent(QHideEvent* e) override {
        QMainWindow::hideEvent(e);
        window_.hostHidden();
    }
    void closeEvent(QCloseEvent* e) override {
        if (window_.hostCloseRequested())
            e->accept();
        else
            e->ignore();
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowActivate)
            window_.hostActivated();
        noticeFrame(e->type());
        const bool handled = QMainWindow::event(e);
        if (e->type() == QEvent::ApplicationFontChange)
            window_.hostFontChanged();
        return handled;
    }
    // A window manager frames a window only once it is mapped, after it was
    // fitted to the screen without one; not every one moves the window in
    // doing so, but it is drawn after.
    void noticeFrame(QEvent::Type type) {
        if (framed_ || !isVisible())
            return;
        if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::WindowActivate &&
            type != QEvent::UpdateRequest && type != QEvent::Paint)
            return;
        if (frameAround(this).isNull())
            return;
        framed_ = true;
        window_.hostFramed();
    }
    void keyPressEvent(QKeyEvent* e) override {
        window_.hostKey(e->key());
        QMainWindow::keyPressEvent(e);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        std::vector<std::filesystem::path> paths;
        for (const auto& f : localFiles(e->mimeData()))
            paths.push_back(f.path());
        if (!window_.acceptableFiles(paths).empty())
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        std::vector<std::filesystem::path> paths;
        for (const auto& f : localFiles(e->mimeData()))
            paths.push_back(f.path());
        auto files = window_.acceptableFiles(paths);
        if (files.empty()) {
            e->ignore();
            return;
        }
        e->acceptProposedAction();
        window_.hostDropped(files);
    }
};

class Content : public QWidget {
public:
    explicit Content(Window& w) : window_(w) {}
    Window& window_;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        window_.layoutControls();
    }
};

struct Registry {
    std::vector<std::pair<std::type_index, Window*>> implicit; // in order of making
    std::vector<Window*> pendingDelete;
    std::vector<Window*> activated; // every window, the one activated last at the back
};
Registry& registry() {
    static Registry r;
    return r;
}

// F10 opens the window's menu bar at its first menu, as on the GNOME and
// KDE desktops; from there the arrow keys go through the menus.
void openMenusOnF10(QMainWindow* host) {
    static const char* const kName = "platform.ui.openMenus";
    if (host->findChild<QShortcut*>(kName, Qt::FindDirectChildrenOnly))
        return;
    auto* key = new QShortcut(QKeySequence(Qt::Key_F10), host);
    key->setObjectName(kName);
    QObject::connect(key, &QShortcut::activated, host, [host] {
        auto* bar = qobject_cast<QMenuBar*>(host->menuWidget());
        if (!bar)
            return;
        for (QAction* menu : bar->actions())
            if (menu->isVisible() && menu->isEnabled()) {
                bar->setActiveAction(menu);
                return;
            }
    });
}

// A window shown as a sheet within this one is a Qt child of it from then
// on, but its own Window owns it and its controls point into it: Qt must
// not delete it with this one. It is hidden, which ends a sheet still up,
// and handed back as a window of its own.
void releaseSheetsOf(QWidget* host) {
    for (QObject* child : host->children()) {
        auto* sheet = dynamic_cast<Host*>(child);
        if (!sheet)
            continue;
        sheet->hide();
        sheet->setParent(nullptr, sheet->windowFlags());
    }
}

bool fileMatches(const std::string& typeName, const FolderItem& f) {
    if (typeName.rfind("special/any", 0) == 0)
        return true;
    return FileTypes::matches(typeName, f.name());
}

} // namespace

Window::Window() {
    auto* host = new Host(*this);
    host_ = host;
    auto* content = new Content(*this);
    content_ = content;
    host->setCentralWidget(content);
    host->setAttribute(Qt::WA_DeleteOnClose, false);
    // The controls sit where the windows' layouts put them and are as wide
    // as their texts in the layout's font: the desktop's font, sized in
    // points, would outgrow them; its family is kept, and its size beyond the
    // default grows the whole window. The menu bar takes the font too, so it
    // never grows into the content's height.
    scale_ = LayoutScale::ofDesktop();
    host->setFont(scale_.font());
}

Window::~Window() {
    if (drawer_)
        drawer_->drawerOf_ = nullptr;
    if (drawerOf_)
        drawerOf_->drawer_ = nullptr;
    // Signals raised while Qt tears the widgets down must not reach handlers
    // of a subclass that is already gone.
    for (auto& c : controls_)
        c->detach();
    auto& activated = registry().activated;
    activated.erase(std::remove(activated.begin(), activated.end(), this), activated.end());
    auto& implicit = registry().implicit;
    for (auto it = implicit.begin(); it != implicit.end(); ++it)
        if (it->second == this) {
            implicit.erase(it);
            break;
        }
    if (host_) {
        releaseSheetsOf(host_);
        host_->blockSignals(true);
        delete host_.data();
    }
}

std::string Window::title() const { return host_ ? host_->windowTitle().toStdString() : std::string(); }

void Window::setTitle(const std::string& title) { host_->setWindowTitle(QString::fromStdString(title)); }

namespace {
int drawnLimit(const LayoutScale& scale, int layout) {
    return layout >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : std::min(scale.drawn(layout), QWIDGETSIZE_MAX);
}
} // namespace

void Window::setSize(int width, int height) {
    const QSize drawn = scale_.drawn(QSize(width, height));
    host_->resize(drawn.width(), drawn.height() + menuHeight_);
    if (host_->isVisible())
        keepWithinScreen();
}

int Window::width() const { return scale_.layout(host_->width()); }

int Window::height() const { return scale_.layout(host_->height() - menuHeight_); }

void Window::setPosition(int left, int top) { host_->move(left, top); }

void Window::setMinimumSize(int width, int height) {
    minimum_ = QSize(width, height);
    host_->setMinimumSize(drawnLimit(scale_, width), drawnLimit(scale_, height) + menuHeight_);
}

void Window::setMaximumSize(int width, int height) {
    maximum_ = QSize(width, height);
    host_->setMaximumSize(drawnLimit(scale_, width), std::min(drawnLimit(scale_, height) + menuHeight_, QWIDGETSIZE_MAX));
}

void Window::hostFontChanged() { fitToScreen(); }

void Window::hostFramed() {
    const QSize room = availableArea(host_).size();
    const QSize frame = host_->size().grownBy(frameAround(host_));
    if (frame.width() > room.width() || frame.height() > room.height())
        fitToScreen();
}

void Window::keepRoomBeside(Window& drawer) {
    if (drawer_)
        drawer_->drawerOf_ = nullptr;
    drawer_ = &drawer;
    drawer.drawerOf_ = this;
}

LayoutScale Window::fittingScale() const {
    // A drawer is drawn as its window is, which left room for it.
    if (drawerOf_)
        return drawerOf_->scale_;
    const QMargins frame = frameAround(host_);
    QSize room = availableArea(host_).size().shrunkBy(frame);
    const QSize layout(width(), height());
    const int beside = drawer_ ? drawer_->width() : 0;
    if (drawer_)
        room.rwidth() -= frame.left() + frame.right();
    // The menu bar's text grows with the scale; its padding stays.
    const int menuPadding = menuHeight_ ? menuHeight_ - QFontMetrics(scale_.font()).height() : 0;
    return largestFitting(LayoutScale::ofDesktop(), room, [&](const LayoutScale& s) {
        const int menu = menuHeight_ ? QFontMetrics(s.font()).height() + menuPadding : 0;
        return QSize(s.drawn(layout.width()) + s.drawn(beside), s.drawn(layout.height()) + menu);
    });
}

void Window::applyScale(const LayoutScale& scale) {
    if (scale == scale_)
        return;
    const int w = width(), h = height();
    scale_ = scale;
    host_->setFont(scale_.font());
    if (auto* bar = static_cast<QMainWindow*>(host_.data())->menuWidget())
        menuHeight_ = bar->sizeHint().height();
    setMinimumSize(minimum_.width(), minimum_.height());
    setMaximumSize(maximum_.width(), maximum_.height());
    for (auto& c : controls_)
        c->rescale();
    setSize(w, h);
    layoutControls();
    if (drawer_)
        drawer_->applyScale(scale);
}

void Window::keepWithinScreen() {
    const QSize room = availableArea(host_).size().shrunkBy(frameAround(host_));
    const QSize now = host_->size();
    if (room.isEmpty() || (now.width() <= room.width() && now.height() <= room.height()))
        return;
    // Its anchored controls go where a resize to that size puts them.
    host_->setMinimumSize(host_->minimumSize().boundedTo(room));
    host_->resize(now.boundedTo(room));
}

void Window::fitToScreen() {
    applyScale(fittingScale());
    keepWithinScreen();
}

void Window::setMenuBar(MenuBar* bar) {
    menuBar_ = bar;
    auto* host = static_cast<QMainWindow*>(host_.data());
    if (!bar) {
        host->setMenuBar(nullptr);
        return;
    }
    const int w = width(), h = height();
    QMenuBar* qbar = bar->buildFor(host);
    host->setMenuBar(qbar);
    for (QAction* a : bar->actions())
        host->addAction(a);
    openMenusOnF10(host);
    const int old = menuHeight_;
    menuHeight_ = qbar->sizeHint().height();
    setMinimumSize(minimum_.width(), minimum_.height());
    setMaximumSize(maximum_.width(), maximum_.height());
    setSize(w, h - scale_.layout(old));
}

void Window::show() {
    if (closed_)
        return;
    if (!host_->isVisible())
        fitToScreen();
    host_->show();
    host_->raise();
    // A window shown by a command takes the keyboard with it: one already
    // on the screen would otherwise come to the front while the keys still
    // went to the window behind it. Without a window manager this is also
    // what gives a new window the keyboard at all.
    host_->activateWindow();
}

void Window::hide() { host_->hide(); }

void Window::close() {
    if (closed_)
        return;
    closed_ = true;
    Close();
    host_->hide();
    detail::releaseImplicit(this);
}

bool Window::isVisible() const { return host_ && host_->isVisible(); }

void Window::refresh() {
    host_->repaint();
}

void Window::acceptFileDrops(std::vector<std::string> typeNames) {
    dropTypes_ = std::move(typeNames);
    host_->setAcceptDrops(!dropTypes_.empty());
}

std::vector<FolderItem> Window::acceptableFiles(const std::vector<std::filesystem::path>& files) const {
    std::vector<FolderItem> out;
    for (const auto& p : files) {
        FolderItem f(p);
        if (std::any_of(dropTypes_.begin(), dropTypes_.end(), [&](const std::string& t) { return fileMatches(t, f); }))
            out.push_back(f);
    }
    return out;
}

bool Window::dropFiles(const std::vector<std::filesystem::path>& files) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : files)
        urls << fileUrl(p);
    mime->setUrls(urls);
    const QPointF at(host_->width() / 2.0, host_->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host_, &enter);
    bool accepted = enter.isAccepted();
    if (accepted) {
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host_, &drop);
        accepted = drop.isAccepted();
    }
    delete mime;
    return accepted;
}

WindowControl* Window::control(const std::string& name) const {
    for (const auto& c : controls_)
        if (c->name() == name)
            return c.get();
    return nullptr;
}

void Window::activate() { hostActivated(); }

void Window::hostShown() {
    activatedSinceShown_ = false;
    if (!opened_) {
        opened_ = true;
        Open();
    }
}

void Window::hostHidden() {
    handKeyboardBack();
    if (hiddenCallback_)
        hiddenCallback_();
}

// A window manager gives the keyboard back to the window that had it before
// the one hidden; without one, nobody would, and the keys would reach no
// window until a click.
void Window::handKeyboardBack() {
    const bool hadKeyboard = QApplication::activeWindow() == host_ ||
                             (host_->windowHandle() && QGuiApplication::focusWindow() == host_->windowHandle());
    if (!hadKeyboard)
        return;
    const auto& activated = registry().activated;
    for (auto it = activated.rbegin(); it != activated.rend(); ++it) {
        Window* w = *it;
        if (w != this && w->host_ && w->host_->isVisible() && !w->host_->isMinimized()) {
            w->host_->activateWindow();
            return;
        }
    }
}

void Window::hostActivated() {
    activatedSinceShown_ = true;
    auto& activated = registry().activated;
    activated.erase(std::remove(activated.begin(), activated.end(), this), activated.end());
    activated.push_back(this);
    Activate();
}

bool Window::hostCloseRequested() {
    if (CancelClose())
        return false;
    if (hidesOnClose_)
        hide();
    else
        close();
    return true;
}

void Window::hostKey(int qtKey) {
    WindowControl* b = nullptr;
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
        b = defaultButton_;
    else if (qtKey == Qt::Key_Escape)
        b = cancelButton_;
    if (b)
        b->pushFromKey();
}

void Window::hostDropped(const std::vector<FolderItem>& files) { DropObject(files); }

void Window::layoutControls() {
    for (auto& c : controls_)
        c->relayout(content_->size());
}

namespace detail {

Window* findImplicit(std::type_index type) {
    for (auto& [t, w] : registry().implicit)
        if (t == type)
            return w;
    return nullptr;
}

void adoptImplicit(std::type_index type, Window* window) { registry().implicit.emplace_back(type, window); }

namespace {
int gNested = 0;

void deleteWhenSafe(Window* window) {
    QTimer::singleShot(0, qApp, [window] {
        if (gNested > 0) {
            deleteWhenSafe(window);
            return;
        }
        auto& pending = registry().pendingDelete;
        auto at = std::find(pending.begin(), pending.end(), window);
        if (at == pending.end())
            return;
        pending.erase(at);
        delete window;
    });
}
} // namespace

NestedEvents::NestedEvents() { ++gNested; }
NestedEvents::~NestedEvents() { --gNested; }

void releaseImplicit(Window* window) {
    auto& r = registry();
    for (auto it = r.implicit.begin(); it != r.implicit.end(); ++it) {
        if (it->second != window)
            continue;
        r.implicit.erase(it);
        // The close may come from inside one of the window's own handlers, or
        // from an event its handler let through while it yields.
        r.pendingDelete.push_back(window);
        deleteWhenSafe(window);
        return;
    }
}

void destroyAllWindows() {
    auto& r = registry();
    std::vector<Window*> all = r.pendingDelete;
    r.pendingDelete.clear();
    // Newest first: a sheet goes before the window it was shown within.
    for (auto it = r.implicit.rbegin(); it != r.implicit.rend(); ++it)
        all.push_back(it->second);
    r.implicit.clear();
    for (Window* w : all)
        delete w;
}

} // namespace detail

} // namespace platform::ui
