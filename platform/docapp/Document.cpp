/*
 * Ties documents, their windows and their menus to one controller. The controller owns every open
 * document, keeps at most one per file by comparing canonical paths, and tracks the current one.
 * closeDocument defers while a Busy guard lives; otherwise teardown unlists the document, hides
 * its window and parks it in closed_ until a queued call on the event loop deletes it. An
 * application event filter routes file-open events and refreshes menu enablement before command
 * keys are matched.
 */
#include "platform/docapp/Document.h"

#include "platform/ui/DialogFolder.h"
#include "platform/ui/QtPaths.h"
#include "platform/ui/ScreenFit.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>
#include <system_error>

namespace platform::docapp {

namespace {
// Canonical where possible, so two spellings of one file compare equal; when that fails, the
// absolute path.
std::filesystem::path sameFile(const std::filesystem::path& p) {
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(p, ec);
    return ec ? std::filesystem::absolute(p) : c;
}
} // namespace

Document::~Document() = default;

void Document::close() { controller_.closeDocument(*this); }

bool Document::saveAs() {
    auto item =
        platform::ui::DialogFolder::program().chooseSaveFile(controller_.fileTypes, fileName_.filename().string());
    if (!item || !writeToFile(item->path()))
        return false;
    // The name changes only after the write succeeded; a cancelled dialog or a failed write leaves
    // it as it was.
    setFileName(sameFile(item->path()));
    if (auto* w = window())
        w->setTitle(fileName_.filename().string());
    return true;
}

Document::Busy::Busy(Document& d) : doc_(d) { ++doc_.busy_; }

Document::Busy::~Busy() {
    // The guard that brings the count to zero carries out a close that was requested while the
    // document was busy.
    if (--doc_.busy_ == 0 && doc_.closeRequested_)
        doc_.controller_.teardown(doc_); // may delete the document
}

void DocumentWindow::Activate() { doc_.controller_.setCurrentDocument(&doc_); }

void DocumentWindow::DropObject(const std::vector<FolderItem>& files) {
    std::vector<std::string> paths;
    for (const auto& f : files)
        paths.push_back(f.path().string());
    doc_.controller_.openFiles(paths);
}

Drawer::Drawer(platform::ui::Window& parent) : parent_(parent) {
    setVisibleAtStart(false);
    setHidesOnClose(true);
    parent.keepRoomBeside(*this);
}

void Drawer::open() {
    if (QWidget* p = parent_.widget())
        setPosition(besideOnScreen(p, widget()), p->y());
    show();
}

// At the window's right edge; where the screen ends first, at its left
// edge, or else as far right as the screen lets the drawer be seen whole.
int Drawer::besideOnScreen(const QWidget* window, const QWidget* drawer) {
    const QRect area = platform::ui::availableArea(window);
    const QRect frame = window->frameGeometry();
    // The drawer's width including its window frame, so that the whole frame fits.
    const int width = drawer->size().grownBy(platform::ui::frameAround(drawer)).width();
    const int right = window->x() + frame.width();
    // An empty area (no screen known) takes the right edge unchecked; area.right() + 1 is the
    // first column past the screen, so with area 0..1919, right 1500 and width 420 the drawer ends
    // at 1920 and still fits.
    if (area.isEmpty() || right + width <= area.right() + 1)
        return right;
    if (frame.left() - width >= area.left())
        return frame.left() - width;
    // When neither side fits, the drawer is pinned to the screen's right edge, or to its left edge
    // when the drawer is wider than the screen.
    return std::max(area.left(), area.right() + 1 - width);
}

void centreOnScreen(platform::ui::Window& panel) {
    QWidget* w = panel.widget();
    if (!w)
        return;
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = w->frameGeometry();
    // Centred by the frame, so the title bar counts; a frame larger than the area gives a position
    // above or left of it.
    panel.setPosition(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}


// Sees the application's events for the controller: files opened on the
// program and the key presses that may reach a menu's command key.
class DocumentController::Events : public QObject {
public:
    explicit Events(DocumentController& c) : c_(c) {}
    bool eventFilter(QObject* target, QEvent* e) override {
        // Only file-open events sent to the application object are taken; one with an empty file
        // name passes on.
        if (e->type() == QEvent::FileOpen && target == qApp) {
            const QString file = static_cast<QFileOpenEvent*>(e)->file();
            if (!file.isEmpty()) {
                c_.applicationOpenFile(platform::ui::pathOf(file).string());
                return true;
            }
        }
        // Comes before the shortcut is matched, so the command key meets
        // the items enabled as they are now.
        if (e->type() == QEvent::ShortcutOverride && target->isWidgetType())
            if (platform::ui::MenuBar* bar = c_.menusOf(target))
                c_.validateMenus(*bar);
        return false;
    }

private:
    DocumentController& c_;
};

DocumentController::DocumentController(Factory factory) : factory_(std::move(factory)) {
    if (qApp) {
        events_ = std::make_unique<Events>(*this);
        qApp->installEventFilter(events_.get());
    }
}

DocumentController::~DocumentController() {
    // The filter is removed before the documents close, so no event reaches this controller while
    // it is being destroyed.
    if (events_ && qApp)
        qApp->removeEventFilter(events_.get());
    events_.reset();
    closeAll();
    // closeAll only parks the documents in closed_, and the queued flushes do nothing once alive_
    // is gone, so they are deleted here.
    flushClosed();
}

void DocumentController::validateOnOpen(Document& d) {
    if (platform::ui::Window* w = d.window())
        validateWhenOpened(*w);
}

void DocumentController::validateWhenOpened(platform::ui::Window& w) {
    if (!w.menuBar() || !w.widget())
        return;
    auto* host = qobject_cast<QMainWindow*>(w.widget());
    if (!host || !host->menuBar())
        return;
    platform::ui::MenuBar* bar = w.menuBar();
    for (QMenu* m : host->menuBar()->findChildren<QMenu*>())
        QObject::connect(m, &QMenu::aboutToShow, m, [this, bar] { validateMenus(*bar); });
}

void DocumentController::showMenusIn(platform::ui::Window& window) {
    if (!window.menuBar() || !window.widget())
        return;
    // Windows that have menus but no document, recorded so that menusOf can find their bar.
    menuWindows_.push_back({window.widget(), window.menuBar()});
    validateWhenOpened(window);
}

platform::ui::MenuBar* DocumentController::menusOf(QObject* target) const {
    // Called only for widget targets, so the cast holds; the search goes by the target's top-level
    // window.
    QWidget* top = static_cast<QWidget*>(target)->window();
    for (const auto& d : documents_)
        if (auto* w = d->window(); w && w->widget() == top && w->menuBar())
            return w->menuBar();
    for (const auto& m : menuWindows_)
        if (m.widget && m.widget == top)
            return m.bar;
    // A window without menus of its own (a drawer) reaches the program's:
    // the command keys are the application's.
    if (current_ && current_->window() && current_->window()->menuBar())
        return current_->window()->menuBar();
    // Last resorts: any document's bar, then any recorded window's; null when no window has menus.
    for (const auto& d : documents_)
        if (auto* w = d->window(); w && w->menuBar())
            return w->menuBar();
    for (const auto& m : menuWindows_)
        if (m.widget)
            return m.bar;
    return nullptr;
}

Document* DocumentController::documentForFile(const std::filesystem::path& path) const {
    const auto want = sameFile(path);
    for (const auto& d : documents_)
        if (sameFile(d->fileName()) == want)
            return d.get();
    return nullptr;
}

Document* DocumentController::openDocument(const std::filesystem::path& path) {
    // A file that is already open is brought forward instead of being read a second time.
    if (Document* open = documentForFile(path)) {
        if (auto* w = open->window()) {
            w->show();
            w->activate();
        }
        setCurrentDocument(open);
        return open;
    }
    std::unique_ptr<Document> d = factory_();
    d->setFileName(sameFile(path));
    // A failed read drops the new document before it is listed or given a window.
    if (!d->readFromFile(path))
        return nullptr;
    platform::ui::DialogFolder::program().loaded(d->fileName());
    Document* raw = d.get();
    documents_.push_back(std::move(d));
    raw->makeWindow();
    validateOnOpen(*raw);
    if (auto* w = raw->window()) {
        w->show();
        w->activate();
    }
    setCurrentDocument(raw);
    return raw;
}

Document* DocumentController::openDocumentCommand() {
    auto item = platform::ui::DialogFolder::program().chooseOpenFile(fileTypes);
    if (!item)
        return nullptr;
    return openDocument(item->path());
}

void DocumentController::openFiles(const std::vector<std::string>& paths) {
    for (const auto& p : paths)
        openDocument(p);
}

Document* DocumentController::currentDocument() const { return current_; }

void DocumentController::setCurrentDocument(Document* d) {
    current_ = d;
    if (d)
        d->windowDidBecomeMain();
}

void DocumentController::closeDocument(Document& d) {
    d.closeRequested_ = true;
    // A busy document stays open; closeRequested_ stays set, and the last Busy guard tears it
    // down.
    if (d.busy())
        return; // torn down when the last Busy ends
    teardown(d);
}

void DocumentController::teardown(Document& d) {
    auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& p) { return p.get() == &d; });
    if (it == documents_.end())
        return;
    std::unique_ptr<Document> gone = std::move(*it);
    documents_.erase(it);
    // The current document falls back to the most recently listed one that remains.
    if (current_ == &d)
        current_ = documents_.empty() ? nullptr : documents_.back().get();
    if (auto* w = gone->window())
        if (!w->isClosed())
            w->hide();
    gone->windowWillClose();
    // Parked rather than deleted: a caller may still be inside one of the document's methods, so
    // deletion waits for the queued flush.
    closed_.push_back(std::move(gone));
    std::weak_ptr<bool> alive = alive_;
    // Queued on the main thread for the main thread. From another thread this
    // call object would be handed over under Qt's locks, which the thread
    // sanitizer cannot see: wake the main thread with MainThreadWake instead.
    QMetaObject::invokeMethod(
        qApp,
        [this, alive] {
            // The weak pointer makes a flush that was queued before the controller died do
            // nothing.
            if (alive.lock())
                flushClosed();
        },
        Qt::QueuedConnection);
    if (DocumentsChanged)
        DocumentsChanged();
}

void DocumentController::flushClosed() {
    std::vector<std::unique_ptr<Document>> gone = std::move(closed_);
    closed_.clear();
    gone.clear();
}

void DocumentController::closeAll() {
    while (!documents_.empty()) {
        Document& d = *documents_.back();
        d.closeRequested_ = true;
        // Busy counts are cleared so that each document is torn down now; teardown removes the
        // back entry each time, so the loop ends.
        d.busy_ = 0;
        teardown(d);
    }
}

void DocumentController::validateMenus(platform::ui::MenuBar& bar) {
    for (const auto& m : bar.menus())
        for (const auto& item : m->items())
            if (auto* t = dynamic_cast<TaggedMenuItem*>(item.get()))
                t->setEnabled(validateMenuItem(t->tag()));
}

} // namespace platform::docapp
