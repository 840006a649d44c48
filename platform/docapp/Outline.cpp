/*
 * Adapts the callback data sources to Qt item models shown in a QTreeView. OutlineModel hands the
 * source's own item pointers to the view as index pointers and records where each one was found as
 * index() hands it out, so that parent() can answer later; a reset forgets all of it. OutlineView
 * counts rows in display order by walking the open items again on every query, so a row number
 * always matches what is shown now. TableModel is flat, with rows passed to the source as plain
 * numbers, and TableView shows it in the same tree widget.
 */
#include "platform/docapp/Outline.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

#include <unordered_map>
#include <unordered_set>

namespace platform::docapp {

class OutlineModel : public QAbstractItemModel {
public:
    explicit OutlineModel(std::vector<Column> columns) : columns_(std::move(columns)) {}
    OutlineDataSource source;

    // Where each item handed to the view was found, so the view can ask for its parent.
    struct Place {
        const void* parent;
        int row;
    };
    // Filled only when index() hands an item out, so indexOf() and parent() find nothing for an
    // item the view has not yet asked for; mutable because index() is const.
    mutable std::unordered_map<const void*, Place> places;

    void reset() {
        beginResetModel();
        places.clear();
        endResetModel();
    }

    const void* itemOf(const QModelIndex& i) const { return i.isValid() ? i.internalPointer() : nullptr; }

    // Gives the column 0 index at the recorded row; nullptr (the root) and unrecorded items give
    // an invalid index.
    QModelIndex indexOf(const void* item) const {
        if (!item)
            return {};
        auto it = places.find(item);
        if (it == places.end())
            return {};
        return createIndex(it->second.row, 0, const_cast<void*>(item));
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const void* p = itemOf(parent);
        // Bounds come from rowCount(), which is 0 under an item the source calls not expandable,
        // so child() is never asked for such an item's children.
        if (!source.child || row < 0 || row >= rowCount(parent))
            return {};
        const void* item = source.child(row, p);
        if (!item)
            return {};
        places[item] = {p, row};
        return createIndex(row, column, const_cast<void*>(item));
    }
    QModelIndex parent(const QModelIndex& child) const override {
        const void* item = itemOf(child);
        auto it = places.find(item);
        // A top-level item was recorded with parent nullptr, so it yields the invalid index that
        // stands for the root.
        if (!item || it == places.end() || !it->second.parent)
            return {};
        return indexOf(it->second.parent);
    }
    int rowCount(const QModelIndex& parent) const override {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        const void* p = itemOf(parent);
        if (p && source.isExpandable && !source.isExpandable(p))
            return 0;
        // A missing counter gives 0, and a negative count is clamped to 0.
        return source.numberOfChildren ? std::max(0, source.numberOfChildren(p)) : 0;
    }
    int columnCount(const QModelIndex&) const override { return static_cast<int>(columns_.size()); }
    // For an item, the answer comes from isExpandable alone without counting, so an expandable
    // item with no children still shows its expander.
    bool hasChildren(const QModelIndex& parent) const override {
        const void* p = itemOf(parent);
        if (!p)
            return rowCount(parent) > 0;
        return source.isExpandable && source.isExpandable(p);
    }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole || !i.isValid() || !source.objectValue)
            return {};
        // Only the display role is served; the column's identifier, not its number, is what the
        // source sees.
        return QString::fromStdString(source.objectValue(columns_.at(i.column()).identifier, itemOf(i)));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount({}))
            return {};
        return QString::fromStdString(columns_[section].title);
    }

private:
    std::vector<Column> columns_;
};

namespace {
QTreeView* tree(const platform::ui::Control& c) { return static_cast<QTreeView*>(c.widget()); }

// Column widths are the layout's, drawn at the window's scale.
void sizeColumns(const platform::ui::Control& c, const std::vector<Column>& columns) {
    for (size_t i = 0; i < columns.size(); ++i)
        tree(c)->setColumnWidth(static_cast<int>(i), c.window().layoutScale().drawn(columns[i].width));
}

// Rows in display order: the open items' children follow them.
void visibleRows(const QTreeView* view, const QAbstractItemModel* m, const QModelIndex& parent,
                 std::vector<QModelIndex>& out) {
    const int n = m->rowCount(parent);
    for (int r = 0; r < n; ++r) {
        QModelIndex i = m->index(r, 0, parent);
        out.push_back(i);
        if (view->isExpanded(i))
            visibleRows(view, m, i, out);
    }
}
} // namespace

OutlineView::OutlineView(platform::ui::Window& w, std::string name, platform::ui::Rect r, unsigned anchors,
                         std::vector<Column> columns)
    : Control(w, std::move(name), r, anchors, new QTreeView(w.content())), columns_(columns),
      model_(new OutlineModel(std::move(columns))) {
    QTreeView* view = tree(*this);
    model_->setParent(view);
    view->setModel(model_);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    sizeColumns(*this, columns_);
    // The view is the context object, so the connection goes when the view is destroyed.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, [this] {
        if (SelectionChanged)
            SelectionChanged();
    });
}

OutlineView::~OutlineView() = default;

void OutlineView::rescale() {
    Control::rescale();
    sizeColumns(*this, columns_);
}

void OutlineView::detach() {
    // Cleared first, so no selection callback reaches the owner while the control is being taken
    // down.
    SelectionChanged = nullptr;
    Control::detach();
}

void OutlineView::setDataSource(OutlineDataSource source) {
    model_->source = std::move(source);
    // The reset also clears places, so pointers from the old source map to nothing.
    model_->reset();
}

void OutlineView::reloadData() { reloadItem(nullptr); }

void OutlineView::reloadItem(const void* item) {
    (void)item;
    // The items stay the same objects, so the open ones and the selection
    // are kept across the reload.
    QTreeView* view = tree(*this);
    // A reset invalidates every index and with them the view's open state, so the open items and
    // the selection are noted by pointer beforehand.
    std::vector<QModelIndex> rows;
    visibleRows(view, model_, {}, rows);
    std::unordered_set<const void*> open;
    for (const auto& i : rows)
        if (view->isExpanded(i))
            open.insert(model_->itemOf(i));
    const void* selected = selectedItem();
    model_->reset();
    // Parents come before their children in display order.
    for (int pass = 0; pass < 8 && !open.empty(); ++pass) {
        std::vector<QModelIndex> now;
        visibleRows(view, model_, {}, now);
        bool any = false;
        for (const auto& i : now)
            if (open.erase(model_->itemOf(i))) {
                view->setExpanded(i, true);
                any = true;
            }
        if (!any)
            break;
    }
    // If the old item is no longer shown, rowForItem() gives -1 and selectRow() clears the
    // selection.
    if (selected)
        selectRow(rowForItem(selected));
}

int OutlineView::numberOfRows() const {
    std::vector<QModelIndex> rows;
    visibleRows(tree(*this), model_, {}, rows);
    return static_cast<int>(rows.size());
}

// Each query walks every visible row, so row lookups cost time in proportion to what is shown.
const void* OutlineView::itemAtRow(int row) const {
    if (row < 0)
        return nullptr;
    std::vector<QModelIndex> rows;
    visibleRows(tree(*this), model_, {}, rows);
    return row < static_cast<int>(rows.size()) ? model_->itemOf(rows[row]) : nullptr;
}

int OutlineView::rowForItem(const void* item) const {
    std::vector<QModelIndex> rows;
    visibleRows(tree(*this), model_, {}, rows);
    for (size_t r = 0; r < rows.size(); ++r)
        if (model_->itemOf(rows[r]) == item)
            return static_cast<int>(r);
    return -1;
}

std::string OutlineView::cell(int row, const std::string& columnId) const {
    std::vector<QModelIndex> rows;
    visibleRows(tree(*this), model_, {}, rows);
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return {};
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].identifier == columnId) {
            QModelIndex i = rows[row].siblingAtColumn(static_cast<int>(c));
            return model_->data(i, Qt::DisplayRole).toString().toStdString();
        }
    return {};
}

int OutlineView::selectedRow() const {
    QModelIndex current = tree(*this)->selectionModel()->currentIndex();
    // The current index counts only while its row is actually selected; the display row is then
    // found through its item.
    if (!tree(*this)->selectionModel()->isSelected(current.siblingAtColumn(0)) &&
        !tree(*this)->selectionModel()->isRowSelected(current.row(), current.parent()))
        return -1;
    return current.isValid() ? rowForItem(model_->itemOf(current)) : -1;
}

bool OutlineView::isItemExpanded(const void* item) const {
    // The view learns where items sit only as it asks for them.
    (void)numberOfRows();
    // An item the walk did not reach gives an invalid index and so reports not expanded.
    QModelIndex i = model_->indexOf(item);
    return i.isValid() && tree(*this)->isExpanded(i);
}

void OutlineView::selectRow(int row) {
    QTreeView* view = tree(*this);
    std::vector<QModelIndex> rows;
    visibleRows(view, model_, {}, rows);
    // Any row out of range, -1 included, clears the selection.
    if (row < 0 || row >= static_cast<int>(rows.size())) {
        view->selectionModel()->clear();
        return;
    }
    // Selects the whole row and makes it current, which fires SelectionChanged through the
    // connection made in the constructor.
    view->selectionModel()->setCurrentIndex(rows[row], QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
}

void OutlineView::expandItem(const void* item, bool open) {
    (void)numberOfRows();
    // Only items already reached by a walk can be opened; an item under a closed parent is
    // ignored.
    QModelIndex i = model_->indexOf(item);
    if (i.isValid())
        tree(*this)->setExpanded(i, open);
}

// Flat model: the row number goes straight to the source's objectValue, and no row has children.
class TableModel : public QAbstractTableModel {
public:
    explicit TableModel(std::vector<Column> columns) : columns_(std::move(columns)) {}
    TableDataSource source;
    void reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& p) const override {
        // A valid parent has no rows, which keeps the table one level deep; a missing counter
        // gives 0.
        return p.isValid() || !source.numberOfRows ? 0 : std::max(0, source.numberOfRows());
    }
    int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : static_cast<int>(columns_.size()); }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole || !i.isValid() || !source.objectValue)
            return {};
        return QString::fromStdString(source.objectValue(columns_.at(i.column()).identifier, i.row()));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= static_cast<int>(columns_.size()))
            return {};
        return QString::fromStdString(columns_[section].title);
    }

private:
    std::vector<Column> columns_;
};

TableView::TableView(platform::ui::Window& w, std::string name, platform::ui::Rect r, unsigned anchors,
                     std::vector<Column> columns)
    : Control(w, std::move(name), r, anchors, new QTreeView(w.content())), columns_(columns),
      model_(new TableModel(std::move(columns))) {
    QTreeView* view = tree(*this);
    model_->setParent(view);
    view->setModel(model_);
    // No root decoration, since rows never have children; the table takes no selection.
    view->setRootIsDecorated(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    sizeColumns(*this, columns_);
}

void TableView::rescale() {
    Control::rescale();
    sizeColumns(*this, columns_);
}

void TableView::setDataSource(TableDataSource source) {
    model_->source = std::move(source);
    model_->reset();
}

void TableView::reloadData() {
    model_->reset();
    // Repaints at once so the reloaded rows are drawn within the current handler.
    widget()->repaint();
}

int TableView::numberOfRows() const { return model_->rowCount({}); }

std::string TableView::cell(int row, const std::string& columnId) const {
    // The row is not checked here: index() on a table model gives an invalid index for a row out
    // of range, and data() then returns empty, as it does for an unknown column.
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].identifier == columnId)
            return model_->data(model_->index(row, static_cast<int>(c)), Qt::DisplayRole).toString().toStdString();
    return {};
}

} // namespace platform::docapp
