#include "platform/ui/Sheet.h"

#include "platform/ui/Window.h"

#include <QEvent>
#include <QEventLoop>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform::ui {

namespace {

// A sheet is minimised and restored with its window: when the window system
// minimises or restores the window, the sheet follows, and a sheet minimised
// takes its window with it. Only the window's restore is followed, so a
// window system that refuses a change cannot set the two chasing each other.
// Either may be deleted while the sheet is up.
class MinimisedTogether : public QObject {
public:
    MinimisedTogether(QWidget* sheet, QWidget* parent) : sheet_(sheet), parent_(parent) {
        sheet_->installEventFilter(this);
        parent_->installEventFilter(this);
    }
    ~MinimisedTogether() override {
        if (sheet_)
            sheet_->removeEventFilter(this);
        if (parent_)
            parent_->removeEventFilter(this);
    }
    MinimisedTogether(const MinimisedTogether&) = delete;
    MinimisedTogether& operator=(const MinimisedTogether&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::WindowStateChange || !e->spontaneous() || !sheet_ || !parent_)
            return false;
        if (watched == parent_ && sheet_->isMinimized() != parent_->isMinimized())
            follow(sheet_, parent_->isMinimized());
        else if (watched == sheet_ && sheet_->isMinimized() && !parent_->isMinimized())
            follow(parent_, true);
        return false;
    }

private:
    static void follow(QWidget* w, bool minimised) {
        w->setWindowState(minimised ? w->windowState() | Qt::WindowMinimized : w->windowState() & ~Qt::WindowMinimized);
    }

    QPointer<QWidget> sheet_;
    QPointer<QWidget> parent_;
};

// A sheet stays on its window: a window manager frames a window, or puts it
// where it wants it, only after it is shown, and a sheet may come up before
// (an alert at start-up); a window the user moves takes its sheet along.
class KeptOnWindow : public QObject {
public:
    KeptOnWindow(QWidget* sheet, QWidget* parent) : sheet_(sheet), parent_(parent) { parent_->installEventFilter(this); }
    ~KeptOnWindow() override {
        if (parent_)
            parent_->removeEventFilter(this);
    }
    KeptOnWindow(const KeptOnWindow&) = delete;
    KeptOnWindow& operator=(const KeptOnWindow&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize) && sheet_ &&
            sheet_->isVisible())
            placeAsSheet(sheet_, parent_);
        return false;
    }

private:
    QPointer<QWidget> sheet_;
    QPointer<QWidget> parent_;
};

QMargins frameOf(const QWidget* w) {
    const QRect f = w->frameGeometry(), g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

} // namespace

// Over its window, as a sheet drops from under the title bar. Off the
// screen's edge a sheet's buttons could not be reached, so it stays on the
// screen where it fits, even where its window does not.
void placeAsSheet(QWidget* sheet, const QWidget* parent) {
    // A window's frame is known only once it has been shown; till then the
    // sheet's is taken to be its window's, from the same window manager.
    // The content is placed, not the frame: that is what a window manager
    // keeps where it is put before it knows the frame.
    QMargins margins = frameOf(sheet);
    if (margins.isNull())
        margins = frameOf(parent);
    const QSize size = sheet->size().grownBy(margins);
    const QRect frame = parent->frameGeometry();
    int left = frame.left() + (frame.width() - size.width()) / 2;
    int top = parent->geometry().top();
    if (const QScreen* screen = parent->screen()) {
        const QRect room = screen->availableGeometry();
        if (size.width() <= room.width())
            left = std::clamp(left, room.left(), room.left() + room.width() - size.width());
        if (size.height() <= room.height())
            top = std::clamp(top, room.top(), room.top() + room.height() - size.height());
    }
    sheet->setGeometry(QRect(QPoint(left + margins.left(), top + margins.top()), sheet->size()));
}

namespace {

// A sheet's frame asks for a title and a close box at most: no minimise or
// maximise box. Where the program draws the frame (Qt's own decorations on
// Wayland) only these hints keep those boxes off; a window manager that
// draws it reads them too. A sheet that asked for less keeps to that.
Qt::WindowFlags sheetHints(Qt::WindowFlags given) {
    Qt::WindowFlags hints = given & ~Qt::WindowType_Mask;
    if (!(hints & Qt::CustomizeWindowHint))
        hints |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    return hints & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowFullscreenButtonHint);
}

} // namespace

SheetOf::SheetOf(QWidget* sheet, QWidget* parent) {
    const Qt::WindowFlags flags = sheetHints(sheet->windowFlags()) | Qt::Sheet | Qt::Dialog;
    if (sheet->parentWidget() != parent || sheet->windowFlags() != flags)
        sheet->setParent(parent, flags);
    sheet->setWindowModality(Qt::WindowModal);
    // Shown as its window stands, never minimised from an earlier showing.
    const Qt::WindowStates minimised = parent->windowState() & Qt::WindowMinimized;
    sheet->setWindowState((sheet->windowState() & ~Qt::WindowMinimized) | minimised);
    // Nor does it have a minimise box of its own. Some window managers give
    // one to any dialog, but none to a toolbar; the type reaches only a
    // window that exists and is not yet shown.
    sheet->winId();
    sheet->setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
    together_ = std::make_unique<MinimisedTogether>(sheet, parent);
    onWindow_ = std::make_unique<KeptOnWindow>(sheet, parent);
}

SheetOf::~SheetOf() = default;

void runSheetForReal(Window& sheet, Window& parent) {
    QWidget* w = sheet.widget();
    SheetOf asSheet(w, parent.widget());
    // A window manager places a toolbar where it has room, beside the window.
    placeAsSheet(w, parent.widget());
    QEventLoop loop;
    // A sheet deleted under the loop ends it as well.
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    sheet.show();
    // The sheet hides itself from its own buttons; that ends the loop. A
    // hide by the window system (a minimise) leaves it shown and ends nothing.
    sheet.setHiddenCallback([&loop, &sheet] {
        if (!sheet.isVisible())
            loop.quit();
    });
    if (sheet.isVisible())
        loop.exec();
    sheet.setHiddenCallback(nullptr);
}

} // namespace platform::ui
