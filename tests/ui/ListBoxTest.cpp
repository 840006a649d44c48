/*
 * Tests the program's ListBox control over its real tree widget: folders that open into child rows
 * through the ExpandRow handler, sorting when a heading is pressed, selection, scrolling, column
 * widths, hidden columns, and how cells too narrow for their text are drawn. Form builds a
 * three-column list whose ExpandRow adds as many children as the last digit of the folder's name,
 * records each row opened or closed, and counts Change events. Counts builds a list whose count
 * column can be kept whole, and grabs the viewport's pixels so two lists' cells can be compared as
 * drawn. Tests that measure widths or pixels show the window and process events first, since both
 * come from the laid-out widget.
 */
#include "platform/ui/ListBox.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QStyle>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::ui;

namespace {

struct Form : Window {
    ListBox* list;
    // Rows handed to ExpandRow, in the order of the calls; a folder opened twice appears twice.
    std::vector<int> expanded;
    std::vector<int> collapsed;
    // Bumped by every Change call; tests compare against a value taken before the step they check.
    int changes = 0;
    Form() {
        setSize(400, 300);
        // Anchored on all four sides, so the list follows the window as it is resized.
        list = add<ListBox>("list", Rect{10, 10, 380, 280}, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, 3);
        list->setHeadings({"Tag", "#", "Meaning"});
        // Shares of the width: 50% against 20% makes column 0 about 2.5 times column 1, which the
        // selection test checks.
        list->setColumnWidths("50%,20%,30%");
        // A folder named "x3" opens into three rows; the cells say where they came from.
        list->ExpandRow = [this](int row) {
            expanded.push_back(row);
            const std::string name = list->Cell(row, 0);
            // The name's last character as a digit gives the child count, e.g. "a3" gives 3 rows
            // named a3.0, a3.1, a3.2.
            const int n = name.back() - '0';
            for (int i = 0; i < n; ++i) {
                list->AddRow(name + "." + std::to_string(i));
                // The cell test expects "child" on the row inserted under the folder, so LastIndex
                // here names the row just added, not the list's bottom row.
                list->setCell(list->LastIndex(), 2, "child");
            }
        };
        list->CollapseRow = [this](int row) { collapsed.push_back(row); };
        list->Change = [this] { ++changes; };
    }
    void addFolder(const std::string& name, const std::string& count) {
        list->AddFolder(name);
        // AddFolder appends, so LastIndex is the new folder's row and the count lands in its
        // column 1.
        list->setCell(list->LastIndex(), 1, count);
    }
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        // Reads every row top to bottom, children of open folders included, so the vectors show
        // where those children were inserted.
        for (int r = 0; r < list->ListCount(); ++r)
            out.push_back(list->Cell(r, c));
        return out;
    }
};

} // namespace

TEST(ListBoxTest, FoldersOpenIntoChildrenBelowThemAndCloseAgain) {
    Form f;
    // Added out of order; the list keeps them in the order added until a heading is pressed.
    f.addFolder("b2", "2");
    f.addFolder("a3", "3");
    f.addFolder("c1", "1");
    EXPECT_EQ(f.list->ListCount(), 3);
    EXPECT_TRUE(f.list->RowIsFolder(0));

    // Opening "a3" at row 1 inserts its three children at rows 2 to 4, which pushes "c1" down to
    // row 5.
    f.list->setExpanded(1, true);
    EXPECT_EQ(f.expanded, std::vector<int>{1});
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"b2", "a3", "a3.0", "a3.1", "a3.2", "c1"}));
    EXPECT_EQ(f.list->Cell(3, 2), "child") << "cells set on rows added while opening";
    EXPECT_EQ(f.list->RowDepth(3), 1);
    EXPECT_FALSE(f.list->RowIsFolder(3));
    EXPECT_TRUE(f.list->Expanded(1));

    // The last row opens like any other.
    f.list->setExpanded(5, true);
    // "c1" ends in 1, so one child, c1.0, goes below it at the bottom.
    EXPECT_EQ(f.column(0).back(), "c1.0");

    // Row 3 is a3.1, a child that closing its folder will remove.
    f.list->setListIndex(3);
    EXPECT_EQ(f.list->ListIndex(), 3);
    const int before = f.changes;
    // Closing removes a3's three children, so "c1" moves up from row 5 to row 2 and keeps its open
    // child below it.
    f.list->setExpanded(1, false);
    EXPECT_EQ(f.collapsed, std::vector<int>{1});
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"b2", "a3", "c1", "c1.0"}));
    EXPECT_EQ(f.list->ListIndex(), -1) << "the selected child went with its folder";
    EXPECT_GT(f.changes, before);

    f.list->setExpanded(1, true);
    // ExpandRow runs again and adds three fresh rows: 4 rows plus 3 gives 7.
    EXPECT_EQ(f.list->ListCount(), 7) << "opening again adds the rows anew";
}

TEST(ListBoxTest, HeadingPressSortsWithTheCompareHandlerOrByText) {
    Form f;
    for (auto [name, count] : std::vector<std::pair<std::string, std::string>>{
             {"b2", "10"}, {"a3", "9"}, {"c1", "100"}})
        f.addFolder(name, count);
    f.list->setExpanded(0, true); // b2 with two children

    std::vector<std::tuple<int, int, int>> calls;
    // The handler gets two row indices and a column and writes its order into `result`; returning
    // false hands the pair back to the list's own text comparison.
    f.list->CompareRows = [&](int a, int b, int col, int& result) {
        calls.emplace_back(a, b, col);
        if (col != 1)
            return false;
        // Prefixing "0" turns the children's empty cells into 0 rather than making stoi throw: "0"
        // + "10" is "010", which reads as 10.
        const int x = std::stoi("0" + f.list->Cell(a, 1)), y = std::stoi("0" + f.list->Cell(b, 1));
        result = x > y ? 1 : x < y ? -1 : 0;
        return true;
    };
    f.list->pressHeader(1);
    // The folders go 9, 10, 100; b2's two children keep their empty counts and stay directly under
    // b2.
    EXPECT_EQ(f.column(1), (std::vector<std::string>{"9", "10", "", "", "100"}));
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"a3", "b2", "b2.0", "b2.1", "c1"}))
        << "children move with their folder";
    // A second press on the same heading reverses the order.
    f.list->pressHeader(1);
    EXPECT_FALSE(f.list->sortAscending());
    EXPECT_EQ(f.column(1).front(), "100");
    // Rows passed to the handler were valid rows of the list.
    for (auto [a, b, col] : calls) {
        EXPECT_LT(a, 5);
        EXPECT_LT(b, 5);
    }

    // Column 0 goes back to the list's text order, since the handler declines every column but 1.
    f.list->pressHeader(0);
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"a3", "b2", "b2.0", "b2.1", "c1"}));
    EXPECT_EQ(f.expanded.size(), 1u) << "sorting opens nothing";
    EXPECT_EQ(f.list->sortedColumn(), 0);
    // Emptying the list also clears which column it is sorted by.
    f.list->DeleteAllRows();
    EXPECT_EQ(f.list->ListCount(), 0);
    EXPECT_EQ(f.list->sortedColumn(), -1);
}

TEST(ListBoxTest, SelectionScrollWidthsAndHiddenColumns) {
    Form f;
    for (int i = 0; i < 200; ++i)
        f.addFolder("f" + std::to_string(i % 10), std::to_string(i));
    f.show();
    // Lets the shown window lay out before selecting and scrolling.
    QCoreApplication::processEvents();
    f.list->setListIndex(150);
    EXPECT_EQ(f.list->Cell(f.list->ListIndex(), 1), "150");
    // Selecting row 150 raises Change once.
    EXPECT_EQ(f.changes, 1);
    f.list->setScrollPosition(120);
    EXPECT_EQ(f.list->ScrollPosition(), 120);
    f.list->setListIndex(-1);
    EXPECT_EQ(f.list->ListIndex(), -1);

    auto widths = f.list->columnWidths();
    ASSERT_EQ(widths.size(), 3u);
    // 50% against 20% gives 2.5; the 3-pixel allowance absorbs rounding of the whole-pixel widths.
    EXPECT_NEAR(widths[0], 2.5 * widths[1], 3);
    f.list->setColumnHidden(2, true);
    EXPECT_TRUE(f.list->columnHidden(2));
    EXPECT_EQ(f.list->Cell(0, 1), "0") << "a hidden column keeps its cells";
    EXPECT_EQ(f.list->heading(1), "#");

    int doubles = 0;
    f.list->DoubleClick = [&] { ++doubles; };
    // A double click selects the row it lands on as well as running DoubleClick.
    f.list->doubleClick(3);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(f.list->ListIndex(), 3);
}

TEST(ListBoxTest, ALargeFolderOpensInOnePass) {
    Form f;
    f.list->AddFolder("big");
    // Replaces Form's handler: all 20000 children are added in one call.
    f.list->ExpandRow = [&](int) {
        for (int i = 0; i < 20000; ++i)
            f.list->AddRow("tag" + std::to_string(i));
    };
    f.show();
    f.list->setExpanded(0, true);
    // The folder plus its 20000 children; the last child sits at row 20000.
    EXPECT_EQ(f.list->ListCount(), 20001);
    EXPECT_EQ(f.list->Cell(20000, 0), "tag19999");
}

// Another handler rebuilds the list while a folder is being opened (it ran
// during the opening handler's hand-over to the event loop).
TEST(ListBoxTest, AListRebuiltWhileAFolderOpensKeepsTheNewRowsAtTheTop) {
    Form f;
    f.addFolder("old", "1");
    // Within one opening the handler adds a child, then empties the list and fills it anew; the
    // rebuilt rows must be all that is left.
    f.list->ExpandRow = [&](int) {
        f.list->AddRow("child of old");
        f.list->DeleteAllRows();
        f.addFolder("a", "2");
        f.addFolder("b", "3");
    };
    f.show();
    f.list->setExpanded(0, true);
    // Neither "old" nor its child survives, and no row is inserted under a folder that is gone.
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.column(1), (std::vector<std::string>{"2", "3"}));
}

// Names of one kind share a long start; a cell too narrow for them must
// still show what tells them apart, which is at their end.
TEST(ListBoxTest, ACellTooNarrowForItsTextStillShowsItsEnd) {
    Window w;
    w.setSize(220, 120);
    auto* list = w.add<ListBox>("list", Rect{10, 10, 200, 100}, AnchorNone, 2);
    list->setColumnWidths("60%,40%");
    // Both texts share this start, so only their ends differ.
    const std::string start = "weapons\\item109\\assault rifle\\effects\\";
    for (const char* end : {"impact sparks", "impact smoke"})
        list->AddRow(start + end);
    w.show();
    QCoreApplication::processEvents();
    // The ListBox's widget is read as a QTreeWidget to measure and grab it.
    auto* tree = static_cast<QTreeWidget*>(list->widget());
    const int width = tree->columnWidth(0);
    // If the shared start fit, the two cells would differ anyway and the test would show nothing.
    ASSERT_LT(width, tree->fontMetrics().horizontalAdvance(QString::fromStdString(start)))
        << "the shared start alone is wider than the column";
    // A focus frame on one row would make the cells differ for another reason.
    tree->selectionModel()->clearCurrentIndex(); // no focus frame on either row
    const QImage shown = tree->viewport()->grab().toImage();
    auto cell = [&](int row) {
        QRect r = tree->visualItemRect(tree->topLevelItem(row));
        // Each cell is cut to column 0's width from the row's rectangle, so only that column is
        // compared.
        r.setWidth(width);
        return shown.copy(r);
    };
    EXPECT_NE(cell(0), cell(1)) << "both rows read the same";
}

namespace {

// The width a cell needs to show its text whole: the text in the list's
// font and the margins the style keeps either side of it.
int wholeWidth(QTreeWidget* tree, const std::string& text) {
    // The style's focus-frame margin plus one pixel, kept on each side of the text.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    // The text's advance is rounded up so a fractional width still counts as a whole pixel more.
    return static_cast<int>(std::ceil(QFontMetricsF(tree->font()).horizontalAdvance(QString::fromStdString(text)))) +
           2 * margin;
}

struct Counts : Window {
    ListBox* list;
    // With `keep`, column 1 is asked to widen to its widest cell instead of keeping its share.
    explicit Counts(const std::string& widths, bool keep) {
        setSize(386, 300);
        list = add<ListBox>("list", Rect{20, 10, 346, 263}, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, 3);
        list->setHeadings({"Tag", "#", "Meaning"});
        list->setColumnWidths(widths);
        if (keep)
            list->keepColumnWhole(1);
        show();
        // Shows and lays out at once, so the viewport width the tests read is the drawn one.
        QCoreApplication::processEvents();
    }
    QTreeWidget* tree() const { return static_cast<QTreeWidget*>(list->widget()); }
    void addCount(const std::string& count) {
        list->AddFolder("c" + count);
        list->setCell(list->LastIndex(), 1, count);
    }
    // The pixels of row 0's cell in column 1, `width` wide.
    QImage cell(int width) const {
        // Drops the current index so no focus frame is drawn in the grabbed cell.
        tree()->selectionModel()->clearCurrentIndex();
        // Row 0's cell in the count column, cut to `width` so two lists can be compared over the
        // same pixels.
        QRect r = tree()->visualRect(tree()->model()->index(0, 1));
        r.setWidth(width);
        return tree()->viewport()->grab().toImage().copy(r);
    }
};

} // namespace

// A column of counts shows its widest count whole; the other columns share
// what is left as their shares say, and a list whose counts fit keeps the
// shares it was given.
TEST(ListBoxTest, AColumnKeptWholeFitsItsWidestCell) {
    struct Case {
        std::vector<std::string> counts;
        const char* widest; // nullptr: every count fits the column's share
    };
    const Case cases[] = {
        {{"7", "12", "300"}, nullptr},
        {{"12", "15010", "9"}, "15010"},
        {{"15010", "1234567890"}, "1234567890"},
    };
    for (const Case& c : cases) {
        Counts f("45%,10%,45%", true);
        for (const auto& n : c.counts)
            f.addCount(n);
        // The viewport width is what the shares divide, so widths are checked against it in the
        // same integer arithmetic.
        const int total = f.tree()->viewport()->width();
        const auto widths = f.list->columnWidths();
        ASSERT_EQ(widths.size(), 3u);
        if (!c.widest) {
            // Every count fits 10%, so the widths are the shares exactly, e.g. 45% of a 340-pixel
            // viewport is 153.
            EXPECT_EQ(widths, (std::vector<int>{total * 45 / 100, total * 10 / 100, total * 45 / 100}));
            continue;
        }
        const int need = wholeWidth(f.tree(), c.widest);
        // A count that fits its share would leave the widths unchanged, so this case would prove
        // nothing.
        ASSERT_GT(need, total * 10 / 100) << c.widest << " fits the share anyway";
        EXPECT_EQ(widths[1], need) << c.widest;
        // The other two columns split the rest by 45:45 of 90: a 340-pixel viewport with need 60
        // leaves 280, and 280 × 45 / 90 gives 140 each.
        EXPECT_EQ(widths[0], (total - need) * 45 / 90) << c.widest;
        EXPECT_EQ(widths[2], widths[0]) << c.widest;
    }
}

TEST(ListBoxTest, AColumnKeptWholeNarrowsAgainWhenItsWidestCellGoes) {
    Counts f("45%,10%,45%", true);
    const int total = f.tree()->viewport()->width();
    const std::vector<int> shares{total * 45 / 100, total * 10 / 100, total * 45 / 100};
    f.addCount("3");
    f.addCount("15010");
    EXPECT_NE(f.list->columnWidths(), shares);
    // Making the widest count short narrows the column back to its share.
    f.list->setCell(1, 1, "4");
    EXPECT_EQ(f.list->columnWidths(), shares) << "a count made shorter";
    // The long count is put back first, so it is its row's removal that narrows the column next.
    f.list->setCell(1, 1, "15010");
    f.list->RemoveRow(1);
    EXPECT_EQ(f.list->columnWidths(), shares) << "its row removed";
    f.addCount("15010");
    f.list->DeleteAllRows();
    EXPECT_EQ(f.list->columnWidths(), shares) << "the list emptied";
    f.addCount("15010");
    // 200 pixels wider, which makes 10% of the viewport enough for "15010", as the next assertion
    // checks.
    f.setSize(586, 300); // wide enough that the share holds the count
    QCoreApplication::processEvents();
    const int wider = f.tree()->viewport()->width();
    ASSERT_GE(wider * 10 / 100, wholeWidth(f.tree(), "15010"));
    EXPECT_EQ(f.list->columnWidths(), (std::vector<int>{wider * 45 / 100, wider * 10 / 100, wider * 45 / 100}));
}

// What the user sees: the kept count reads as it does in a column far wider than it.
TEST(ListBoxTest, AKeptCountIsShownUnelided) {
    // `roomy` gives the count 40%, which shows it whole; `kept` gives 10% but keeps the column
    // whole.
    Counts kept("45%,10%,45%", true), roomy("45%,40%,15%", false);
    kept.addCount("15010");
    roomy.addCount("15010");
    const int width = kept.tree()->columnWidth(1);
    ASSERT_LT(width, roomy.tree()->columnWidth(1));
    // Over the same width, the kept cell's pixels match the roomy one's, so the count is drawn in
    // full there.
    EXPECT_EQ(kept.cell(width), roomy.cell(width));

    // Without keeping, the same count in a 10% share must look different, or the comparison above
    // would prove nothing.
    Counts shares("45%,10%,45%", false);
    shares.addCount("15010");
    EXPECT_NE(shares.cell(shares.tree()->columnWidth(1)), roomy.cell(shares.tree()->columnWidth(1)))
        << "the count fits its share anyway: this test shows nothing";
}
