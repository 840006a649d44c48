// The real sheet, with no script in place of the user: where it comes up and
// how it is minimised with its window.
#include "platform/ui/Controls.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace platform::ui;

namespace {

// Each step of a test runs from the sheet's own loop; waits are bounded so a
// fault fails the test instead of holding it.
bool pumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct OneButtonSheet : Window {
    PushButton* done;
    explicit OneButtonSheet(int width = 200, int height = 80) {
        setSize(width, height);
        setVisibleAtStart(false);
        done = add<PushButton>("done", Rect{10, 10, 60, 20}, AnchorNone, "Done");
        done->Action = [this] { hide(); };
    }
};

// As the window system does it, and as it reports it: later.
bool minimise(QWidget* w, bool on) {
    QWindow* handle = w->windowHandle();
    if (!handle)
        return false;
    handle->setWindowStates(on ? handle->windowStates() | Qt::WindowMinimized
                               : handle->windowStates() & ~Qt::WindowMinimized);
    return pumpUntil([&] { return w->isMinimized() == on; });
}

// Runs `during` from within the shown sheet, then ends the sheet with its
// button; a second timer ends a sheet the step left up.
void runSheet(Window& sheet, Window& parent, PushButton* done, const std::function<void()>& during) {
    QObject scope; // the timers end with the call, not in a later test's loop
    QTimer::singleShot(0, &scope, [&] {
        during();
        done->push();
    });
    QTimer::singleShot(10000, &scope, [&] { sheet.hide(); });
    showSheet(sheet, parent);
}

} // namespace

// A minimise ends no sheet: minimising the window or its sheet minimises
// both, and bringing the window back brings the sheet back. A sheet comes up
// as its window stands: minimised under a minimised window, never minimised
// from an earlier showing. It has no minimise box: window managers give
// none to a toolbar.
TEST(SheetTest, IsMinimisedAndRestoredWithItsWindow) {
    enum Minimise { Nothing, TheSheet, TheWindow };
    struct Case {
        const char* name;
        bool sheetLeftMinimised; // by an earlier showing
        bool windowMinimisedAtStart;
        Minimise midway;
    } cases[] = {
        {"its window minimised and restored", false, false, TheWindow},
        {"the sheet minimised", false, false, TheSheet},
        {"shown under a minimised window", false, true, Nothing},
        {"left minimised by an earlier showing", true, false, Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window parent;
        parent.setSize(400, 300);
        parent.show();
        ASSERT_TRUE(pumpUntil([&] { return parent.widget()->windowHandle() && parent.widget()->isVisible(); }));
        OneButtonSheet sheet;
        if (c.sheetLeftMinimised)
            sheet.widget()->setWindowState(Qt::WindowMinimized);
        if (c.windowMinimisedAtStart) {
            ASSERT_TRUE(minimise(parent.widget(), true));
        }
        QWidget* const s = sheet.widget();
        QWidget* const p = parent.widget();
        bool startedMinimised = true, bothMinimised = false, stillUp = false, bothBack = false;
        runSheet(sheet, parent, sheet.done, [&] {
            startedMinimised = s->isMinimized();
            if (c.midway != Nothing) {
                EXPECT_TRUE(minimise(c.midway == TheSheet ? s : p, true));
                pumpUntil([&] { return s->isMinimized() && p->isMinimized(); });
            }
            bothMinimised = s->isMinimized() && p->isMinimized();
            stillUp = sheet.isVisible();
            minimise(p, false);
            bothBack = pumpUntil([&] { return !s->isMinimized(); }) && !p->isMinimized() && sheet.isVisible();
        });
        EXPECT_EQ(startedMinimised, c.windowMinimisedAtStart);
        EXPECT_EQ(bothMinimised, c.midway != Nothing || c.windowMinimisedAtStart);
        EXPECT_TRUE(stillUp);
        EXPECT_TRUE(bothBack);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_TRUE(s->testAttribute(Qt::WA_X11NetWmWindowTypeToolBar));
    }
}

// A sheet comes up over its window, as it drops from under the title bar:
// its frame centred across the window's frame, its top at the window's
// content top, each time it is shown (the window may have moved between).
// Where that would take it off the screen it stays on the screen.
TEST(SheetTest, ComesUpOverItsWindowUnderItsTitleBar) {
    struct Case {
        const char* name;
        Rect window; // position and content size
        int sheetWidth, sheetHeight;
        bool heldOnScreen; // centred, it would leave the screen
    } cases[] = {
        {"near the top left", {1, 20, 546, 511}, 300, 300, false},
        {"away from the corner", {200, 150, 480, 340}, 460, 112, false},
        {"narrower than its sheet", {250, 100, 200, 150}, 300, 200, false},
        {"at the screen's left edge, narrower", {0, 40, 100, 100}, 300, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window parent;
        parent.setSize(c.window.width, c.window.height);
        parent.setPosition(c.window.left, c.window.top);
        parent.show();
        QWidget* const p = parent.widget();
        ASSERT_TRUE(pumpUntil([&] { return p->isVisible(); }));
        OneButtonSheet sheet(c.sheetWidth, c.sheetHeight);
        QWidget* const s = sheet.widget();
        for (int showing = 0; showing < 2; ++showing) {
            SCOPED_TRACE(showing);
            if (showing == 1) {
                p->move(p->pos() + QPoint(30, 20)); // between showings
                pumpUntil([&] { return p->pos() == QPoint(c.window.left + 30, c.window.top + 20); });
            }
            QRect windowFrame, windowContent, sheetFrame;
            runSheet(sheet, parent, sheet.done, [&] {
                windowFrame = p->frameGeometry();
                windowContent = p->geometry();
                sheetFrame = s->frameGeometry();
            });
            ASSERT_FALSE(sheetFrame.isEmpty());
            EXPECT_EQ(sheetFrame.width(), c.sheetWidth + s->frameGeometry().width() - s->width());
            const QRect screen = p->screen()->availableGeometry();
            if (c.heldOnScreen) {
                EXPECT_EQ(sheetFrame.left(), screen.left());
            } else {
                // Centred to the pixel: an odd difference leaves the extra one on the right.
                EXPECT_EQ(sheetFrame.left() - windowFrame.left(), (windowFrame.width() - sheetFrame.width()) / 2);
            }
            EXPECT_EQ(sheetFrame.top(), windowContent.top());
            EXPECT_TRUE(screen.contains(sheetFrame));
        }
    }
}

// A sheet stays on its window when the window moves or resizes under it: a
// window manager frames a window and puts it in place only once it is
// shown, which may come after its sheet is up, and a user may drag it.
TEST(SheetTest, StaysOnItsWindowWhenTheWindowMovesUnderIt) {
    struct Case {
        const char* name;
        QPoint from, to;
        QSize resized; // the window's content, when it changes
    } cases[] = {
        {"framed: pushed down under a title bar", {0, 0}, {1, 20}, {}},
        {"put elsewhere", {0, 0}, {400, 200}, {}},
        {"dragged and widened", {300, 250}, {100, 60}, {600, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window parent;
        parent.setSize(480, 340);
        parent.setPosition(c.from.x(), c.from.y());
        parent.show();
        QWidget* const p = parent.widget();
        ASSERT_TRUE(pumpUntil([&] { return p->isVisible(); }));
        OneButtonSheet sheet(300, 100);
        QWidget* const s = sheet.widget();
        bool followed = false;
        QRect windowFrame, windowContent, sheetFrame;
        runSheet(sheet, parent, sheet.done, [&] {
            p->move(c.to);
            if (!c.resized.isEmpty())
                p->resize(c.resized);
            followed = pumpUntil([&] {
                return p->pos() == c.to && s->frameGeometry().top() == p->geometry().top() &&
                       s->frameGeometry().center().x() - p->frameGeometry().center().x() <= 1 &&
                       p->frameGeometry().center().x() - s->frameGeometry().center().x() <= 1;
            });
            windowFrame = p->frameGeometry();
            windowContent = p->geometry();
            sheetFrame = s->frameGeometry();
        });
        EXPECT_TRUE(followed) << "window " << windowContent.x() << "," << windowContent.y() << ", sheet "
                              << sheetFrame.x() << "," << sheetFrame.y();
        EXPECT_EQ(sheetFrame.top(), windowContent.top());
        EXPECT_EQ(sheetFrame.left() - windowFrame.left(), (windowFrame.width() - sheetFrame.width()) / 2);
    }
}

// An alert on a window is a sheet on it: it comes up where the window's
// sheets do, wherever the window stands, however tall its texts make it.
TEST(SheetTest, AlertOnAWindowComesUpAsItsSheetsDo) {
    struct Case {
        const char* name;
        Rect window;
        const char* informative;
    } cases[] = {
        {"near the top left", {10, 30, 480, 340}, "The selected file is not supported."},
        {"lower and to the right", {300, 250, 480, 340}, "One line.\nA second line.\nA third line."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window parent;
        parent.setSize(c.window.width, c.window.height);
        parent.setPosition(c.window.left, c.window.top);
        parent.show();
        QWidget* const p = parent.widget();
        ASSERT_TRUE(pumpUntil([&] { return p->isVisible(); }));
        auto shownAlert = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                    return b;
            return static_cast<QMessageBox*>(nullptr);
        };
        QRect windowFrame, windowContent, alertFrame;
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            if (!pumpUntil([&] { return shownAlert() != nullptr; }))
                return;
            QMessageBox* box = shownAlert();
            windowFrame = p->frameGeometry();
            windowContent = p->geometry();
            alertFrame = box->frameGeometry();
            box->defaultButton()->click();
        });
        // An alert the step left up is ended all the same.
        QTimer::singleShot(10000, &scope, [&] {
            if (QMessageBox* box = shownAlert())
                box->reject();
        });
        showAlert("Pellaq supports only PPF v1.0, v2.0 and v3.0 patch files.", c.informative, {},
                  AlertStyle::Critical, &parent);
        ASSERT_FALSE(alertFrame.isEmpty());
        EXPECT_EQ(alertFrame.left() - windowFrame.left(), (windowFrame.width() - alertFrame.width()) / 2);
        EXPECT_EQ(alertFrame.top(), windowContent.top());
    }
}

// An alert on a window is the same kind of window as the window's sheets:
// window-modal, with no minimise box (a toolbar to the window manager, and
// no minimise or maximise box asked of whoever draws the frame), and
// minimised with its window.
TEST(SheetTest, AlertOnAWindowIsTheSameKindOfWindowAsASheet) {
    struct Kind {
        Qt::WindowType type = Qt::Widget;
        bool toolbar = false;
        Qt::WindowModality modality = Qt::NonModal;
        bool minimisedWithWindow = false;
        Qt::WindowFlags frame = {}; // what the frame is asked to hold
    };
    const Qt::WindowFlags kFrameHints = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                        Qt::WindowMinMaxButtonsHint | Qt::WindowFullscreenButtonHint;
    Window parent;
    parent.setSize(480, 340);
    parent.show();
    QWidget* const p = parent.widget();
    ASSERT_TRUE(pumpUntil([&] { return p->isVisible(); }));
    const auto kindOf = [&](QWidget* w) {
        Kind k{w->windowType(), w->testAttribute(Qt::WA_X11NetWmWindowTypeToolBar), w->windowModality()};
        k.frame = w->windowHandle() ? w->windowHandle()->flags() & kFrameHints : Qt::WindowFlags{};
        k.minimisedWithWindow = minimise(p, true) && pumpUntil([&] { return w->isMinimized(); });
        minimise(p, false);
        pumpUntil([&] { return !w->isMinimized(); });
        return k;
    };
    OneButtonSheet sheet;
    Kind ofSheet;
    runSheet(sheet, parent, sheet.done, [&] { ofSheet = kindOf(sheet.widget()); });

    Kind ofAlert;
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        QMessageBox* box = nullptr;
        if (!pumpUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }))
            return;
        ofAlert = kindOf(box);
        box->defaultButton()->click();
    });
    QTimer::singleShot(10000, &scope, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
    });
    showAlert("Can't open the selected file.", " ", {}, AlertStyle::Critical, &parent);

    EXPECT_TRUE(ofSheet.toolbar);
    EXPECT_EQ(ofSheet.modality, Qt::WindowModal);
    EXPECT_TRUE(ofSheet.minimisedWithWindow);
    EXPECT_EQ(ofSheet.frame, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    EXPECT_EQ(ofAlert.frame, ofSheet.frame);
    EXPECT_EQ(ofAlert.type, ofSheet.type);
    EXPECT_EQ(ofAlert.toolbar, ofSheet.toolbar);
    EXPECT_EQ(ofAlert.modality, ofSheet.modality);
    EXPECT_EQ(ofAlert.minimisedWithWindow, ofSheet.minimisedWithWindow);
}

// A window deleted under its sheet ends the sheet: the sheet's caller gets
// back control, nothing is left watching either, and the sheet, which its
// own Window owns, stays whole, its controls too, to be shown again.
TEST(SheetTest, EndsWhenItsWindowGoes) {
    auto parent = std::make_unique<Window>();
    parent->setSize(400, 300);
    parent->show();
    OneButtonSheet sheet;
    ListBox* list = sheet.add<ListBox>("list", Rect{10, 40, 180, 30}, AnchorNone, 1);
    bool wasUp = false;
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        wasUp = sheet.isVisible();
        parent.reset();
    });
    showSheet(sheet, *parent);
    EXPECT_TRUE(wasUp);
    EXPECT_FALSE(parent);
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_NE(sheet.widget(), nullptr);
    EXPECT_EQ(sheet.widget()->parentWidget(), nullptr);
    list->AddRow("kept");
    EXPECT_EQ(list->ListCount(), 1);

    Window other;
    other.setSize(400, 300);
    other.show();
    bool upAgain = false;
    QTimer::singleShot(0, &scope, [&] {
        upAgain = sheet.isVisible() && sheet.widget()->parentWidget() == other.widget();
        sheet.done->push();
    });
    showSheet(sheet, other);
    EXPECT_TRUE(upAgain);
    EXPECT_FALSE(sheet.isVisible());
}
