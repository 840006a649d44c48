/*
 * Exercises the platform Window class through small subclasses that count their hooks: per-class
 * instances made on demand and deleted through deferred deletion, closes from the program and from
 * the frame, anchored layout on a window and on a page panel, drops filtered by registered file
 * type, yielding to the event loop, and sheets run either under a ModalScript or in their own
 * loop. Counted's counters are static, so each test that uses them zeroes them first and closes
 * and settles every instance it makes.
 */
#include "platform/core/FileTypes.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/Window.h"
#include "tests/support/SyntheticMap.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Counts constructions and destructions over all instances, and Open and Close hook calls per
// instance, so a test can tell when a window is made, shown, closed and finally deleted.
struct Counted : Window {
    // Static and so carried from test to test: each test resets both before reading them.
    static inline int made = 0;
    static inline int destroyed = 0;
    int opens = 0, closes = 0;
    Counted() {
        ++made;
        setTitle("Counted");
        setSize(200, 100);
    }
    ~Counted() override { ++destroyed; }
    void Open() override { ++opens; }
    void Close() override { ++closes; }
};

// Records the names of each accepted drop, one inner vector per drop in arrival order, so a test
// sees which dropped files got through the type filter.
struct Dropper : Window {
    std::vector<std::vector<std::string>> drops;
    Dropper() { setSize(100, 100); }
    void DropObject(const std::vector<platform::FolderItem>& files) override {
        std::vector<std::string> names;
        for (const auto& f : files)
            names.push_back(f.name());
        drops.push_back(names);
    }
};

// Runs what the event loop would run once control is back at its top.
void settle() {
    QCoreApplication::processEvents();
    // Deferred deletions are sent explicitly so destructor counts can be checked right after.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(WindowTest, ImplicitInstanceIsMadeOnceAndAnewAfterClose) {
    // The first call makes the instance and shows it with Open run once; a second call returns the
    // same object and makes nothing.
    Counted::made = Counted::destroyed = 0;
    Counted& first = implicitInstance<Counted>();
    EXPECT_EQ(&first, &implicitInstance<Counted>());
    EXPECT_EQ(Counted::made, 1);
    EXPECT_TRUE(first.isVisible());
    EXPECT_EQ(first.opens, 1);

    // close runs the Close hook and hides the window at once, but the object still exists; the
    // next implicitInstance must make a second one instead of returning it.
    first.close();
    EXPECT_EQ(first.closes, 1);
    EXPECT_FALSE(first.isVisible());
    // The old window goes away once the event loop runs; a new one replaces it.
    Counted& second = implicitInstance<Counted>();
    EXPECT_EQ(Counted::made, 2);
    // Only once deferred deletions run is the first window destroyed; the second is untouched and
    // is still the one returned.
    settle();
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_EQ(&second, &implicitInstance<Counted>());
    second.close();
    settle();
    EXPECT_EQ(Counted::destroyed, 2);
}

// Asking for the open window makes none: before the first, after a close,
// and once the instance is made again it is that one.
TEST(WindowTest, ExistingInstanceFindsTheOpenWindowAndMakesNone) {
    Counted::made = Counted::destroyed = 0;
    // Asked before any instance exists; made staying 0 shows the lookup never constructs one.
    EXPECT_EQ(existingInstance<Counted>(), nullptr);
    EXPECT_EQ(Counted::made, 0);
    Counted& first = implicitInstance<Counted>();
    EXPECT_EQ(existingInstance<Counted>(), &first);
    EXPECT_EQ(existingInstance<Dropper>(), nullptr); // another class's instance is not this one
    first.close();
    // Right after close, before deletion, the closed window is already not reported, and after
    // settle it still is not.
    EXPECT_EQ(existingInstance<Counted>(), nullptr);
    settle();
    EXPECT_EQ(existingInstance<Counted>(), nullptr);
    EXPECT_EQ(Counted::made, 1);
    Counted& second = implicitInstance<Counted>();
    EXPECT_EQ(existingInstance<Counted>(), &second);
    second.close();
    settle();
    EXPECT_EQ(Counted::destroyed, 2);
}

// exec runs the outer handler, which schedules a close and then yields five times, so the close
// runs inside one of those yields. destroyedInside records whether the window was deleted while
// the handler was still on the stack.
TEST(WindowTest, AWindowClosedWhileItsHandlerYieldsOutlivesTheHandler) {
    Counted::made = Counted::destroyed = 0;
    Counted& w = implicitInstance<Counted>();
    int destroyedInside = -1;
    QTimer::singleShot(0, [&] {
        // A handler that hands control to the event loop, during which the window closes.
        QTimer::singleShot(0, [&] { w.close(); });
        // A zero interval lets each yield run the loop, as YieldPumpsTheEventLoop checks; 10'000
        // is set back afterwards.
        platform::setPumpInterval(0);
        for (int i = 0; i < 5; ++i)
            platform::yieldToEventLoop();
        platform::setPumpInterval(10'000);
        destroyedInside = Counted::destroyed;
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    });
    QObject failsafeScope; // the failsafe ends with the test, not in a later one's loop
    // Quits after five seconds should the scheduled quit never come, so a hang fails the test
    // instead of blocking it.
    QTimer::singleShot(5000, &failsafeScope, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    // -1 would mean the handler never finished; 0 means the close during its yields left the
    // window alive.
    EXPECT_EQ(destroyedInside, 0);
    settle(); // by now the loop it was closed in has deleted it
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(WindowTest, ClosingFromTheWindowFrameEndsTheInstance) {
    Counted::made = Counted::destroyed = 0;
    Counted& w = implicitInstance<Counted>();
    // Closing the Qt widget itself is what the frame's close box does; the Close hook still runs
    // once.
    w.widget()->close();
    EXPECT_EQ(w.closes, 1);
    settle();
    EXPECT_EQ(Counted::destroyed, 1);
    implicitInstance<Counted>().close();
    settle();
}

// A window may refuse a close from its frame; the program's own close() is never refused.
TEST(WindowTest, AWindowCanRefuseACloseFromItsFrame) {
    // CancelClose answering true refuses each close the widget receives; asked counts how often it
    // is consulted.
    struct Refusing : Window {
        int asked = 0, closes = 0;
        bool CancelClose() override {
            ++asked;
            return true;
        }
        void Close() override { ++closes; }
    } w;
    w.show();
    // QWidget::close returns false for a refused close; the window stays shown and is not marked
    // closed.
    EXPECT_FALSE(w.widget()->close());
    EXPECT_EQ(w.asked, 1);
    EXPECT_EQ(w.closes, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isClosed());
    // The program's close skips CancelClose, as asked staying at 1 shows, runs Close once and
    // hides the window.
    w.close();
    EXPECT_EQ(w.asked, 1);
    EXPECT_EQ(w.closes, 1);
    EXPECT_TRUE(w.isClosed());
    EXPECT_FALSE(w.isVisible());
}

// The window grows from 500 x 400 to 600 x 450, by 100 across and 50 down. One edge anchor moves a
// control by that much, opposite anchors stretch it: B goes from x 400 to 500, C from y 350 to
// 400, D from 300 x 200 to 400 x 250, and E moves from y 300 to 350 and widens from 460 to 560.
TEST(WindowTest, AnchoredControlsKeepTheirEdgeDistances) {
    Window w;
    w.setSize(500, 400);
    auto* fixed = w.add<PushButton>("fixed", Rect{10, 10, 50, 20}, AnchorNone, "A");
    auto* right = w.add<PushButton>("right", Rect{400, 10, 50, 20}, AnchorRight, "B");
    auto* bottom = w.add<PushButton>("bottom", Rect{10, 350, 50, 20}, AnchorBottom, "C");
    auto* all = w.add<PushButton>("all", Rect{20, 40, 300, 200}, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, "D");
    auto* wide = w.add<PushButton>("wide", Rect{20, 300, 460, 40}, AnchorLeft | AnchorRight | AnchorBottom, "E");
    w.show();
    settle();
    w.setSize(600, 450);
    settle();
    EXPECT_EQ(w.width(), 600);
    EXPECT_EQ(w.height(), 450);
    EXPECT_EQ(fixed->rect(), (Rect{10, 10, 50, 20}));
    EXPECT_EQ(right->rect(), (Rect{500, 10, 50, 20}));
    EXPECT_EQ(bottom->rect(), (Rect{10, 400, 50, 20}));
    EXPECT_EQ(all->rect(), (Rect{20, 40, 400, 250}));
    EXPECT_EQ(wide->rect(), (Rect{20, 350, 560, 40}));
    EXPECT_EQ(w.control("right"), right);
}

TEST(WindowTest, ControlsOnAPageKeepTheirPlaceOnThePanel) {
    Window w;
    w.setSize(500, 400);
    // A panel along the bottom that stretches sideways, as a "Tag Specific" box does.
    auto* panel = w.add<PagePanel>("panel", Rect{30, 250, 440, 130}, AnchorLeft | AnchorRight | AnchorBottom, 3);
    // The panel, anchored left, right and bottom, moves down 50 and widens by 100, so controls
    // placed on it follow the panel, not the window.
    struct Row {
        const char* name;
        unsigned anchors;
        Rect grown; // after the window grows by 100 x 50
    };
    // Traced from the design place 60,270, 50 x 20: the panel moves down 50, so each row ends at y
    // 320; its right edge moves 100, so the right-anchored row moves to x 160 and the sideways
    // rows widen to 150. The panel's height stays 130, so all four anchors add no height.
    const Row rows[] = {
        {"none", AnchorNone, {60, 320, 50, 20}},
        {"bottom", AnchorBottom, {60, 320, 50, 20}},
        {"right", AnchorRight, {160, 320, 50, 20}},
        {"sideways", AnchorLeft | AnchorRight, {60, 320, 150, 20}},
        {"all", AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, {60, 320, 150, 20}},
    };
    std::vector<Control*> made;
    for (const auto& r : rows) {
        made.push_back(w.add<StaticText>(r.name, Rect{60, 270, 50, 20}, r.anchors, r.name));
        made.back()->placeOnPage(*panel, 2);
    }
    panel->setValue(2);
    w.show();
    settle();
    w.setSize(600, 450);
    settle();
    EXPECT_EQ(panel->rect(), (Rect{30, 300, 540, 130}));
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(made[i]->rect(), rows[i].grown) << rows[i].name;
    // Shrinking back must return every control exactly to its design place.
    w.setSize(500, 400);
    settle();
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(made[i]->rect(), (Rect{60, 270, 50, 20})) << rows[i].name << " back at its design place";
}

// Only files whose extension matches an accepted type reach DropObject, and c.MAP getting through
// shows the match ignores case; a drop with no file left is refused whole and not recorded.
TEST(WindowTest, DropsAreFilteredByRegisteredFileType) {
    platform::FileTypes::add({"map", "", "", {"map"}});
    fixtures::TempDir dir;
    for (const char* n : {"a.map", "b.txt", "c.MAP"})
        fixtures::writeFile(dir / n, "x");

    Dropper w;
    EXPECT_FALSE(w.dropFiles({dir / "a.map"})) << "no types accepted yet";
    w.acceptFileDrops({"map"});
    EXPECT_TRUE(w.dropFiles({dir / "b.txt", dir / "a.map", dir / "c.MAP"}));
    EXPECT_FALSE(w.dropFiles({dir / "b.txt"}));
    ASSERT_EQ(w.drops.size(), 1u);
    EXPECT_EQ(w.drops[0], (std::vector<std::string>{"a.map", "c.MAP"}));

    // special/any accepts a file whatever its extension.
    w.acceptFileDrops({"special/any"});
    EXPECT_TRUE(w.dropFiles({dir / "b.txt"}));
    EXPECT_EQ(w.drops.back(), std::vector<std::string>{"b.txt"});
}

TEST(WindowTest, YieldPumpsTheEventLoop) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    platform::setPumpInterval(0);
    platform::yieldToEventLoop();
    platform::setPumpInterval(10'000);
    EXPECT_TRUE(ran);
}

namespace {
// Hidden until shown as a sheet; each button hides it, and okPressed tells which one did.
struct Sheet : Window {
    int activations = 0;
    PushButton* ok;
    PushButton* cancel;
    bool okPressed = false;
    Sheet() {
        setSize(120, 60);
        setVisibleAtStart(false);
        ok = add<PushButton>("ok", Rect{10, 30, 40, 20}, AnchorNone, "OK");
        cancel = add<PushButton>("cancel", Rect{60, 30, 40, 20}, AnchorNone, "Cancel");
        setDefaultButton(ok);
        setCancelButton(cancel);
        ok->Action = [this] {
            okPressed = true;
            hide();
        };
        cancel->Action = [this] { hide(); };
    }
    void Activate() override { ++activations; }
};
} // namespace

// Under a ModalScript the shown sheet goes to the onSheet handler, which sees it visible and
// activated once; Return presses OK, which hides it, and showSheet returns.
TEST(WindowTest, SheetsRunThroughTheSeamAndHideToReturn) {
    Window parent;
    parent.setSize(300, 200);
    parent.show();
    Sheet sheet;
    ModalScript script;
    script.onSheet([](Window& s) {
        auto& sh = static_cast<Sheet&>(s);
        EXPECT_TRUE(sh.isVisible());
        EXPECT_EQ(sh.activations, 1);
        sh.hostKey(Qt::Key_Return); // Return presses the default button
    });
    showSheet(sheet, parent);
    EXPECT_TRUE(sheet.okPressed);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(script.unexpected().empty());

    // A script that forgets to close the sheet is caught, not left hanging.
    sheet.okPressed = false;
    // A handler that leaves the sheet shown: showSheet still returns with it hidden, and the
    // script records one unexpected event.
    script.onSheet([](Window&) {});
    showSheet(sheet, parent);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(script.unexpected().size(), 1u);
}

// Without a script the zero timer fires inside the sheet's own loop, records that the sheet is
// window-modal and visible, and pushes OK to end that loop.
TEST(WindowTest, ARealSheetIsWindowModalAndReturnsWhenHidden) {
    Window parent;
    parent.setSize(300, 200);
    parent.show();
    Sheet sheet;
    bool modalWhileShown = false;
    // No script: the sheet runs its own event loop until a button hides it.
    QTimer::singleShot(0, [&] {
        modalWhileShown = sheet.widget()->windowModality() == Qt::WindowModal && sheet.isVisible();
        sheet.ok->push();
    });
    QObject failsafeScope; // the failsafe ends with the test, not in a later one's loop
    // Hides the sheet after five seconds if OK was never pushed, ending its loop; the scope object
    // drops the timer when the test ends.
    QTimer::singleShot(5000, &failsafeScope, [&] { sheet.hide(); });
    showSheet(sheet, parent);
    EXPECT_TRUE(modalWhileShown);
    EXPECT_TRUE(sheet.okPressed);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.widget()->parentWidget(), parent.widget());
}
