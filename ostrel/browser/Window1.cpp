/*
 * The main window loads a map, chosen with "Load" or dropped on it, after checking that its header
 * looks like a map's. It then shows the map's tags as one folder row per class, with its tag count
 * and description, and fills a folder with the sorted tag names when it is expanded. Selecting a
 * tag shows its meta offset and size, and for bitm it switches to the texture page. The map reader
 * fills the shared HexToDecimal::tagDict, and the window keeps its own myTagDict pointer. The
 * window rebuilds its own copy from its own map whenever another read may have written into the
 * shared tables. Because loading, listing and expanding all yield to the event loop, busy_ keeps a
 * second load or expansion from starting in the middle.
 */
#include "ostrel/browser/Window1.h"

#include "ostrel/browser/App.h"
#include "ostrel/browser/batchextractwindow.h"
#include "ostrel/browser/injectWindow.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "ostrel/browser/previewWindow.h"
#include "ostrel/browser/swapSheet.h"
#include "platform/ui/DialogFolder.h"
#include "ostrel/mapfile/MapNames.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Numbers.h"
#include "platform/core/ReadOpen.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"

#include <algorithm>

namespace ostrel {

using namespace platform::ui;
using HexToDecimal::listboxParent;

namespace {

// whyNotAMap refuses any file shorter than this before it reads anything.
constexpr int64_t kHeaderBytes = 2048;
constexpr uint32_t kHeadMark = 0x68656164; // "head"
constexpr uint32_t kFootMark = 0x666F6F74; // "foot"

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "né" is three
// bytes but two characters, so the search threshold is in characters, not bytes.
size_t characterCount(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The tags of one map by class and name, as the map reader files them.
std::shared_ptr<TagDict> dictionaryOf(const Map& map) {
    // A fresh dictionary, not the shared HexToDecimal::tagDict, so another map read into the
    // shared tables cannot touch it.
    auto dict = std::make_shared<TagDict>();
    // Entry 0 of map.tags is skipped, and null entries are passed over.
    for (size_t i = 1; i < map.tags.size(); ++i) {
        const auto& tag = map.tags[i];
        if (!tag)
            continue;
        // operator[] creates the class entry on first sight. A later tag with the same class and
        // name replaces the earlier one.
        auto& byName = (*dict)[tag->classA];
        if (!byName)
            byName = std::make_shared<TagsByName>();
        (*byName)[tag->name] = tag;
    }
    return dict;
}

// Why the file cannot be a map, or empty when it may be one: it must hold a
// whole header with the map's marks at both ends of it. Later writes ("Save
// Offsets", "Inject Meta") go into whatever file was loaded.
std::string whyNotAMap(platform::BinaryStream& s, const std::string& fileName) {
    // The name is quoted with typographic quotes in every refusal.
    const std::string named = "\u201C" + fileName + "\u201D";
    if (s.length() < kHeaderBytes)
        return named + " is not a map file: it is shorter than a map's header.";
    // The header is read only once the length check guarantees a whole header's bytes.
    file_header_struct header;
    s.setPosition(0);
    header.readStruct(&s);
    // Assembles the footer bytes with b[0] as the lowest byte, the order a little-endian read
    // gives, so the footer compares against kFootMark the same way the id compares against
    // kHeadMark.
    const auto word = [](const std::string& b) {
        uint32_t v = 0;
        for (size_t i = b.size(); i-- > 0;)
            v = v << 8 | static_cast<unsigned char>(b[i]);
        return v;
    };
    // A short read, a footer that is not exactly four bytes, or either mark wrong each gives the
    // same refusal.
    if (s.shortRead() || static_cast<uint32_t>(header.id) != kHeadMark || header.footer.size() != 4 ||
        word(header.footer) != kFootMark)
        return named + " is not a map file: its header does not begin with \"head\" and end with \"foot\".";
    // Empty means the file may be a map; loadFile goes on only then.
    return {};
}

} // namespace

Window1::Window1() {
    Layout();
    CreateControls();
}

// Clears the map's info receiver only while it still points here, so a receiver registered since
// then stays in place.
Window1::~Window1() {
    if (Map::infoReceiver() == this)
        Map::setInfoReceiver(nullptr);
}

// The one main window for the program's life. `class Window1` names the type because this function
// shares its name.
class Window1& Window1() { return implicitInstance<class Window1>(); }

// existingInstance touches only windows already created, so closing never creates one just to hide
// or close it.
void Window1::Close() {
    // The program ends with its main window, as when no other window is open:
    // the others close with it, so none lives on whose use would make an
    // empty main window. A batch extraction says why it stopped.
    if (auto* batch = existingInstance<class batchextractwindow>())
        batch->mainWindowClosed();
    if (auto* rebuild = existingInstance<class maprebuildwindow>())
        rebuild->hide();
    if (auto* sheet = existingInstance<class swapSheet>())
        sheet->hide();
    if (auto* inject = existingInstance<class injectWindow>())
        inject->close();
    if (auto* preview = existingInstance<class previewWindow>())
        preview->close();
}

void Window1::Layout() {
    setTitle("Ostrel");
    setSize(546, 511);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setMenuBar(&MenuBar1());
}

void Window1::CreateControls() {
    // Short names for the anchors, so the control list below stays readable.
    constexpr unsigned none = AnchorNone, right = AnchorRight, bottom = AnchorBottom;
    PushButton1 = add<PushButton>("PushButton1", Rect{202, 14, 69, 20}, none, "Load");
    mapname = add<StaticText>("mapname", Rect{20, 14, 192, 20}, none, "Map:");
    ListBox1 = add<ListBox>("ListBox1", Rect{20, 46, 346, 263}, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, 3);
    magictext = add<StaticText>("magictext", Rect{283, 14, 126, 20}, none, "Magic:");
    tagCountField = add<StaticText>("tagCountField", Rect{398, 14, 126, 20}, right, "Tag Count:");
    statictext111 = add<StaticText>("statictext111", Rect{398, 66, 30, 20}, right, "Meta:");
    metatext = add<EditField>("metatext", Rect{440, 65, 80, 22}, right);
    PushButton2 = add<PushButton>("PushButton2", Rect{398, 131, 77, 20}, right, "Save Offsets");
    PushButton3 = add<PushButton>("PushButton3", Rect{398, 99, 59, 20}, right, "Swap");
    metasize = add<StaticText>("metasize", Rect{398, 39, 126, 20}, right, "Meta Size:");
    PushButton4 = add<PushButton>("PushButton4", Rect{398, 163, 77, 20}, right, "Save Meta");
    recursive = add<CheckBox>("recursive", Rect{398, 195, 80, 20}, right, "Recursive");
    PushButton6 = add<PushButton>("PushButton6", Rect{398, 227, 77, 20}, right, "Inject Meta");
    GroupBox1 = add<GroupBox>("GroupBox1", Rect{20, 321, 504, 170}, AnchorLeft | AnchorRight | AnchorBottom, "Tag Specific");
    // Three pages: page 1 holds the texture controls and page 2 the "does not know" text. The
    // panel starts on page 2 until a bitm tag is selected.
    PagePanel1 = add<PagePanel>("PagePanel1", Rect{30, 345, 484, 130}, AnchorLeft | AnchorRight | AnchorBottom, 3);
    PushButton5 = add<PushButton>("PushButton5", Rect{43, 397, 97, 20}, bottom, "Extract Texture");
    StaticText1 = add<StaticText>("StaticText1", Rect{69, 384, 406, 35}, none,
                                  "Ostrel Does not know how to edit this type of tag, so nothing is displayed.");
    textureformatfield = add<StaticText>("textureformatfield", Rect{181, 365, 119, 20}, bottom, "Format:");
    textureimages = add<PopupMenu>("textureimages", Rect{43, 365, 106, 20}, bottom);
    PushButton7 = add<PushButton>("PushButton7", Rect{43, 431, 97, 20}, bottom, "Inject Texture");
    PushButton8 = add<PushButton>("PushButton8", Rect{181, 397, 69, 20}, bottom, "Preview");
    previewcanvas = add<Canvas>("previewcanvas", Rect{380, 346, 128, 128}, bottom);
    // Opens the preview from the keyboard as a click does.
    previewcanvas->setClickedByKeys(true);
    PushButton9 = add<PushButton>("PushButton9", Rect{181, 431, 69, 20}, bottom, "Export");
    PushButton10 = add<PushButton>("PushButton10", Rect{262, 431, 69, 20}, bottom, "Inject");
    EditField1 = add<EditField>("EditField1", Rect{398, 287, 126, 22}, right);
    StaticText2 = add<StaticText>("StaticText2", Rect{398, 259, 100, 20}, right, "Search:");

    ListBox1->setHeadings({"Tag", "#", "Meaning"});
    ListBox1->setColumnWidths("45%,10%,45%");
    // A class's tag count reads whole, however many digits it has.
    ListBox1->keepColumnWhole(1);
    // Eight characters, the hex digits of one 32-bit offset as ListBox1_Change writes it.
    metatext->setMaximumLength(8);

    for (Control* c : std::initializer_list<Control*>{PushButton5, textureformatfield, textureimages, PushButton7,
                                                      PushButton8, previewcanvas, PushButton9, PushButton10})
        c->placeOnPage(*PagePanel1, 1);
    StaticText1->placeOnPage(*PagePanel1, 2);
    PagePanel1->setValue(2);

    PushButton1->Action = [this] { PushButton1_Action(); };
    ListBox1->ExpandRow = [this](int row) { ListBox1_ExpandRow(row); };
    // Adapts the list box's int out-parameter to the int32_t one the handler fills. It returns
    // whether the handler decided the order.
    ListBox1->CompareRows = [this](int a, int b, int col, int& result) {
        int32_t r = 0;
        const bool handled = ListBox1_CompareRows(a, b, col, r);
        result = r;
        return handled;
    };
    ListBox1->Change = [this] { ListBox1_Change(); };
    metatext->KeyDown = [this](const std::string& key) { return metatext_KeyDown(key); };
    PushButton2->Action = [this] { PushButton2_Action(); };
    PushButton3->Action = [this] { PushButton3_Action(); };
    PushButton4->Action = [this] { PushButton4_Action(); };
    PushButton6->Action = [this] { PushButton6_Action(); };
    EditField1->TextChange = [this] { EditField1_TextChange(); };
    connectTextureControls();
}

// Starts with an empty shared dictionary and accepts only .map files as drops.
void Window1::Open() {
    HexToDecimal::tagDict = std::make_shared<TagDict>();
    acceptFileDrops({"map"});
}

// Only the first dropped file is loaded; the others are ignored.
void Window1::DropObject(const std::vector<platform::FolderItem>& files) {
    if (files.empty() || !files.front().valid() || !files.front().exists())
        return;
    loadFile(files.front());
}

void Window1::PushButton1_Action() {
    auto f = DialogFolder::program().chooseOpenFile({"map"});
    if (f && f->exists())
        loadFile(*f);
}

std::string Window1::nameToRealName(const std::string& name) { return ostrel::nameToRealName(name); }

void Window1::loadFile(const platform::FolderItem& f) {
    // A load or expansion already running yields to the event loop, so a second load is refused
    // with a beep rather than interleaved.
    if (busy_) {
        platform::beep();
        return;
    }
    int error = 0;
    // An open failure is reported with the reason the platform gives for the error code.
    auto check = platform::BinaryStream::open(f.path(), false, &error);
    if (!check) {
        WarningBox(platform::openRefusal(f.path(), error));
        return;
    }
    // Set before the header is read, since the marks and header fields are compared as
    // little-endian words.
    check->littleEndian = true;
    std::string refusal;
    {
        BusyScope busy(busy_); // reading the header yields
        refusal = whyNotAMap(*check, f.name());
    }
    // The check stream is closed before the map opens the same file for itself.
    check.reset();
    if (!refusal.empty()) {
        WarningBox(refusal);
        return;
    }

    BusyScope busy(busy_);
    myMap = f;
    DialogFolder::program().loaded(f.path());
    // A new shared table set for the reader to fill; the window points at the same one until
    // another read forces a copy.
    HexToDecimal::tagDict = std::make_shared<TagDict>();
    myTagDict = HexToDecimal::tagDict;
    myRealMap = std::make_shared<Map>();
    myRealMap->openFile(*myMap);
    // showMapInfo counts each read that reports while readFile runs. One report is this map's own.
    readsDuringLoad_ = 0;
    loading_ = true;
    myRealMap->readFile();
    loading_ = false;
    // Another read slipped in while this one yielded: the tables are not ours alone.
    if (readsDuringLoad_ > 1)
        myTagDict = dictionaryOf(*myRealMap);
    refreshListBox();
}

// Called with each map's details as the reader finishes a header, possibly from a read other than
// this window's load.
void Window1::showMapInfo(const std::string& displayName, double magicValue, int32_t tagCount) {
    if (loading_)
        ++readsDuringLoad_;
    else if (myRealMap && myTagDict == HexToDecimal::tagDict)
        myTagDict = dictionaryOf(*myRealMap); // another map is being read into the shared tables
    mapname->setText("Map: " + displayName);
    // Clamped into the 32-bit range before conversion, so a negative or oversized magic shows as 0
    // or FFFFFFFF instead of an undefined conversion.
    const auto word = static_cast<uint32_t>(std::clamp(magicValue, 0.0, 4294967295.0));
    magictext->setText("Magic: " + HexToDecimal::hexForm(word));
    tagCountField->setText("Tag Count: " + std::to_string(tagCount));
}

// Returns true when the refusal is dealt with (a stop is pending, or the alert was shown). It
// returns false while the window is hidden, leaving the caller to report it another way.
bool Window1::tellRefusedAsChanged(const std::string& message, const std::string& informative) {
    // As a warning box is not shown once a stop is asked for: nobody is there.
    if (platform::stopRequested())
        return true;
    if (!isVisible())
        return false;
    platform::ui::showAlert(message, informative, {"OK"}, platform::ui::AlertStyle::Warning, this);
    return true;
}

void Window1::refreshListBox() {
    // With no dictionary yet, the list is simply emptied.
    const auto dict = myTagDict ? myTagDict : std::make_shared<TagDict>();
    ListBox1->DeleteAllRows();
    for (const auto& [cls, byName] : *dict) {
        ListBox1->AddFolder(cls);
        const int32_t row = ListBox1->LastIndex();
        // Only folder rows get a count in column 1. Tag rows leave it empty, which is how tagAt
        // and the search tell the two apart.
        ListBox1->setCell(row, 1, std::to_string(byName ? byName->size() : 0));
        ListBox1->setCell(row, 2, realNameForTag(cls));
        platform::yieldToEventLoop();
    }
    // Pressing the Tag heading sorts the folders by class code once they are all added.
    ListBox1->pressHeader(0);
}

void Window1::ListBox1_ExpandRow(int32_t row) {
    // Rows added while a load rebuilds the list would land among its folders.
    if (busy_ || row < 0 || row >= ListBox1->ListCount() || !myTagDict)
        return;
    const std::string cls = ListBox1->Cell(row, 0);
    if (cls.empty())
        return;
    const auto found = myTagDict->find(cls);
    if (found == myTagDict->end() || !found->second || found->second->empty())
        return;
    // The copy keeps these names alive even if a load swaps myTagDict during the yields below.
    const auto byName = found->second; // kept alive should a load replace the tables meanwhile

    BusyScope busy(busy_);
    std::vector<std::string> names;
    names.reserve(byName->size());
    for (const auto& [name, tag] : *byName) {
        // A null tag contributes an empty row name.
        names.push_back(tag ? tag->name : std::string());
        platform::yieldToEventLoop();
    }
    // Names are added in sorted order regardless of how the dictionary orders them.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        ListBox1->AddRow(name);
        platform::yieldToEventLoop();
    }
}

// Only the count column is compared numerically, so "10" sorts after "9". Returning false leaves
// other columns to the list box's own order.
bool Window1::ListBox1_CompareRows(int32_t row1, int32_t row2, int32_t column, int32_t& result) {
    if (column != 1)
        return false;
    const double a = platform::leadingDecimal(ListBox1->Cell(row1, 1)).value;
    const double b = platform::leadingDecimal(ListBox1->Cell(row2, 1)).value;
    result = a > b ? 1 : a < b ? -1 : 0;
    return true;
}

std::shared_ptr<Tag> Window1::tagAt(int32_t row) {
    // Rows out of range and folder rows (non-empty count) give no tag.
    if (row < 0 || row >= ListBox1->ListCount() || !ListBox1->Cell(row, 1).empty() || !myTagDict)
        return nullptr;
    // The class comes from the row's folder, and the tag name from the row itself.
    const std::string cls = ListBox1->Cell(listboxParent(*ListBox1, row), 0);
    const auto byClass = myTagDict->find(cls);
    if (byClass == myTagDict->end() || !byClass->second)
        return nullptr;
    const auto byName = byClass->second->find(ListBox1->Cell(row, 0));
    return byName == byClass->second->end() ? nullptr : byName->second;
}

std::shared_ptr<Tag> Window1::currentTag() { return tagAt(ListBox1->ListIndex()); }

// Clears the offset field when the selection is a folder or nothing.
void Window1::ListBox1_Change() {
    const auto t = currentTag();
    if (!t) {
        metatext->setText("");
        return;
    }
    if (t->classA == "bitm") {
        PagePanel1->setValue(1);
        decodebitmdata(t);
        // Export is disabled each time a bitm with at least one image is shown.
        if (textureimages->ListCount() >= 1) {
            textureformatfield->setText("Format: " + formatIntToString(firstImageFormat()));
            PushButton9->setEnabled(false);
        }
    } else {
        PagePanel1->setValue(2);
    }
    // The offset is narrowed to 32 bits and shown as zero-padded hex, matching the eight-character
    // limit on metatext.
    const auto word = static_cast<uint32_t>(toInt32(t->offset));
    metatext->setText(HexToDecimal::properHexZeroes(HexToDecimal::hexForm(word)));
    metasize->setText("Meta Size: " + std::to_string(t->metasize));
}

void Window1::EditField1_TextChange() {
    const int32_t selected = ListBox1->ListIndex();
    const std::string text = EditField1->text();
    // Searching starts only from four characters up, and only while a row is selected.
    if (selected < 0 || characterCount(text) <= 3)
        return;
    // The scan runs from the first row of the selected row's folder and stops at the next folder
    // row, so only the current class's tag names are searched. The first name containing the text,
    // case-sensitively, is selected and scrolled to.
    for (int32_t i = listboxParent(*ListBox1, selected) + 1; i < ListBox1->ListCount(); ++i) {
        if (!ListBox1->Cell(i, 1).empty())
            return;
        if (ListBox1->Cell(i, 0).find(text) != std::string::npos) {
            ListBox1->setListIndex(i);
            ListBox1->setScrollPosition(i);
            return;
        }
        platform::yieldToEventLoop();
    }
}

// Each menu accessor gives null when no menu bar is set, or whatever the bar returns for a name it
// lacks.
Menu* Window1::FileMenu() { return menuBar() ? menuBar()->menu("FileMenu") : nullptr; }
Menu* Window1::EditMenu() { return menuBar() ? menuBar()->menu("EditMenu") : nullptr; }
MenuItem* Window1::EditUndo() { return menuBar() ? menuBar()->item("EditUndo") : nullptr; }
MenuItem* Window1::EditCut() { return menuBar() ? menuBar()->item("EditCut") : nullptr; }
MenuItem* Window1::EditCopy() { return menuBar() ? menuBar()->item("EditCopy") : nullptr; }
MenuItem* Window1::EditPaste() { return menuBar() ? menuBar()->item("EditPaste") : nullptr; }
MenuItem* Window1::EditClear() { return menuBar() ? menuBar()->item("EditClear") : nullptr; }
MenuItem* Window1::FileBatchExtract() { return menuBar() ? menuBar()->item("FileBatchExtract") : nullptr; }
MenuItem* Window1::FileMapRebuild() { return menuBar() ? menuBar()->item("FileMapRebuild") : nullptr; }
MenuItem* Window1::FileQuit() { return menuBar() ? menuBar()->item("FileQuit") : nullptr; }

} // namespace ostrel
