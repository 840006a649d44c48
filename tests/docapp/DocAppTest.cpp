/*
 * Tests for the document layer: a controller builds TextDoc documents through a factory, opens
 * them from argument lists, file-open events and a scripted open panel, and keeps one document per
 * file. TextDoc keeps its file's first line as text and logs its own destruction in gEvents, so
 * tests can see when and in what order a document is freed. Menus reach a document's window only
 * through gBar, which a test sets just around openDocument because makeWindow reads it then. Later
 * tests drive outline and table views through lambda data sources, toggle a drawer, and check
 * where a drawer opens beside its window on the screen.
 */
#include "platform/docapp/Document.h"
#include "platform/docapp/Outline.h"
#include "platform/ui/ModalScript.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace platform::docapp;
namespace fs = std::filesystem;

namespace {

struct TextDoc;
// Cleared in SetUp; TextDoc's destructor appends "deleted <text>", which lets the close test see
// that DocumentsChanged ran before the document was freed.
std::vector<std::string> gEvents;
// Read only inside makeWindow; the bar it points to is a local of one test, so that test clears it
// again right after opening.
platform::ui::MenuBar* gBar = nullptr; // the menus the next windows show

struct TextDoc : Document {
    explicit TextDoc(DocumentController& c) : Document(c) {}
    ~TextDoc() override { gEvents.push_back("deleted " + text); }
    std::string text;
    std::unique_ptr<DocumentWindow> win;
    // Keeps only the first line; a path that cannot be opened fails the read, which is why
    // missing.map yields no document.
    bool readFromFile(const fs::path& p) override {
        std::ifstream in(p);
        if (!in)
            return false;
        std::getline(in, text);
        return true;
    }
    // Writes text with no newline, so reading the file back gives the same string.
    bool writeToFile(const fs::path& p) override {
        std::ofstream(p) << text;
        return true;
    }
    // The window is owned by the document and goes with it.
    void makeWindow() override {
        win = std::make_unique<DocumentWindow>(*this);
        if (gBar)
            win->setMenuBar(gBar);
    }
    platform::ui::Window* window() override { return win.get(); }
};

struct Fixture : ::testing::Test {
    // Named by process id so separate test processes use separate folders; TearDown removes it
    // with everything written there.
    fs::path dir = fs::temp_directory_path() / ("docapp-" + std::to_string(::getpid()));
    // The factory passes this fixture's controller to each new document.
    DocumentController controller{[this] { return std::make_unique<TextDoc>(controller); }};
    void SetUp() override {
        fs::create_directories(dir);
        gEvents.clear();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path file(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    // Valid because every factory in this file makes only TextDoc.
    static TextDoc* text(Document* d) { return static_cast<TextDoc*>(d); }
};

TEST_F(Fixture, OpensFromArgumentsAndTheOpenCommandNeverTwice) {
    EXPECT_FALSE(controller.applicationShouldOpenUntitledFile());
    // Both open and the last one given becomes current and visible.
    controller.openFiles({file("a.map", "alpha").string(), file("b.map", "beta").string()});
    ASSERT_EQ(controller.documents().size(), 2u);
    EXPECT_EQ(text(controller.currentDocument())->text, "beta");
    EXPECT_TRUE(controller.currentDocument()->window()->isVisible());

    platform::ui::ModalScript script;
    // The first open command picks a.map, already open; the second is cancelled, so it returns
    // null and two panels were asked for.
    script.chooseFile(dir / "a.map").cancel();
    Document* again = controller.openDocumentCommand();
    EXPECT_EQ(controller.documents().size(), 2u) << "the same file makes no second document";
    EXPECT_EQ(again, controller.documents()[0].get());
    EXPECT_EQ(controller.currentDocument(), again);
    EXPECT_EQ(controller.openDocumentCommand(), nullptr);
    EXPECT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(controller.openDocument(dir / "missing.map"), nullptr);
    EXPECT_EQ(controller.documents().size(), 2u);
}

TEST_F(Fixture, AFileOpenedOnTheProgramBecomesADocumentOnce) {
    const fs::path a = file("a.map", "alpha");
    // The event goes to the application object, as the system would send it, not to the controller
    // directly.
    auto openOnProgram = [](const fs::path& p) {
        QFileOpenEvent e(QString::fromStdString(p.string()));
        QCoreApplication::sendEvent(QCoreApplication::instance(), &e);
    };
    openOnProgram(a);
    ASSERT_EQ(controller.documents().size(), 1u);
    EXPECT_EQ(text(controller.currentDocument())->text, "alpha");
    EXPECT_TRUE(controller.currentDocument()->window()->isVisible());
    openOnProgram(file("b.map", "beta"));
    // Reopening a.map makes no new document but brings it back to the front.
    openOnProgram(a);
    EXPECT_EQ(controller.documents().size(), 2u);
    EXPECT_EQ(text(controller.currentDocument())->text, "alpha") << "brought to the front";
    openOnProgram(dir / "missing.map");
    EXPECT_EQ(controller.documents().size(), 2u);
    EXPECT_FALSE(controller.applicationOpenFile(dir / "missing.map"));
}

TEST_F(Fixture, MenusAreValidatedWhenTheyOpenAndBeforeACommandKey) {
    platform::ui::MenuBar bar;
    auto& m = bar.append(std::make_unique<platform::ui::Menu>("m", "M"));
    auto& three = m.append(std::make_unique<TaggedMenuItem>("three", "Three", 'T', 3));
    struct Bits : DocumentController {
        using DocumentController::DocumentController;
        int allowed = 0;
        // Enabled only when every bit of the tag is allowed: tag 3 with allowed 1 gives 3 & 1 = 1,
        // not 3, so disabled; with allowed 3 it is enabled.
        bool validateMenuItem(int tag) override { return (tag & allowed) == tag; }
    } bits{[&] { return std::make_unique<TextDoc>(bits); }};
    // Set only around openDocument, the one call whose makeWindow should install these menus.
    gBar = &bar;
    Document* d = bits.openDocument(file("a.map", "alpha"));
    gBar = nullptr;
    ASSERT_NE(d, nullptr);
    QMenu* menu = nullptr;
    for (QMenu* q : d->window()->widget()->findChildren<QMenu*>())
        if (q->objectName() == "m")
            menu = q;
    ASSERT_NE(menu, nullptr);

    // Nothing tells the menus that the state changed; opening one asks.
    three.setEnabled(true);
    // Opening the menu asks validateMenuItem; with allowed 0 the item is disabled even though it
    // was just enabled.
    menu->popup(QPoint(0, 0));
    EXPECT_FALSE(three.enabled());
    menu->hide();
    bits.allowed = 3;
    menu->popup(QPoint(0, 0));
    EXPECT_TRUE(three.enabled());
    menu->hide();

    bits.allowed = 1;
    // Ctrl+T matches item three's key, so the override event validates first: allowed 1 disables
    // tag 3.
    QKeyEvent key(QEvent::ShortcutOverride, Qt::Key_T, Qt::ControlModifier);
    QCoreApplication::sendEvent(d->window()->widget(), &key);
    EXPECT_FALSE(three.enabled());
    // Closes and then deletes the document here, while bar still exists.
    bits.closeAll();
    bits.flushClosed();
}

TEST_F(Fixture, APanelShowingTheMenusValidatesThemAsADocumentWindowDoes) {
    platform::ui::MenuBar bar;
    auto& m = bar.append(std::make_unique<platform::ui::Menu>("m", "M"));
    auto& one = m.append(std::make_unique<TaggedMenuItem>("one", "One", 'T', 1));
    struct Bits : DocumentController {
        using DocumentController::DocumentController;
        int allowed = 0;
        bool validateMenuItem(int tag) override { return (tag & allowed) == tag; }
    } bits{[&] { return std::make_unique<TextDoc>(bits); }};
    platform::ui::Window panel;
    panel.setMenuBar(&bar);
    // Hooks the same validation into a plain window that is no document's.
    bits.showMenusIn(panel);
    QMenu* menu = panel.widget()->findChild<QMenu*>("m");
    ASSERT_NE(menu, nullptr);

    one.setEnabled(false);
    bits.allowed = 1;
    menu->popup(QPoint(0, 0));
    EXPECT_TRUE(one.enabled()) << "validated as it opens";
    menu->hide();
    bits.allowed = 0;
    QKeyEvent key(QEvent::ShortcutOverride, Qt::Key_T, Qt::ControlModifier);
    QCoreApplication::sendEvent(panel.widget(), &key);
    EXPECT_FALSE(one.enabled()) << "validated before a command key";
}

TEST_F(Fixture, ClosingWhileBusyWaitsAndTheListLosesTheDocumentFirst) {
    Document* d = controller.openDocument(file("a.map", "alpha"));
    ASSERT_NE(d, nullptr);
    // 99 cannot be a real count, so a different value proves the callback ran.
    size_t seenInList = 99;
    controller.DocumentsChanged = [&] {
        seenInList = controller.documents().size();
        gEvents.push_back("changed");
    };
    {
        // While the guard lives, the close is only noted: the list and the log stay unchanged.
        Document::Busy busy(*d);
        d->window()->close(); // the close box while a panel is up
        EXPECT_EQ(controller.documents().size(), 1u);
        EXPECT_TRUE(gEvents.empty());
    }
    // When the guard ends, the list drops the document before the callback sees it, and nothing is
    // current.
    EXPECT_EQ(seenInList, 0u);
    EXPECT_EQ(controller.currentDocument(), nullptr);
    // Deletion waits for the event loop, so "changed" comes before "deleted alpha".
    QCoreApplication::processEvents();
    EXPECT_EQ(gEvents, (std::vector<std::string>{"changed", "deleted alpha"}));
}

TEST_F(Fixture, SaveWritesTheFileBack) {
    Document* d = controller.openDocument(file("a.map", "alpha"));
    text(d)->text = "changed";
    ASSERT_TRUE(d->save());
    // A second controller reads the file afresh, showing the text reached disk and not just
    // memory.
    DocumentController other{[&] { return std::make_unique<TextDoc>(other); }};
    EXPECT_EQ(text(other.openDocument(dir / "a.map"))->text, "changed");
}

// A two-level tree: groups of leaves.
struct Tree {
    struct Leaf {
        std::string name;
    };
    struct Group {
        std::string name;
        std::vector<Leaf> leaves;
    };
    std::vector<Group> groups;
    // Items arrive as void pointers; comparing addresses with each group is how a pointer is told
    // to be a group, and anything else is taken for a leaf.
    const Group* group(const void* p) const {
        for (const auto& g : groups)
            if (&g == p)
                return &g;
        return nullptr;
    }
    OutlineDataSource source() const {
        return {
            [this](const void* item) -> int {
                // A null item is the root, whose children are the groups.
                if (!item)
                    return static_cast<int>(groups.size());
                const Group* g = group(item);
                return g ? static_cast<int>(g->leaves.size()) : 0;
            },
            [this](const void* item) { return group(item) != nullptr; },
            [this](int i, const void* item) -> const void* {
                if (!item)
                    return &groups.at(i);
                // Only reached for groups, since leaves report zero children.
                return &group(item)->leaves.at(i);
            },
            [this](const std::string& col, const void* item) -> std::string {
                // Columns other than name show nothing for a group and "leaf" for a leaf.
                if (col != "name")
                    return group(item) ? "" : "leaf";
                const Group* g = group(item);
                return g ? g->name : static_cast<const Leaf*>(item)->name;
            },
        };
    }
};

TEST_F(Fixture, OutlineAsksItsSourceAndKeepsOpenItemsAcrossReloads) {
    platform::ui::Window w;
    // g1 holds leaves a and b; g2 starts empty.
    Tree tree{{{"g1", {{"a"}, {"b"}}}, {"g2", {}}}};
    auto* a = w.add<OutlineView>("a", platform::ui::Rect{0, 0, 200, 200}, 0u,
                                 std::vector<Column>{{"name", "Name"}, {"kind", "Kind"}});
    auto* b = w.add<OutlineView>("b", platform::ui::Rect{0, 0, 200, 200}, 0u,
                                 std::vector<Column>{{"name", "Name"}});
    a->setDataSource(tree.source());
    b->setDataSource(tree.source());
    EXPECT_EQ(a->numberOfRows(), 2);
    a->expandItem(&tree.groups[0]);
    // Expanding g1 gives rows g1, a, b, g2.
    ASSERT_EQ(a->numberOfRows(), 4);
    EXPECT_EQ(b->numberOfRows(), 2) << "each outline opens its own items";
    const std::vector<std::pair<std::string, std::string>> rows = {{"g1", ""}, {"a", "leaf"}, {"b", "leaf"}, {"g2", ""}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(a->cell(r, "name"), rows[r].first) << r;
        EXPECT_EQ(a->cell(r, "kind"), rows[r].second) << r;
    }
    EXPECT_EQ(a->selectedRow(), -1);
    EXPECT_EQ(a->selectedItem(), nullptr);
    // Row 2 is leaf b, the second leaf of g1.
    a->selectRow(2);
    EXPECT_EQ(a->selectedItem(), &tree.groups[0].leaves[1]);

    tree.groups[1].leaves.push_back({"c"}); // storage of group 1's leaves only
    // Reloading g2 must keep g1 open and b selected.
    a->reloadItem(&tree.groups[1]);
    EXPECT_TRUE(a->isItemExpanded(&tree.groups[0]));
    EXPECT_EQ(a->selectedItem(), &tree.groups[0].leaves[1]);
    a->expandItem(&tree.groups[1]);
    // g2 now shows c below it as row 4.
    EXPECT_EQ(a->numberOfRows(), 5);
    EXPECT_EQ(a->cell(4, "name"), "c");
    a->selectRow(-1);
    EXPECT_EQ(a->selectedRow(), -1);
}

TEST_F(Fixture, TableAndDrawerAndMenuValidation) {
    // Before the window: its table reads it until the window goes.
    std::string value = "one";
    platform::ui::Window w;
    w.show();
    auto* t = w.add<TableView>("t", platform::ui::Rect{0, 0, 200, 200}, 0u,
                               std::vector<Column>{{"name", "Name"}, {"value", "Value"}});
    // The cell lambda holds value by reference, so reloadData picks up "two".
    t->setDataSource({[] { return 2; }, [&](const std::string& c, int r) {
                          return c == "value" ? value : "row" + std::to_string(r);
                      }});
    EXPECT_EQ(t->cell(1, "name"), "row1");
    value = "two";
    t->reloadData();
    EXPECT_EQ(t->cell(0, "value"), "two");

    Drawer drawer(w);
    EXPECT_FALSE(drawer.isOpen());
    drawer.toggle();
    EXPECT_TRUE(drawer.isOpen());
    drawer.toggle();
    EXPECT_FALSE(drawer.isOpen());

    struct Bits : DocumentController {
        using DocumentController::DocumentController;
        int allowed = 0;
        bool validateMenuItem(int tag) override { return (tag & allowed) == tag; }
    } bits{nullptr};
    platform::ui::MenuBar bar;
    auto& m = bar.append(std::make_unique<platform::ui::Menu>("m", "M"));
    // An untagged item is never asked about and stays enabled.
    auto& plain = m.append(std::make_unique<platform::ui::MenuItem>("plain", "Plain"));
    auto& one = m.append(std::make_unique<TaggedMenuItem>("one", "One", 0, 1));
    auto& three = m.append(std::make_unique<TaggedMenuItem>("three", "Three", 0, 3));
    bits.allowed = 1;
    bits.validateMenus(bar);
    EXPECT_TRUE(plain.enabled());
    EXPECT_TRUE(one.enabled());
    EXPECT_FALSE(three.enabled());
    bits.allowed = 3;
    bits.validateMenus(bar);
    EXPECT_TRUE(three.enabled());
}

} // namespace

// A drawer opens at its window's right edge, top to top; where the screen
// ends first, at the window's left edge; where neither side has room, as
// far right as the screen lets it be seen whole.
TEST(DrawerPlace, OpensBesideItsWindowWhereTheScreenHasRoom) {
    // Each case sets the window's left edge and width against a 200-wide drawer; at left 400 there
    // are 400 pixels to the left, while at left 100 there is too little room on that side.
    struct Case {
        const char* name;
        int windowLeft, windowWidth;
        enum { Right, Left, Kept } side;
    } cases[] = {
        {"room on the right", 0, 300, Case::Right},
        {"the screen ends on the right", 400, 300, Case::Left},
        {"no room either side", 100, 560, Case::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::Window w;
        w.setSize(c.windowWidth, 200);
        w.setPosition(c.windowLeft, 40);
        w.show();
        Drawer drawer(w);
        drawer.setSize(200, 200);
        drawer.open();
        // Lets the move and the drawer's placement take effect before geometry is read.
        QCoreApplication::processEvents();
        const QRect window = w.widget()->frameGeometry(), beside = drawer.widget()->frameGeometry();
        const QRect screen = w.widget()->screen()->availableGeometry();
        EXPECT_EQ(beside.top(), window.top());
        EXPECT_TRUE(screen.contains(beside)) << beside.x() << " + " << beside.width();
        switch (c.side) {
        // QRect::right is the last pixel inside, so the neighbouring edge is one past it.
        case Case::Right: EXPECT_EQ(beside.left(), window.right() + 1); break;
        case Case::Left: EXPECT_EQ(beside.right() + 1, window.left()); break;
        // Pushed left until its right edge meets the screen's.
        case Case::Kept: EXPECT_EQ(beside.right(), screen.right()); break;
        }
        // Closed each pass, before its window goes out of scope.
        drawer.close_();
    }
}
