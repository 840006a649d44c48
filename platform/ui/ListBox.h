// The hierarchical list box: rows of text cells in columns, folder rows that
// open and close, a heading row whose press sorts the list, one selected row.
// Rows are counted from 0 in display order over every open folder, as the
// programs address them; a folder's rows exist only while it is open: its
// ExpandRow handler adds them (AddRow/AddFolder then make children of the
// row being opened) and closing it removes them.
#pragma once

#include "platform/ui/Controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class ListBox : public Control {
public:
    ListBox(Window& w, std::string name, Rect r, unsigned anchors, int columnCount);
    ~ListBox() override;

    int columnCount() const;
    // "45%,10%,45%" (shares of the list's width) or pixel widths "120,40".
    void setColumnWidths(const std::string& widths);
    std::vector<int> columnWidths() const;
    // The column shows its widest cell whole: narrower than that text, it
    // takes the text's width, and the other columns share the rest in their
    // own proportions. -1 for none.
    void keepColumnWhole(int column);
    // Sets the heading texts and shows the heading row.
    void setHeadings(const std::vector<std::string>& headings);
    std::string heading(int column) const;
    void setHasHeading(bool on);
    void setColumnHidden(int column, bool hidden);
    bool columnHidden(int column) const;

    void AddRow(const std::string& text);
    void AddFolder(const std::string& text);
    // The row that the last AddRow or AddFolder made.
    int LastIndex() const;
    int ListCount() const;
    std::string Cell(int row, int column) const;
    void setCell(int row, int column, const std::string& text);
    bool RowIsFolder(int row) const;
    int RowDepth(int row) const;
    bool Expanded(int row) const;
    void setExpanded(int row, bool open);
    void RemoveRow(int row);
    // Removes every row and forgets the sort column.
    void DeleteAllRows();

    int ListIndex() const; // -1 when no row is selected
    void setListIndex(int row);
    int ScrollPosition() const; // the top row shown
    void setScrollPosition(int row);

    // Presses a column heading as a click would: sorts by that column,
    // ascending, or in the other direction when it already sorts by it.
    void pressHeader(int column);
    int sortedColumn() const;
    bool sortAscending() const;

    std::function<void(int row)> ExpandRow;
    std::function<void(int row)> CollapseRow;
    // Sets result (-1, 0, 1) and returns true to order two rows itself;
    // false leaves them to the comparison of the cells' texts.
    std::function<bool(int row1, int row2, int column, int& result)> CompareRows;
    std::function<void()> Change;
    std::function<void()> DoubleClick;

    // Driver: a double-click on a row.
    void doubleClick(int row);
    void detach() override;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace platform::ui
