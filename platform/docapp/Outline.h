// Views fed by a data source: an outline of items that may hold items, and
// a table of rows. Columns are told apart by their identifiers; the view asks
// its source for every row and cell and keeps nothing of its own but the
// selection and which items are open.
#pragma once

#include "platform/ui/Controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::docapp {

struct Column {
    std::string identifier;
    std::string title;
    int width = 120;
};

// Items are the source's own pointers; nullptr is the root.
struct OutlineDataSource {
    std::function<int(const void* item)> numberOfChildren;
    std::function<bool(const void* item)> isExpandable;
    std::function<const void*(int index, const void* item)> child;
    std::function<std::string(const std::string& columnId, const void* item)> objectValue;
};

class OutlineModel;

class OutlineView : public platform::ui::Control {
public:
    OutlineView(platform::ui::Window& w, std::string name, platform::ui::Rect r, unsigned anchors,
                std::vector<Column> columns);
    ~OutlineView() override;

    void setDataSource(OutlineDataSource source);
    // Asks the source again for every row, or for one item's row and children.
    void reloadData();
    void reloadItem(const void* item);

    // Rows in display order over the open items.
    int numberOfRows() const;
    const void* itemAtRow(int row) const; // nullptr for no such row
    int rowForItem(const void* item) const; // -1 when not shown
    std::string cell(int row, const std::string& columnId) const;
    int selectedRow() const; // -1 for none
    const void* selectedItem() const { return itemAtRow(selectedRow()); }
    bool isItemExpanded(const void* item) const;
    const std::vector<Column>& columns() const { return columns_; }

    // Drivers, as the user does it.
    void selectRow(int row); // -1 clears the selection
    void expandItem(const void* item, bool open = true);

    std::function<void()> SelectionChanged;
    void detach() override;
    void rescale() override;

private:
    std::vector<Column> columns_;
    OutlineModel* model_;
};

struct TableDataSource {
    std::function<int()> numberOfRows;
    std::function<std::string(const std::string& columnId, int row)> objectValue;
};

class TableModel;

class TableView : public platform::ui::Control {
public:
    TableView(platform::ui::Window& w, std::string name, platform::ui::Rect r, unsigned anchors,
              std::vector<Column> columns);
    void setDataSource(TableDataSource source);
    void reloadData();
    int numberOfRows() const;
    std::string cell(int row, const std::string& columnId) const;
    void rescale() override;

private:
    std::vector<Column> columns_;
    TableModel* model_;
};

} // namespace platform::docapp
