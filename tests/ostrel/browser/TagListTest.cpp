/*
 * Tests of the main window's tag list. A loaded map shows one folder row per tag class, with its
 * count and description. Folders expand into their tag names in order, and selecting a tag fills
 * the meta offset and size fields and picks a page. The search field selects the first match
 * inside the selected group. The tests drive ListBox1 through the fixture's load, open and select
 * helpers and read cells back row by row, so row numbers shift as folders open. The last two tests
 * grab drawn pixels and measure column widths to check that long names and large counts read
 * whole.
 */
#include "WindowFixture.h"

#include "ostrel/browser/swapSheet.h"

#include <QFontMetricsF>
#include <QImage>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cmath>

using namespace browser_test;

namespace {

// Classes with 9 and 10 tags, to tell a numeric sort from a text sort.
fixtures::MapSpec countedMap() {
    fixtures::MapSpec s;
    // The lone scnr tag makes the counts 1, 9 and 10.
    s.tags = {tag("scnr", "levels\\scenario", 128)};
    // Ten effe tags and nine antr tags: compared as text "10" sorts before "9", compared as
    // numbers after it.
    for (int i = 0; i < 10; ++i)
        s.tags.push_back(tag("effe", "effects\\e" + std::to_string(i)));
    for (int i = 0; i < 9; ++i)
        s.tags.push_back(tag("antr", "anims\\a" + std::to_string(i)));
    return s;
}

} // namespace

TEST_F(OstrelWindow, TheListHasAFolderPerClassWithCountAndDescription) {
    load(writeMap(smallMap(), "m.map"));
    // The expected order puts "DeLa" ahead of every lowercase code.
    EXPECT_EQ(column(0), (std::vector<std::string>{"DeLa", "bitm", "mod2", "sbsp", "scnr", "weap", "zzzz"}))
        << "sorted by the Tag column";
    // smallMap has three weap tags and one tag of each other class.
    EXPECT_EQ(column(1), (std::vector<std::string>{"1", "1", "1", "1", "1", "3", "1"}));
    // zzzz is not in the description table, so its Meaning cell is empty.
    EXPECT_EQ(column(2), (std::vector<std::string>{"DeLa", "Bitmap", "Model (PC)", "Structure BSP", "Scenario",
                                                   "Weapon", ""}));
    // A load leaves no row selected.
    EXPECT_EQ(w->ListBox1->ListIndex(), -1);
}

TEST_F(OstrelWindow, DescriptionTableCoversItsCodesWholeAndExactly) {
    // A code matches only whole and with its case: "hmt" without its trailing space, "BITM" and
    // the empty string all get an empty description.
    const std::pair<const char*, const char*> cases[] = {
        {"hmt ", "HUD Message Text"}, {"sky ", "Sky"},      {"fog ", "Fog"},
        {"schi", "Shader Transparancy Variant"},           {"Soul", "Unknown PC Tag"},
        {"ustr", "Unicode String list"}, {"hmt", ""},       {"BITM", ""}, {"", ""}};
    for (auto [cls, description] : cases)
        EXPECT_EQ(ostrel::Window1::realNameForTag(cls), description) << '"' << cls << '"';
}

TEST_F(OstrelWindow, FoldersOpenIntoTheirSortedTagsTheLastOneToo) {
    load(writeMap(smallMap(), "m.map"));
    // Opening the last folder checks that its tags are added past the end of the list.
    open("zzzz"); // the last row
    EXPECT_EQ(column(0).back(), "odd\\thing");
    open("weap");
    const int r = row("weap");
    // The tags sit right under their folder in name order with an empty count cell, and the next
    // folder follows the third one.
    EXPECT_EQ(w->ListBox1->Cell(r + 1, 0), "weapons\\pistol\\pistol");
    EXPECT_EQ(w->ListBox1->Cell(r + 2, 0), "weapons\\plasma\\weap plasma");
    EXPECT_EQ(w->ListBox1->Cell(r + 3, 0), "weapons\\rifle\\rifle");
    EXPECT_EQ(w->ListBox1->Cell(r + 1, 1), "");
    EXPECT_EQ(w->ListBox1->Cell(r + 4, 0), "zzzz");

    // Rows that name no class in the tables open into nothing.
    const int before = w->ListBox1->ListCount();
    // A tag row, a negative index and an index one past the end name no class, so none of them
    // adds rows.
    w->ListBox1_ExpandRow(r + 1);
    w->ListBox1_ExpandRow(-1);
    w->ListBox1_ExpandRow(before);
    EXPECT_EQ(w->ListBox1->ListCount(), before);
}

TEST_F(OstrelWindow, SortingByCountIsNumeric) {
    load(writeMap(countedMap(), "c.map"));
    // Clicking the "#" header sorts by count.
    w->ListBox1->pressHeader(1);
    EXPECT_EQ(column(1), (std::vector<std::string>{"1", "9", "10"}));
    EXPECT_EQ(column(0), (std::vector<std::string>{"scnr", "antr", "effe"}));
    // result starts at 7 so the test can see whether the comparer wrote it.
    int32_t result = 7;
    // For column 0 the handler returns false and leaves the default comparison. For column 1 it
    // compares row 2's 10 with row 1's 9 and sets result to 1.
    EXPECT_FALSE(w->ListBox1_CompareRows(0, 1, 0, result));
    EXPECT_TRUE(w->ListBox1_CompareRows(2, 1, 1, result));
    EXPECT_EQ(result, 1);
    // A reload sorts by Tag again, ascending.
    load(writeMap(countedMap(), "c.map"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"antr", "effe", "scnr"}));
}

TEST_F(OstrelWindow, SelectingATagShowsItsPageOffsetAndSize) {
    fixtures::BuiltMap built;
    // built keeps the offsets and sizes the map was written with.
    load(writeMap(smallMap(), "m.map", &built));
    open("bitm");
    select("ui\\hud\\crosshair");
    // A bitm tag shows page 1, with PushButton5 shown and StaticText1 hidden.
    EXPECT_EQ(w->PagePanel1->value(), 1);
    EXPECT_TRUE(w->PushButton5->widget()->isVisibleTo(w->widget()));
    EXPECT_FALSE(w->StaticText1->widget()->isVisibleTo(w->widget()));
    char hex[9];
    // tags[3] is smallMap's crosshair bitmap, and the field shows its offset as eight uppercase
    // hex digits.
    std::snprintf(hex, sizeof hex, "%08X", built.tags[3].metaOffset);
    EXPECT_EQ(w->metatext->text(), hex);
    EXPECT_EQ(w->metasize->text(), "Meta Size: " + std::to_string(built.tags[3].metaSize));
    EXPECT_EQ(w->currentTag()->name, "ui\\hud\\crosshair");

    open("mod2");
    select("weapons\\pistol\\fp");
    EXPECT_EQ(w->PagePanel1->value(), 2);
    // The mod2 tag's size is kept to check that a folder row leaves it alone.
    const std::string size = w->metasize->text();

    // A folder row: no tag, an empty meta field, the rest as it was.
    select("weap");
    // A folder row clears the current tag and the meta text, but the size and page stay from the
    // previous tag.
    EXPECT_EQ(w->currentTag(), nullptr);
    EXPECT_EQ(w->metatext->text(), "");
    EXPECT_EQ(w->metasize->text(), size);
    EXPECT_EQ(w->PagePanel1->value(), 2);
}

TEST_F(OstrelWindow, TheMetaFieldShowsEightHexDigits) {
    load(writeMap(smallMap(), "m.map"));
    open("mod2");
    select("weapons\\pistol\\fp");
    auto t = w->currentTag();
    // Offsets are doubles: -1 shows as FFFFFFFF and small values are zero-padded to eight digits.
    const std::pair<double, const char*> cases[] = {{0x1A2B, "00001A2B"}, {-1, "FFFFFFFF"}, {0, "00000000"}};
    for (auto [offset, text] : cases) {
        t->offset = offset;
        // The change handler is called directly so the fields are rebuilt from the edited offset.
        w->ListBox1_Change();
        EXPECT_EQ(w->metatext->text(), text);
    }
}

TEST_F(OstrelWindow, SearchSelectsTheFirstMatchWithinTheSelectedGroup) {
    load(writeMap(smallMap(), "m.map"));
    open("weap");
    // With weap and zzzz both open, the weap group has another group after it.
    open("zzzz");
    select("weapons\\rifle\\rifle");
    // Three characters start no search. The fourth does, and the match comes from the top of the
    // group: pistol, above the selected rifle.
    w->EditField1->type("wea");
    EXPECT_EQ(w->ListBox1->Cell(w->ListBox1->ListIndex(), 0), "weapons\\rifle\\rifle") << "three characters search nothing";
    w->EditField1->type("p");
    EXPECT_EQ(w->ListBox1->Cell(w->ListBox1->ListIndex(), 0), "weapons\\pistol\\pistol");
    w->EditField1->setText("weap plasma");
    EXPECT_EQ(w->ListBox1->Cell(w->ListBox1->ListIndex(), 0), "weapons\\plasma\\weap plasma");
    EXPECT_EQ(w->metatext->text().size(), 8u) << "the selection raised the change handler";

    // Not found in the group: the selection stays, the next group is not searched.
    w->EditField1->setText("odd\\");
    EXPECT_EQ(w->ListBox1->Cell(w->ListBox1->ListIndex(), 0), "weapons\\plasma\\weap plasma");
    select("zzzz");
    // With a folder selected the search runs over the first group instead, so odd\thing under zzzz
    // is not reached.
    w->EditField1->setText("thin");
    EXPECT_EQ(w->ListBox1->Cell(w->ListBox1->ListIndex(), 0), "zzzz")
        << "a folder selected: only rows after the first folder are looked at";
    // The last group ends at the end of the list, so a miss there leaves the selection alone.
    select("odd\\thing");
    w->EditField1->setText("nowhere");
    EXPECT_EQ(w->ListBox1->Cell(w->ListBox1->ListIndex(), 0), "odd\\thing") << "the last group ends the list";

    // With no row selected the search selects nothing.
    w->ListBox1->setListIndex(-1);
    w->EditField1->setText("weapons");
    EXPECT_EQ(w->ListBox1->ListIndex(), -1);
}

TEST_F(OstrelWindow, TheFirstGroupIsSearchedFromAFolderRow) {
    load(writeMap(smallMap(), "m.map"));
    open("DeLa");
    select("bitm");
    w->EditField1->setText("shell");
    EXPECT_EQ(w->ListBox1->Cell(w->ListBox1->ListIndex(), 0), "ui\\shell\\main");
}

namespace {

// What the list shows in the first column of one row, as a picture.
QImage shownCell(platform::ui::ListBox& list, int row) {
    // Items are counted in the iterator's order until r reaches row; a row past the last item
    // gives a null image.
    auto* tree = static_cast<QTreeWidget*>(list.widget());
    QTreeWidgetItem* item = nullptr;
    int r = 0;
    for (QTreeWidgetItemIterator it(tree); *it && !item; ++it, ++r)
        if (r == row)
            item = *it;
    if (!item)
        return {};
    // Clearing the current index and selection keeps focus and highlight out of the grabbed
    // pixels.
    tree->selectionModel()->clearCurrentIndex(); // no focus frame in the picture
    tree->clearSelection();
    QRect at = tree->visualItemRect(item);
    // Only the first column, from the left edge, is copied, so the picture holds the name as the
    // cell draws it.
    at.setLeft(0);
    at.setWidth(tree->columnWidth(0));
    // The grab renders the viewport as drawn, so any elision shows in the pixels.
    return tree->viewport()->grab().toImage().copy(at);
}

} // namespace

// Names of one class share a long start; both lists show their ends.
TEST_F(OstrelWindow, BothListsShowTheEndsOfLongNames) {
    // The names differ only after a long shared start, so if their ends were cut off both cells
    // would draw the same.
    const std::string start = "weapons\\item109\\assault rifle\\effects\\impact\\";
    auto spec = smallMap();
    spec.tags.push_back(tag("effe", start + "sparks"));
    spec.tags.push_back(tag("effe", start + "smoke"));
    load(writeMap(spec, "long.map"));
    open("effe");
    const int sparks = row(start + "sparks"), smoke = row(start + "smoke");
    ASSERT_GE(sparks, 0);
    ASSERT_GE(smoke, 0);
    const QImage a = shownCell(*w->ListBox1, sparks), b = shownCell(*w->ListBox1, smoke);
    ASSERT_FALSE(a.isNull());
    EXPECT_NE(a, b) << "the tag list shows both names alike";

    select(start + "sparks");
    bool compared = false;
    // The script runs this callback while the swap sheet is open; it closes the sheet with
    // PushButton2 after comparing.
    script.onSheet([&](platform::ui::Window& win) {
        auto& sheet = static_cast<class ostrel::swapSheet&>(win);
        int folder = -1;
        // The last row named effe is taken as the folder.
        for (int r = 0; r < sheet.ListBox1->ListCount(); ++r)
            if (sheet.ListBox1->Cell(r, 0) == "effe")
                folder = r;
        ASSERT_GE(folder, 0);
        sheet.ListBox1->setExpanded(folder, true);
        // Both effe tags must sit right under the folder for rows folder + 1 and folder + 2 to be
        // compared.
        ASSERT_EQ(sheet.ListBox1->ListCount() > folder + 2, true);
        const QImage c = shownCell(*sheet.ListBox1, folder + 1), d = shownCell(*sheet.ListBox1, folder + 2);
        EXPECT_NE(c, d) << "the swap sheet shows both names alike";
        compared = true;
        sheet.PushButton2->push();
    });
    w->PushButton3->push();
    EXPECT_TRUE(compared);
}

// A class of more than ten thousand tags: its count reads whole in the "#"
// column at the window's own size and font; "Tag" and "Meaning" share the rest.
TEST_F(OstrelWindow, ALargeClassCountReadsWhole) {
    fixtures::MapSpec spec;
    spec.tags = {tag("scnr", "levels\\scenario", 128)};
    // 15010 tags make a five-digit count.
    for (int i = 0; i < 15010; ++i)
        spec.tags.push_back(tag("effe", "effects\\e" + std::to_string(i), 4));
    // The window is shown and settled before the load so the viewport has its real width when the
    // columns are sized.
    w->show();
    settle();
    load(writeMap(spec, "large.map"));
    const int effe = row("effe");
    ASSERT_GE(effe, 0);
    ASSERT_EQ(w->ListBox1->Cell(effe, 1), "15010");

    auto* tree = static_cast<QTreeWidget*>(w->ListBox1->widget());
    const QString count = "15010";
    // The needed width is the count's text advance, rounded up, plus the focus frame margin plus
    // one on each side.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    const int need = static_cast<int>(std::ceil(QFontMetricsF(tree->font()).horizontalAdvance(count))) + 2 * margin;
    const int total = tree->viewport()->width();
    // If the count needed no more than a tenth of the viewport, it would fit anyway and the test
    // would prove nothing.
    ASSERT_GT(need, total * 10 / 100) << "the count fits the column's share anyway: this test shows nothing";
    const auto widths = w->ListBox1->columnWidths();
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_EQ(widths[1], need);
    // The "#" column takes exactly what it needs, and Tag and Meaning split the rest 45 to 45. For
    // example, total 600 and need 70 give (600 - 70) * 45 / 90 = 265 each.
    EXPECT_EQ(widths[0], (total - need) * 45 / 90);
    EXPECT_EQ(widths[2], widths[0]);
    // As the list's style sets the text: in the cell less its margins, not elided.
    const QRect cell = tree->visualRect(tree->model()->index(effe, 1));
    // Eliding to the cell width less both margins must leave "15010" unchanged.
    EXPECT_EQ(tree->fontMetrics().elidedText(count, Qt::ElideMiddle, cell.width() - 2 * margin), count);
}
