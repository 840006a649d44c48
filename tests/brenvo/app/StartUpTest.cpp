// Start-up: the registered file types, the menu bar, and every control of
// the converter window and the Append Models window as the program makes them.
#include "WindowFixture.h"

#include "platform/core/FileTypes.h"
#include "platform/ui/ListBox.h"

#include <QAbstractButton>
#include <QByteArray>

#include "brenvo/converter/Conversions.h"

#include <algorithm>
#include <fstream>

using namespace window_test;
using namespace platform::ui;

// Expects exactly nine registered types in this order, each matched on name, creator, type and
// extension list; "text" is the only row with no extension. The last two checks expect extension
// matching to ignore letter case, as "plane.MS3D" matches "ms3d".
TEST_F(BrenvoWindow, StartUpRegistersTheNineFileTypesInOrder) {
    struct Row {
        const char *name, *creator, *type;
        std::vector<std::string> extensions;
    };
    const Row rows[] = {{"text", "R*ch", "TEXT", {}},          {"OBJ", "", "", {"obj"}},
                        {"verts", "TnWk", "VeRt", {"vertices"}}, {"inds", "TnWk", "InDs", {"indices"}},
                        {"mod2", "", "", {"meta"}},             {"3ds", "", "", {"3ds"}},
                        {"ms3d", "", "", {"ms3d"}},             {"map", "", "", {"map"}},
                        {"xml", "PwZk", "mXmL", {"xml"}}};
    const auto all = platform::FileTypes::all();
    // Stops here on a count mismatch so the loop never indexes past the nine rows.
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(all[i].name, rows[i].name);
        EXPECT_EQ(all[i].macCreator, rows[i].creator);
        EXPECT_EQ(all[i].macType, rows[i].type);
        EXPECT_EQ(all[i].extensions, rows[i].extensions);
    }
    EXPECT_TRUE(platform::FileTypes::matches("ms3d", "plane.MS3D"));
    EXPECT_TRUE(platform::FileTypes::matches("mod2", "warthog.meta"));
}

// Looks up each item by its name and checks caption and command key; "EditClear" expects a key of
// 0, meaning it has no shortcut.
TEST_F(BrenvoWindow, MenuBarCarriesFileAndEditItems) {
    struct Row {
        const char* name;
        const char* caption;
        char key;
    };
    const Row rows[] = {{"FileQuit", "Quit", 'Q'}, {"EditUndo", "Undo", 'Z'},   {"EditCut", "Cut", 'X'},
                        {"EditCopy", "Copy", 'C'}, {"EditPaste", "Paste", 'V'}, {"EditClear", "Clear", 0}};
    for (const auto& r : rows) {
        auto* item = w->menuBar()->item(r.name);
        ASSERT_NE(item, nullptr) << r.name;
        EXPECT_EQ(item->caption(), r.caption);
        EXPECT_EQ(item->commandKey(), r.key) << r.name;
    }
    // Two menus, and six Edit items: the five Edit rows above plus the separator expected at index
    // 1, right after Undo.
    ASSERT_EQ(w->menuBar()->menus().size(), 2u);
    EXPECT_EQ(w->menuBar()->menus()[0]->caption(), "&File");
    EXPECT_EQ(w->menuBar()->menus()[1]->caption(), "&Edit");
    EXPECT_EQ(w->menuBar()->menus()[1]->items().size(), 6u);
    EXPECT_TRUE(w->menuBar()->menus()[1]->items()[1]->isSeparator());
    // The window's bar must be the very object MenuBar1() returns, not a copy.
    EXPECT_EQ(w->menuBar(), &brenvo::MenuBar1());
}

namespace {

// Chooses both the cast kindMatches checks and the way captionOf reads a control's text.
enum Kind { Button, Check, Label, Field, List, Tabs };
// Page value for controls outside the tab panel, which stay visible whichever tab is chosen.
constexpr int kNoPage = -1;

struct ControlRow {
    const char* name;
    Kind kind;
    const char* caption; // caption, label text or list heading
    int page;            // 0 "Geometries", 1 "Shaders", 2 "Misc"
    // Expected rectangle, compared whole against the control's rect().
    Rect rect;
};

// The static casts rely on kindMatches having passed first, as the test asserts before calling
// this. A check box's text is read from its Qt button widget. A tab panel joins its page captions
// with "|", so three pages give "Geometries|Shaders|Misc".
std::string captionOf(Control* c, Kind kind) {
    switch (kind) {
    case Button:
        return static_cast<PushButton*>(c)->caption();
    case Check:
        return static_cast<QAbstractButton*>(c->widget())->text().toStdString();
    case Label:
        return static_cast<StaticText*>(c)->text();
    case Field:
        return static_cast<EditField*>(c)->text();
    case List:
        return static_cast<ListBox*>(c)->heading(0);
    case Tabs: {
        auto* t = static_cast<TabPanel*>(c);
        std::string all;
        for (int p = 0; p < t->pageCount(); ++p)
            all += (p ? "|" : "") + t->caption(p);
        return all;
    }
    }
    // Reached only for a value outside Kind.
    return "";
}

// Each dynamic_cast gives null for a control of another class, which converts to false.
bool kindMatches(Control* c, Kind kind) {
    switch (kind) {
    case Button:
        return dynamic_cast<PushButton*>(c);
    case Check:
        return dynamic_cast<CheckBox*>(c);
    case Label:
        return dynamic_cast<StaticText*>(c);
    case Field:
        return dynamic_cast<EditField*>(c);
    case List:
        return dynamic_cast<ListBox*>(c);
    case Tabs:
        return dynamic_cast<TabPanel*>(c);
    }
    return false;
}

} // namespace

// Rows follow creation order, and made[i] is paired with rows[i], so a reordered or inserted
// control shows up as a name mismatch.
TEST_F(BrenvoWindow, EveryControlHasItsKindCaptionPagePlaceAndOrder) {
    const ControlRow rows[] = {
        {"PushButton5", Button, "OBJ", kNoPage, {20, 78, 69, 20}},
        {"CheckBox1", Check, "Ignore Normals", kNoPage, {23, 110, 95, 20}},
        {"CheckBox2", Check, "Invert Horizontal", kNoPage, {23, 136, 112, 20}},
        {"CheckBox3", Check, "Invert Vertical", kNoPage, {23, 160, 95, 20}},
        {"PushButton3", Button, "3ds", kNoPage, {20, 14, 69, 20}},
        {"PushButton1", Button, "open", kNoPage, {280, 14, 69, 20}},
        {"PushButton2", Button, "ms3d", kNoPage, {21, 46, 69, 20}},
        {"PushButton6", Button, "save", kNoPage, {280, 110, 69, 20}},
        {"TabPanel1", Tabs, "Geometries|Shaders|Misc", kNoPage, {23, 192, 360, 247}},
        {"ShaderList", List, "Shaders", 1, {41, 208, 110, 116}},
        {"StaticText1", Label, "Class:", 1, {163, 208, 35, 20}},
        {"ShaderClass", Field, "", 1, {205, 208, 35, 20}},
        {"ShaderAdd", Button, "Add", 1, {101, 331, 55, 20}},
        {"ShaderDelete", Button, "Delete", 1, {41, 331, 55, 20}},
        {"GeometriesList", List, "Geometries", 0, {41, 204, 110, 116}},
        {"PushButton7", Button, "Add", 0, {101, 327, 55, 20}},
        {"PushButton8", Button, "Delete", 0, {41, 326, 55, 20}},
        {"GeoPartsList", List, "Parts", 0, {163, 204, 100, 70}},
        {"StaticText5", Label, "# Verts:", 0, {163, 277, 42, 20}},
        {"GeoVerts", Field, "", 0, {217, 278, 46, 22}},
        {"StaticText6", Label, "# Inds:", 0, {163, 300, 42, 20}},
        {"GeoInds", Field, "", 0, {217, 302, 46, 22}},
        {"PushButton9", Button, "Attach", 0, {194, 327, 69, 20}},
        {"PushButton10", Button, "Add", 0, {275, 204, 49, 20}},
        {"PushButton11", Button, "Remove", 0, {275, 236, 60, 20}},
        {"StaticText7", Label, "File:", 1, {163, 240, 35, 20}},
        {"shaderField", Field, "", 1, {205, 240, 161, 20}},
        {"StaticText8", Label, "Offset:", 2, {191, 238, 37, 20}},
        {"offsetField", Field, "", 2, {236, 238, 69, 22}},
        {"StaticText9", Label, "Filename:", 2, {178, 208, 56, 18}},
        {"fileNameField", Field, "", 2, {236, 204, 133, 22}},
        {"modellist", List, "Models", 2, {33, 204, 133, 143}},
        {"PushButton12", Button, "Update Offsets", 0, {275, 268, 95, 20}},
        {"indoffsetfield", Field, "", 0, {324, 302, 46, 20}},
        {"StaticText10", Label, "Ind. Offs:", 0, {269, 300, 50, 20}},
        {"vertoffsetfield", Field, "", 0, {324, 327, 46, 20}},
        {"StaticText11", Label, "Vert: Offs:", 0, {269, 327, 50, 20}},
        {"StaticText4", Label,
         "First, select the .map you will be injecting this .meta into. Then, select the .meta file you would like to "
         "edit.",
         kNoPage, {259, 40, 126, 84}},
        {"PushButton4", Button, "Append Models", 2, {215, 277, 100, 20}},
        {"OBJExport", Button, "Export to OBJ", 0, {41, 370, 100, 20}},
        {"PushButton13", Button, "Other OBJ", kNoPage, {101, 78, 69, 20}},
    };
    EXPECT_EQ(w->title(), "Brenvo");
    EXPECT_EQ(w->width(), 403);
    EXPECT_EQ(w->height(), 474);
    const auto& made = w->controls();
    ASSERT_EQ(made.size(), std::size(rows));
    // The window must be shown for isVisible() to report each control's page visibility.
    w->show();
    // Each of the three tabs is chosen in turn, and every control is then checked. It should be
    // visible only if it has no page or belongs to the chosen one, e.g. ShaderList (page 1) only
    // on the second pass.
    for (int page = 0; page < 3; ++page) {
        w->TabPanel1->clickTab(page);
        ASSERT_EQ(w->TabPanel1->value(), page);
        for (size_t i = 0; i < made.size(); ++i) {
            const ControlRow& r = rows[i];
            SCOPED_TRACE(r.name);
            auto* c = static_cast<Control*>(made[i].get());
            // Asserted rather than expected, so a row out of order stops before the kind-dependent
            // casts below.
            ASSERT_EQ(c->name(), r.name) << "created out of order";
            // captionOf's static_cast is only valid once this passes.
            ASSERT_TRUE(kindMatches(c, r.kind));
            EXPECT_EQ(c->rect(), r.rect);
            EXPECT_EQ(captionOf(c, r.kind), r.caption);
            EXPECT_TRUE(c->enabled());
            EXPECT_EQ(c->widget()->isVisible(), r.page == kNoPage || r.page == page) << "page " << page;
        }
    }
    // The shader class field accepts at most four characters.
    EXPECT_EQ(w->ShaderClass->maximumLength(), 4);
    EXPECT_FALSE(w->CheckBox1->value() || w->CheckBox2->value() || w->CheckBox3->value());
    EXPECT_EQ(w->mymod2, nullptr);
    EXPECT_FALSE(w->changingGeometryPartList);
    // The tabs sit across the panel's top edge, clear of the controls above and on its pages.
    const Rect tabs = w->TabPanel1->tabsRect();
    // Panel top is 192: the tab strip must start above it but no higher than 180, the bottom of
    // CheckBox3 (160 + 20), and end by 204, where the first page controls such as GeometriesList
    // begin.
    EXPECT_LT(tabs.top, 192);
    EXPECT_GT(tabs.top + tabs.height, 192);
    EXPECT_LE(tabs.top + tabs.height, 204);
    EXPECT_GE(tabs.top, 180);
}

// Clicks toggle: CheckBox2 alone sets only invertHorizontal. Then CheckBox1 and CheckBox3 on and
// CheckBox2 off leave ignoreNormals and invertVertical set and invertHorizontal cleared, so each
// box maps to one flag.
TEST_F(BrenvoWindow, OptionBoxesSetOnlyTheirFlags) {
    w->CheckBox2->click();
    EXPECT_TRUE(brenvo::Globals::invertHorizontal);
    EXPECT_FALSE(brenvo::Globals::ignoreNormals || brenvo::Globals::invertVertical);
    w->CheckBox1->click();
    w->CheckBox3->click();
    w->CheckBox2->click();
    EXPECT_TRUE(brenvo::Globals::ignoreNormals);
    EXPECT_TRUE(brenvo::Globals::invertVertical);
    EXPECT_FALSE(brenvo::Globals::invertHorizontal);
}

TEST_F(BrenvoWindow, AppendModelsWindowHasItsControlsAndIsMadeAnewAfterAClose) {
    struct Row {
        const char* name;
        bool button;
        const char* text;
        Rect rect;
    };
    const Row rows[] = {{"PushButton1", true, "Browse", {189, 14, 69, 20}},
                        {"StaticText1", false, "Vertices:", {20, 14, 45, 20}},
                        {"StaticText2", false, "", {77, 14, 100, 20}},
                        {"PushButton2", true, "Browse", {189, 46, 69, 20}},
                        {"StaticText3", false, "Indeces:", {20, 46, 45, 20}},
                        {"StaticText4", false, "", {77, 46, 100, 20}},
                        {"PushButton3", true, "Append", {189, 78, 69, 20}},
                        {"PushButton4", true, "Cancel", {107, 78, 69, 20}}};
    // PushButton4 lives on page 2 ("Misc"), so that tab is chosen before the button is pushed.
    w->TabPanel1->clickTab(2);
    w->PushButton4->push();
    // Found by type through detail::findImplicit rather than through the accessor, so the check
    // sees only a window the push itself made.
    auto* a = dynamic_cast<class brenvo::AppendModelsWindow*>(
        detail::findImplicit(std::type_index(typeid(class brenvo::AppendModelsWindow))));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->title(), "Append Models");
    EXPECT_EQ(a->width(), 283);
    EXPECT_EQ(a->height(), 131);
    // Neither a default nor a cancel button is set, so "Cancel" is an ordinary push button.
    EXPECT_EQ(a->defaultButton(), nullptr);
    EXPECT_EQ(a->cancelButton(), nullptr);
    ASSERT_EQ(a->controls().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        auto* c = static_cast<Control*>(a->controls()[i].get());
        EXPECT_EQ(c->name(), rows[i].name);
        EXPECT_EQ(c->rect(), rows[i].rect);
        const std::string text = rows[i].button ? static_cast<PushButton*>(c)->caption()
                                                : static_cast<StaticText*>(c)->text();
        EXPECT_EQ(text, rows[i].text);
    }
    // A 68-byte file is written and queued for the next open dialog. Pushing the first "Browse"
    // then shows its file name in StaticText2.
    put("a.vertices", std::string(68, 'v'));
    script.chooseFile(dir / "a.vertices");
    a->PushButton1->push();
    EXPECT_EQ(a->StaticText2->text(), "a.vertices");
    // Shown again while open: the same window, its choice kept.
    w->PushButton4->push();
    // Same address: the accessor hands back the open window instead of making another.
    EXPECT_EQ(&brenvo::AppendModelsWindow(), a);
    EXPECT_EQ(a->StaticText2->text(), "a.vertices");
    a->PushButton4->push(); // "Cancel"
    // Lets the close caused by "Cancel" take effect before the accessor is called again.
    settle();
    // After the close the accessor yields a window with no vertices folder and an empty label, so
    // nothing carries over.
    auto& fresh = brenvo::AppendModelsWindow();
    EXPECT_FALSE(fresh.vertfolder);
    EXPECT_EQ(fresh.StaticText2->text(), "");
    // Nothing was shown beyond what the script had been told to expect.
    EXPECT_TRUE(script.unexpected().empty());
}

// The program's own folder is usually not writable once installed; the
// per-user data folder is, and a folder that cannot be made is said so.
TEST_F(BrenvoWindow, ScratchFileAndFaceLogLieInTheUsersDataFolder) {
    // The plain file lets the second case point XDG_DATA_HOME beneath a file, where no folder can
    // be created.
    fs::create_directories(dir / "home");
    { std::ofstream(dir / "plain-file") << "x"; }
    struct Case {
        const char* name;
        fs::path dataHome;
        bool made;
    } cases[] = {
        {"folder made when missing", dir / "home" / "data", true},
        {"folder under a plain file", dir / "plain-file" / "data", false},
    };
    // Saved so the variable can be put back after both cases.
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(c.dataHome.string()));
        // The folder is expected to be valid even when it cannot be created. Its path must start
        // with the data home (rfind at 0 is a prefix test) and end in "Brenvo".
        const platform::FolderItem folder = brenvo::userDataFolder();
        ASSERT_TRUE(folder.valid());
        EXPECT_EQ(folder.path().string().rfind(c.dataHome.string(), 0), 0u) << folder.path();
        EXPECT_EQ(folder.path().filename(), "Brenvo");
        EXPECT_EQ(fs::is_directory(folder.path()), c.made);

        brenvo::setDefaultFolder(folder);
        script.clear();
        // Cancelling the open dialog still lets importMS3D try to create debug.txt in the default
        // folder.
        script.cancel(); // the MilkShape 3D open dialog
        brenvo::importMS3D();
        EXPECT_EQ(fs::exists(folder.path() / "debug.txt"), c.made);
        // A box naming debug.txt must appear exactly when the folder could not be made.
        const bool told = std::any_of(script.shown().begin(), script.shown().end(), [](const std::string& m) {
            return m.find("debug.txt could not be created") != std::string::npos;
        });
        EXPECT_EQ(told, !c.made);
    }
    qputenv("XDG_DATA_HOME", before);
}

// Boxes and dialogs carry the program's name, as its window does, not the executable's.
TEST_F(BrenvoWindow, BoxesAndDialogsCarryTheProgramsName) {
    // openModel leaves a map and a meta open; the 64 zero bytes appended next make the map differ
    // on disk from what was read.
    openModel();
    // The map changed on disk since it was opened: the export is refused with a box.
    fixtures::writeFile(mapPath, fixtures::readFile(mapPath) + std::string(64, '\0'));
    // Queued for the save dialog, with the first geometry selected so the export has something to
    // write.
    script.chooseFile(dir / "out.obj");
    w->GeometriesList->setListIndex(0);
    w->OBJExport->push();
    // One box is shown and no file is written, so the export stopped after the save dialog.
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "out.obj"));
    const auto& requests = script.requests();
    ASSERT_EQ(requests.size(), 4u); // the map and meta open dialogs, the save dialog, the box
    EXPECT_EQ(requests.back().kind, ModalKind::Message);
    // Every dialog and box, the refusal included, is titled "Brenvo".
    for (const auto& r : requests)
        EXPECT_EQ(r.title, "Brenvo") << r.text;
}
