/*
 * Lays out a window of twelve required rows and a list of additional tags. Each required row is a
 * label, a path field and a browse button, built from kRows. Choosing the original map can fill
 * every required field with defaultRowPath's guesses from the map's folder and base name.
 * Additional files are kept in additionalFiles, and the list's hidden second column stores each
 * row's index into that vector. Remove and Build read those indices back and keep them in step.
 * Build will not start again while a rebuild runs, and it asks first about required paths that
 * name no file.
 */
#include "ostrel/browser/maprebuildwindow.h"

#include "platform/ui/DialogFolder.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"

#include <algorithm>
#include <cstdlib>

namespace ostrel {

using namespace platform::ui;

namespace {

// One required row: its label text, the label's width and top in pixels, and the folders and file
// name its default path is built from.
struct RowSpec {
    const char* label;
    int width;
    int top;
    std::vector<std::string> folders; // "N" stands for the map's base name
    std::string file;                 // "N" at its start likewise
};

// Row order is also the order of EditField2, PushButton2 and the first twelve paths passed to
// BuildMap. For example, with folder F and base name b, row 0 defaults to F, then levels, test, b,
// then b.scnr.meta, joined by the separator.
const RowSpec kRows[12] = {
    {"[scnr] Scenario:", 79, 76, {"levels", "test", "N"}, "N.scnr.meta"},
    {"[matg] Game Globals:", 111, 100, {"globals"}, "globals.matg.meta"},
    {"[tagc] All Scenarios", 111, 124, {"ui"}, "ui_tags_loaded_all_scenario_types.tagc.meta"},
    {"[bitm] Loading Background", 136, 149, {"ui", "shell", "bitmaps"}, "background.bitm.meta"},
    {"[ustr] Loading String", 125, 174, {"ui", "shell", "strings"}, "loading.ustr.meta"},
    {"[ustr] MP Map List", 104, 199, {"ui", "shell", "main_menu"}, "mp_map_list.ustr.meta"},
    {"[bitm] Lag Icon", 104, 224, {"ui", "shell", "bitmaps"}, "trouble_brewing.bitm.meta"},
    {"[snd!] UI Cursor Sound", 111, 249, {"sound", "sfx", "ui"}, "cursor.snd!.meta"},
    {"[snd!] UI Forward Sound", 119, 274, {"sound", "sfx", "ui"}, "forward.snd!.meta"},
    {"[snd!] UI Back Sound", 119, 298, {"sound", "sfx", "ui"}, "back.snd!.meta"},
    {"[tagc] MP Scenario", 119, 322, {"ui"}, "ui_tags_loaded_multiplayer_scenario_type.tagc.meta"},
    {"[sbsp] BSP Chunk", 119, 346, {"levels", "test", "N"}, "N.sbsp.meta"},
};

// A label shows whole on one line, clear of the field at 173 beside it: at
// the largest font size up to the window's own that fits.
void fitLabel(StaticText& label) {
    // room is the smaller of the label's own width and the space before the field. For the labels
    // at 36 that space is 173 − 3 − 36 = 134, so a label 79 wide gets 79. The size drops one point
    // at a time and never goes below 8, where the text may still overflow.
    constexpr int kFieldLeft = 173, kGap = 3, kSmallest = 8;
    const Rect r = label.rect();
    const int room = std::min(r.width, kFieldLeft - kGap - r.left);
    for (int size = label.textSize(); size > kSmallest && label.textWidth() > room;)
        label.setTextSize(--size);
}

// Cuts the length of the last field off the end, so the folder keeps its trailing separator, as
// defaultRowPath expects.
std::string folderWithSeparator(const std::string& path) {
    const std::string name = HexToDecimal::lastField(path, std::string(1, platform::folderSeparator()));
    return HexToDecimal::leftMinus(path, static_cast<int32_t>(name.size()));
}

} // namespace

// Folder entries "N" become n. A file name beginning "N." becomes n followed by the rest from the
// dot: with n "foo", "N.sbsp.meta" gives "foo.sbsp.meta". row is not checked; every caller passes
// 0 to 11.
std::string maprebuildwindow::defaultRowPath(int32_t row, const std::string& folder, const std::string& n) {
    const RowSpec& r = kRows[row];
    std::string p = folder;
    for (const auto& f : r.folders)
        p += (f == "N" ? n : f) + platform::folderSeparator();
    return p + (r.file.rfind("N.", 0) == 0 ? n + r.file.substr(1) : r.file);
}

maprebuildwindow::maprebuildwindow() {
    setVisibleAtStart(false);
    // Every later use shows the same window with whatever it holds.
    setHidesOnClose(true);
    Layout();
    CreateControls();
}

void maprebuildwindow::Layout() {
    setTitle("Map Rebuild");
    setSize(640, 480);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
}

void maprebuildwindow::CreateControls() {
    StaticText1 = add<StaticText>("StaticText1", Rect{36, 14, 67, 20}, AnchorNone, "Original Map:");
    fitLabel(*StaticText1);
    EditField1 = add<EditField>("EditField1", Rect{173, 14, 320, 20}, AnchorNone);
    PushButton1 = add<PushButton>("PushButton1", Rect{520, 14, 69, 18}, AnchorNone, "Browse\u2026");
    GroupBox1 = add<GroupBox>("GroupBox1", Rect{20, 46, 585, 333}, AnchorNone, "Required Files");
    // The labels take the names StaticText2 to StaticText13. Each field and button is given its
    // row index i, which the buttons' shared handler reads back.
    for (int32_t i = 0; i < 12; ++i) {
        const RowSpec& r = kRows[i];
        rowLabels[i] = add<StaticText>("StaticText" + std::to_string(i + 2), Rect{36, r.top, r.width, 20}, AnchorNone,
                                       r.label);
        fitLabel(*rowLabels[i]);
        EditField2[i] = add<EditField2Member>(i, Rect{173, r.top, 320, 20});
        PushButton2[i] = add<PushButton2Member>(i, Rect{520, r.top, 69, 18}, "Browse\u2026");
    }
    // Column 0 shows the file name. Column 1, hidden at zero width, holds the row's index into
    // additionalFiles.
    ListBox1 = add<ListBox>("ListBox1", Rect{36, 391, 240, 69}, AnchorNone, 2);
    ListBox1->setColumnWidths("100%,0%");
    ListBox1->setHeadings({"Additional Tags", ""});
    // The hidden index column is never shown.
    ListBox1->setColumnHidden(1, true);
    PushButton3 = add<PushButton>("PushButton3", Rect{288, 408, 69, 20}, AnchorNone, "Add");
    PushButton4 = add<PushButton>("PushButton4", Rect{288, 440, 69, 20}, AnchorNone, "Remove");
    PushButton5 = add<PushButton>("PushButton5", Rect{369, 408, 69, 20}, AnchorNone, "Build");

    PushButton1->Action = [this] { PushButton1_Action(); };
    for (auto* b : PushButton2)
        b->Action = [this, b] { PushButton2_Action(b->index()); };
    PushButton3->Action = [this] { PushButton3_Action(); };
    PushButton4->Action = [this] { PushButton4_Action(); };
    PushButton5->Action = [this] { PushButton5_Action(); };
}

void maprebuildwindow::PushButton1_Action() {
    const auto f = DialogFolder::program().chooseOpenFile({"map"});
    if (!f || !f->exists())
        return;
    const std::string path = f->absolutePath();
    EditField1->setText(path);
    const std::string name = f->name();
    // The base name runs up to the first dot, so "x.y.map" gives "x". A name with no dot is kept
    // whole.
    const std::string n = name.substr(0, name.find('.'));
    // Only the first button, "Yes", goes on to fill the fields; any other answer keeps them as
    // they are.
    if (showAlert("Do you want to auto-fill the rest of the blanks?", "", {"Yes", "No"}, AlertStyle::Informational, nullptr,
                  1) != 0)
        return;
    const std::string folder = folderWithSeparator(path);
    // All twelve fields are overwritten, including ones the user has already filled.
    for (int32_t i = 0; i < 12; ++i)
        EditField2[i]->setText(defaultRowPath(i, folder, n));
}

void maprebuildwindow::PushButton2_Action(int32_t index) {
    if (index < 0 || index >= 12)
        return;
    const auto f = DialogFolder::program().chooseOpenFile({"meta"});
    if (!f || !f->exists())
        return;
    EditField2[index]->setText(f->absolutePath());
}

// Because element 0 is always empty, the first file added lands at index 1, and "1" goes in its
// row's hidden cell.
void maprebuildwindow::PushButton3_Action() {
    const auto f = DialogFolder::program().chooseOpenFile({"meta"});
    if (!f || !f->exists())
        return;
    additionalFiles.push_back(*f);
    ListBox1->AddRow(f->name());
    ListBox1->setCell(ListBox1->LastIndex(), 1, std::to_string(additionalFiles.size() - 1));
}

// Erases the additionalFiles element named by the selected row's hidden cell, then lowers every
// larger index by one so the cells keep matching vector positions. With cells 1, 2 and 3, removing
// 2 turns the 3 into a 2.
void maprebuildwindow::PushButton4_Action() {
    const int row = ListBox1->ListIndex();
    if (row < 0)
        return;
    const long j = std::strtol(ListBox1->Cell(row, 1).c_str(), nullptr, 10);
    if (j >= 1 && static_cast<size_t>(j) < additionalFiles.size())
        additionalFiles.erase(additionalFiles.begin() + j);
    ListBox1->RemoveRow(row);
    for (int r = 0; r < ListBox1->ListCount(); ++r) {
        const long k = std::strtol(ListBox1->Cell(r, 1).c_str(), nullptr, 10);
        if (k > j)
            ListBox1->setCell(r, 1, std::to_string(k - 1));
    }
}

void maprebuildwindow::PushButton5_Action() {
    // The rebuild hands control to the event loop; a second one meanwhile
    // would change the magic the first one writes addresses with.
    if (building_)
        return;
    // The twelve required paths fill slots 0 to 11. Additional rows follow at 12 + k, in list
    // order; a row whose index does not check out leaves its slot empty.
    const int rows = ListBox1->ListCount();
    std::vector<std::string> chosen(12 + static_cast<size_t>(rows));
    for (int32_t i = 0; i < 12; ++i) {
        chosen[static_cast<size_t>(i)] = EditField2[i]->text();
        platform::yieldToEventLoop();
    }
    // A row whose file is not there leaves its tag out of the map without a
    // word from the rebuild: the user hears of it first and may correct it.
    if (!askAboutRowsWithoutFile(chosen))
        return;
    for (int k = 0; k < rows; ++k) {
        const long j = std::strtol(ListBox1->Cell(k, 1).c_str(), nullptr, 10);
        if (j >= 1 && static_cast<size_t>(j) < additionalFiles.size() && additionalFiles[static_cast<size_t>(j)])
            chosen[12 + static_cast<size_t>(k)] = additionalFiles[static_cast<size_t>(j)]->absolutePath();
        platform::yieldToEventLoop();
    }
    // The flag is raised and the button disabled only after the question, so cancelling leaves
    // both untouched.
    building_ = true;
    PushButton5->setEnabled(false);
    lastChosen = chosen;
    {
        // The builder lives only for this one build and is gone before building_ clears.
        MapBuilder builder;
        lastBuild = builder.BuildMap(EditField1->text(), chosen);
    }
    building_ = false;
    PushButton5->setEnabled(true);
}

// Only the twelve required rows are checked. Empty fields are passed over without a question, and
// a path that names a folder counts as missing.
bool maprebuildwindow::askAboutRowsWithoutFile(const std::vector<std::string>& chosen) {
    std::string rows;
    int count = 0;
    for (int32_t i = 0; i < 12; ++i) {
        const std::string& path = chosen[static_cast<size_t>(i)];
        if (path.empty())
            continue;
        const platform::FolderItem f{std::filesystem::path(path)};
        if (f.exists() && !f.isDirectory())
            continue;
        std::string label = kRows[i].label;
        // Strips the label's trailing colon, so the line reads "[scnr] Scenario: path" rather than
        // with two colons.
        if (label.back() == ':')
            label.pop_back();
        rows += "\n" + label + ": " + path;
        ++count;
    }
    if (count == 0)
        return true;
    const std::string says = count == 1 ? "A required file does not exist, so the rebuilt map will not hold its tag:"
                                        : std::to_string(count) +
                                              " required files do not exist, so the rebuilt map will not hold their tags:";
    // True only for "Yes", the first button. A single missing row gets the singular wording; more
    // get their count.
    return showAlert(says + rows, "Do you want to build anyway?", {"Yes", "No"}, AlertStyle::Warning, nullptr, 1) == 0;
}

// The window hides instead of closing, so every call returns the same window with its fields as
// they were left.
class maprebuildwindow& maprebuildwindow() {
    return platform::ui::implicitInstance<class maprebuildwindow>();
}

} // namespace ostrel
