/*
 * Keeps a QTreeWidget's rows addressable by one flat row number over every open folder, as
 * ListBox's interface expects. Impl caches a depth-first list of the tree's items and their rows,
 * rebuilt only when marked dirty, and, while an ExpandRow handler runs, counts the rows it adds as
 * if already placed after the folder being opened. Column widths are applied from percentage or
 * pixel settings on each resize, with one column optionally widened to its widest cell. Sorting
 * goes through Row's comparison, which asks CompareRows with the rows' numbers from before the
 * sort.
 */
#include "platform/ui/ListBox.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QResizeEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cmath>
#include <unordered_map>

namespace platform::ui {

namespace {
// Marks a row made by AddFolder; the child indicator alone does not record this.
constexpr int kFolderRole = Qt::UserRole + 1;
}

// State shared by the tree's signal handlers and ListBox's methods; the lambdas connected in the
// constructor hold a pointer to it.
struct ListBox::Impl {
    ListBox& owner;
    QTreeWidget* tree = nullptr;
    std::vector<int> percent; // per column; -1 where a pixel width is given
    std::vector<int> pixels;
    bool suppress = false;    // no events while the list rearranges itself
    int sortColumn = -1;
    bool ascending = true;
    // Cleared when its row is removed or the list is emptied, so LastIndex never reads a deleted
    // item.
    QTreeWidgetItem* lastAdded = nullptr;
    // expanded() compares it before and after its handler to learn whether the folder it was
    // opening was destroyed meanwhile.
    int generation = 0; // counts DeleteAllRows

    // Rows being added by an ExpandRow handler, inserted in one pass afterwards.
    QTreeWidgetItem* expanding = nullptr;
    // The opened folder's own row; the pending rows take the rows just after it.
    int expandingRow = -1;
    QList<QTreeWidgetItem*> pending;

    // Set by anything that adds, removes, moves or sorts items; flat and index are then rebuilt on
    // the next read.
    mutable bool dirty = true;
    mutable std::vector<QTreeWidgetItem*> flat;
    mutable std::unordered_map<const QTreeWidgetItem*, int> index;

    explicit Impl(ListBox& o) : owner(o) {}

    // Walks the tree depth first with an explicit stack. Children are pushed last to first, so
    // they pop first to last, and each row follows its parent in display order.
    void rebuild() const {
        if (!dirty)
            return;
        flat.clear();
        index.clear();
        std::vector<QTreeWidgetItem*> stack;
        for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
            stack.push_back(tree->topLevelItem(i));
        while (!stack.empty()) {
            QTreeWidgetItem* it = stack.back();
            stack.pop_back();
            index[it] = static_cast<int>(flat.size());
            flat.push_back(it);
            for (int i = it->childCount() - 1; i >= 0; --i)
                stack.push_back(it->child(i));
        }
        dirty = false;
    }

    // Pending rows count too, so ListCount includes the rows an ExpandRow handler has added so
    // far.
    int count() const {
        rebuild();
        return static_cast<int>(flat.size() + pending.size());
    }

    // While a folder opens, its pending rows take the numbers after it and later rows shift down.
    // With expandingRow 2 and three pending rows, rows 3 to 5 are pending[0..2] and row 6 is
    // flat[3].
    QTreeWidgetItem* item(int row) const {
        rebuild();
        if (row < 0)
            return nullptr;
        if (expanding && row > expandingRow) {
            const int k = row - expandingRow - 1;
            if (k < pending.size())
                return pending[k];
            row -= static_cast<int>(pending.size());
        }
        return row < static_cast<int>(flat.size()) ? flat[row] : nullptr;
    }

    // The inverse of item(): a pending row maps to expandingRow + 1 + its place, and a row of the
    // tree after the folder being opened moves down by the pending count. Returns -1 for null or
    // for an item not in the list.
    int rowOf(const QTreeWidgetItem* it) const {
        if (!it)
            return -1;
        if (expanding) {
            const int k = static_cast<int>(pending.indexOf(const_cast<QTreeWidgetItem*>(it)));
            if (k >= 0)
                return expandingRow + 1 + k;
        }
        rebuild();
        auto found = index.find(it);
        if (found == index.end())
            return -1;
        int row = found->second;
        if (expanding && row > expandingRow)
            row += static_cast<int>(pending.size());
        return row;
    }

    // The column kept whole, and the width its widest cell needs (-1: not yet measured).
    int wholeColumn = -1;
    int wholeWidth = -1;

    // The width a cell of the column needs to show `text` unelided: the
    // text as the view's font sets it, and the margins the style keeps
    // either side of a cell's text.
    int cellWidth(const QString& text) const {
        if (text.isEmpty())
            return 0;
        // One focus-frame margin plus one pixel on each side, so a text measuring 100.3 pixels
        // with a margin of 2 needs 101 + 6 = 107.
        const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
        return static_cast<int>(std::ceil(QFontMetricsF(tree->font()).horizontalAdvance(text))) + 2 * margin;
    }

    // Measured lazily and cached. Rows still pending are counted too, since they show as soon as
    // the folder opens.
    int widestWhole() {
        if (wholeWidth < 0) {
            wholeWidth = 0;
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                wholeWidth = std::max(wholeWidth, cellWidth((*it)->text(wholeColumn)));
            for (const QTreeWidgetItem* it : pending)
                wholeWidth = std::max(wholeWidth, cellWidth(it->text(wholeColumn)));
        }
        return wholeWidth;
    }

    // A cell of the kept column got this text.
    void wholeCellSet(const QString& text) {
        // While the width is unmeasured, the next widestWhole will see this text anyway; a cell no
        // wider than the cached widest changes nothing.
        if (wholeWidth < 0 || cellWidth(text) <= wholeWidth)
            return;
        wholeWidth = cellWidth(text);
        applyWidths();
    }

    // Rows went: the widest may have gone with them.
    void wholeCellsRemoved() {
        if (wholeColumn < 0)
            return;
        wholeWidth = -1;
        applyWidths();
    }

    // Columns past the parsed widths, or past the tree's column count, keep whatever width they
    // have. Percentages are of the viewport's width, rounded down.
    void applyWidths() {
        const int total = tree->viewport()->width();
        const int n = std::min(static_cast<int>(percent.size()), tree->columnCount());
        std::vector<int> widths(static_cast<size_t>(std::max(n, 0)));
        for (int c = 0; c < n; ++c)
            widths[c] = percent[c] >= 0 ? total * percent[c] / 100 : pixels[c];
        // Only a column given as a percentage is widened; a pixel column keeps its fixed width.
        if (wholeColumn >= 0 && wholeColumn < n && percent[wholeColumn] >= 0) {
            const int need = widestWhole();
            if (need > widths[wholeColumn]) {
                // The other shares divide what is left, in proportion.
                int rest = total - need, shares = 0;
                for (int c = 0; c < n; ++c) {
                    if (c == wholeColumn)
                        continue;
                    if (percent[c] >= 0)
                        shares += percent[c];
                    else
                        rest -= pixels[c];
                }
                // Fixed columns wider than what is left would make rest negative; the shared
                // columns then get 0.
                rest = std::max(rest, 0);
                widths[wholeColumn] = need;
                for (int c = 0; c < n; ++c)
                    if (c != wholeColumn && percent[c] >= 0)
                        widths[c] = shares > 0 ? rest * percent[c] / shares : 0;
            }
        }
        for (int c = 0; c < n; ++c)
            tree->header()->resizeSection(c, widths[c]);
    }

    void add(const std::string& text, bool folder);
    void expanded(QTreeWidgetItem* it);
    void collapsed(QTreeWidgetItem* it);
    bool less(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const;
};

namespace {

// The hooks let Impl recompute widths when the view resizes, and remeasure the kept column when
// the font or style changes its texts' widths.
class Tree : public QTreeWidget {
public:
    explicit Tree(QWidget* parent) : QTreeWidget(parent) {}
    std::function<void()> resized;
    std::function<void()> restyled;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QTreeWidget::resizeEvent(e);
        if (resized)
            resized();
    }
    void changeEvent(QEvent* e) override {
        QTreeWidget::changeEvent(e);
        if ((e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) && restyled)
            restyled();
    }
};

// QTreeWidget::sortItems orders rows with this operator, so the order follows Impl::less and the
// CompareRows handler.
class Row : public QTreeWidgetItem {
public:
    explicit Row(const ListBox::Impl* impl) : impl_(impl) {}
    bool operator<(const QTreeWidgetItem& other) const override { return impl_->less(this, &other); }

private:
    const ListBox::Impl* impl_;
};

} // namespace

void ListBox::Impl::add(const std::string& text, bool folder) {
    auto* it = new Row(this);
    it->setText(0, QString::fromStdString(text));
    // Only column 0 gets text here, so only a kept column 0 can grow.
    if (wholeColumn == 0)
        wholeCellSet(it->text(0));
    if (folder) {
        it->setData(0, kFolderRole, true);
        it->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    } else {
        it->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    }
    lastAdded = it;
    // A row added during ExpandRow is not placed in the tree yet; expanded() makes it a child of
    // the opened folder when the handler returns.
    if (expanding) {
        pending.push_back(it);
        return;
    }
    tree->addTopLevelItem(it);
    dirty = true;
}

// Ignores expansions while the list rearranges itself, and a second expansion begun from inside an
// ExpandRow handler.
void ListBox::Impl::expanded(QTreeWidgetItem* it) {
    if (suppress || expanding)
        return;
    // Forces the index to be rebuilt before the folder's row is looked up.
    dirty = true;
    const int row = rowOf(it);
    expanding = it;
    expandingRow = row;
    pending.clear();
    // If DeleteAllRows runs inside the handler, it clears the tree, deletes `it` and ends the
    // expansion; the changed count then keeps `it` from being touched.
    const int startedIn = generation;
    if (owner.ExpandRow)
        owner.ExpandRow(row);
    QList<QTreeWidgetItem*> rows;
    rows.swap(pending);
    expanding = nullptr;
    expandingRow = -1;
    // The handler may have let the event loop clear the list meanwhile.
    if (generation != startedIn) {
        qDeleteAll(rows);
        return;
    }
    if (!rows.isEmpty()) {
        it->addChildren(rows);
        dirty = true;
    }
}

void ListBox::Impl::collapsed(QTreeWidgetItem* it) {
    if (suppress)
        return;
    const int row = rowOf(it);
    bool childSelected = false;
    for (QTreeWidgetItem* s : tree->selectedItems())
        for (QTreeWidgetItem* p = s->parent(); p; p = p->parent())
            childSelected = childSelected || p == it;
    // The rows go with the folder, and so does a selection among them.
    suppress = true;
    // Suppress keeps itemSelectionChanged from reaching Change while the selection is cleared and
    // the rows are deleted; Change is then called once below, and only if a row inside the folder
    // was selected.
    if (childSelected) {
        tree->clearSelection();
        tree->setCurrentItem(nullptr);
    }
    const QList<QTreeWidgetItem*> kids = it->takeChildren();
    qDeleteAll(kids);
    wholeCellsRemoved();
    // Deleting the children may have moved the selection onto another row; cleared again so the
    // list is left with none.
    if (childSelected)
        tree->clearSelection();
    suppress = false;
    dirty = true;
    // Change runs before CollapseRow, and CollapseRow gets the folder's row as it was before its
    // children went.
    if (childSelected && owner.Change)
        owner.Change();
    if (owner.CollapseRow)
        owner.CollapseRow(row);
}

// Rows are compared on the sort column, or column 0 when none was chosen, using QString's ordering
// of the cells' texts unless the handler decides.
bool ListBox::Impl::less(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const {
    const int col = sortColumn < 0 ? 0 : sortColumn;
    if (owner.CompareRows) {
        // index holds the rows from before the sort: pressHeader rebuilds it first and nothing
        // rebuilds it while the sort runs.
        auto ia = index.find(a), ib = index.find(b);
        int result = 0;
        if (ia != index.end() && ib != index.end() && owner.CompareRows(ia->second, ib->second, col, result))
            return result < 0;
    }
    return a->text(col) < b->text(col);
}

ListBox::ListBox(Window& w, std::string name, Rect r, unsigned anchors, int columnCount)
    : Control(w, std::move(name), r, anchors, new Tree(w.content())), d_(std::make_unique<Impl>(*this)) {
    auto* tree = static_cast<Tree*>(widget_.data());
    d_->tree = tree;
    // The tree always has at least one column, since rows keep their text in column 0.
    tree->setColumnCount(std::max(columnCount, 1));
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setUniformRowHeights(true);
    // Names of one kind share their start ("weapons\..."); a cell too narrow
    // for its text keeps both ends, so rows stay told apart.
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSortingEnabled(false);
    tree->header()->setSectionsClickable(true);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The view's resize and restyle hooks drive width updates; a restyle discards the measured
    // width because the font may have changed.
    tree->resized = [this] { d_->applyWidths(); };
    tree->restyled = [this] { d_->wholeCellsRemoved(); };
    Impl* d = d_.get();
    QObject::connect(tree, &QTreeWidget::itemExpanded, [d](QTreeWidgetItem* it) { d->expanded(it); });
    QObject::connect(tree, &QTreeWidget::itemCollapsed, [d](QTreeWidgetItem* it) { d->collapsed(it); });
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, [d] {
        if (!d->suppress && d->owner.Change)
            d->owner.Change();
    });
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [d](QTreeWidgetItem*, int) {
        if (d->owner.DoubleClick)
            d->owner.DoubleClick();
    });
    QObject::connect(tree->header(), &QHeaderView::sectionClicked, [this](int col) { pressHeader(col); });
}

ListBox::~ListBox() = default;

int ListBox::columnCount() const { return d_->tree->columnCount(); }

// Each comma-separated part ending in "%" is a share of the width; any other part is pixels.
// "60%,80" gives percent {60, -1} and pixels {0, 80}.
void ListBox::setColumnWidths(const std::string& widths) {
    d_->percent.clear();
    d_->pixels.clear();
    size_t start = 0;
    // The <= lets a final empty part count: "" makes one 0-pixel column and "50%," a second one.
    while (start <= widths.size()) {
        size_t end = widths.find(',', start);
        if (end == std::string::npos)
            end = widths.size();
        std::string part = widths.substr(start, end - start);
        int value = 0;
        bool isPercent = !part.empty() && part.back() == '%';
        try {
            // stoi reads the leading number, so "45%" yields 45; a part with no leading number
            // becomes 0.
            value = std::stoi(part);
        } catch (...) {
            value = 0;
        }
        d_->percent.push_back(isPercent ? value : -1);
        d_->pixels.push_back(isPercent ? 0 : value);
        start = end + 1;
    }
    d_->applyWidths();
}

void ListBox::keepColumnWhole(int column) {
    // A column outside the tree's columns turns the feature off instead of being kept.
    d_->wholeColumn = column >= 0 && column < d_->tree->columnCount() ? column : -1;
    d_->wholeWidth = -1;
    d_->applyWidths();
}

std::vector<int> ListBox::columnWidths() const {
    std::vector<int> out;
    for (int c = 0; c < d_->tree->columnCount(); ++c)
        out.push_back(d_->tree->header()->sectionSize(c));
    return out;
}

void ListBox::setHeadings(const std::vector<std::string>& headings) {
    QStringList labels;
    for (const auto& h : headings)
        labels << QString::fromStdString(h);
    d_->tree->setHeaderLabels(labels);
    d_->tree->setHeaderHidden(false);
}

std::string ListBox::heading(int column) const {
    return d_->tree->headerItem()->text(column).toStdString();
}

void ListBox::setHasHeading(bool on) { d_->tree->setHeaderHidden(!on); }

void ListBox::setColumnHidden(int column, bool hidden) { d_->tree->setColumnHidden(column, hidden); }

bool ListBox::columnHidden(int column) const { return d_->tree->isColumnHidden(column); }

void ListBox::AddRow(const std::string& text) { d_->add(text, false); }

void ListBox::AddFolder(const std::string& text) { d_->add(text, true); }

int ListBox::LastIndex() const { return d_->rowOf(d_->lastAdded); }

int ListBox::ListCount() const { return d_->count(); }

std::string ListBox::Cell(int row, int column) const {
    QTreeWidgetItem* it = d_->item(row);
    return it ? it->text(column).toStdString() : std::string();
}

void ListBox::setCell(int row, int column, const std::string& text) {
    QTreeWidgetItem* it = d_->item(row);
    if (!it)
        return;
    // The old text is needed to tell whether the widest cell of the kept column shrank.
    const QString before = column == d_->wholeColumn ? it->text(column) : QString();
    it->setText(column, QString::fromStdString(text));
    if (column != d_->wholeColumn)
        return;
    // If the old cell was as wide as the cached widest and the new text is narrower, another row
    // may now be widest, so everything is remeasured; otherwise only growth matters.
    if (d_->cellWidth(before) >= d_->wholeWidth && d_->cellWidth(before) > d_->cellWidth(it->text(column)))
        d_->wholeCellsRemoved(); // the widest cell got narrower
    else
        d_->wholeCellSet(it->text(column));
}

bool ListBox::RowIsFolder(int row) const {
    QTreeWidgetItem* it = d_->item(row);
    return it && it->data(0, kFolderRole).toBool();
}

// 0 for a top-level row and for a row that does not exist; one more per enclosing folder.
int ListBox::RowDepth(int row) const {
    int depth = 0;
    for (QTreeWidgetItem* it = d_->item(row); it && it->parent(); it = it->parent())
        ++depth;
    return depth;
}

bool ListBox::Expanded(int row) const {
    QTreeWidgetItem* it = d_->item(row);
    return it && it->isExpanded();
}

void ListBox::setExpanded(int row, bool open) {
    QTreeWidgetItem* it = d_->item(row);
    // Rows still pending are not in a tree yet, so they cannot be opened, removed, selected or
    // scrolled to.
    if (it && it->treeWidget() && it->isExpanded() != open)
        it->setExpanded(open);
}

void ListBox::RemoveRow(int row) {
    QTreeWidgetItem* it = d_->item(row);
    if (!it || !it->treeWidget())
        return;
    if (d_->lastAdded == it)
        d_->lastAdded = nullptr;
    delete it;
    d_->dirty = true;
    d_->wholeCellsRemoved();
}

void ListBox::DeleteAllRows() {
    // Read before the clear, because clearing empties the selection and suppress keeps that change
    // from calling Change.
    const bool hadSelection = !d_->tree->selectedItems().isEmpty();
    d_->suppress = true;
    // Raised so that an ExpandRow handler running now leaves its folder alone once it returns.
    ++d_->generation;
    // A folder being opened goes with the list: rows added from here on are
    // the new list's, not children of a folder that no longer exists.
    if (d_->expanding) {
        qDeleteAll(d_->pending);
        d_->pending.clear();
        d_->expanding = nullptr;
        d_->expandingRow = -1;
    }
    d_->tree->clear();
    d_->suppress = false;
    d_->dirty = true;
    d_->wholeCellsRemoved();
    d_->lastAdded = nullptr;
    d_->sortColumn = -1;
    d_->ascending = true;
    d_->tree->header()->setSortIndicatorShown(false);
    // Change is called once for the whole clear, and only if a row had been selected.
    if (hadSelection && Change)
        Change();
}

int ListBox::ListIndex() const {
    const auto selected = d_->tree->selectedItems();
    return selected.isEmpty() ? -1 : d_->rowOf(selected.front());
}

void ListBox::setListIndex(int row) {
    QTreeWidgetItem* it = d_->item(row);
    if (!it || !it->treeWidget()) {
        d_->tree->clearSelection();
        return;
    }
    d_->tree->setCurrentItem(it);
    it->setSelected(true);
}

// The item at the viewport's top-left corner; -1 when the list shows no rows.
int ListBox::ScrollPosition() const { return d_->rowOf(d_->tree->itemAt(0, 0)); }

void ListBox::setScrollPosition(int row) {
    if (QTreeWidgetItem* it = d_->item(row); it && it->treeWidget())
        d_->tree->scrollToItem(it, QAbstractItemView::PositionAtTop);
}

void ListBox::pressHeader(int column) {
    if (column < 0 || column >= d_->tree->columnCount())
        return;
    if (d_->sortColumn == column)
        d_->ascending = !d_->ascending;
    else {
        d_->sortColumn = column;
        d_->ascending = true;
    }
    // The rows' indices before the sort are what the compare handler is given.
    d_->rebuild();
    d_->suppress = true;
    d_->tree->sortItems(column, d_->ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    d_->suppress = false;
    // The sort reorders the items, so flat and index no longer match display order.
    d_->dirty = true;
    d_->tree->header()->setSortIndicatorShown(true);
    d_->tree->header()->setSortIndicator(column, d_->ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int ListBox::sortedColumn() const { return d_->sortColumn; }

bool ListBox::sortAscending() const { return d_->ascending; }

// Selects the row first, so a DoubleClick handler reading ListIndex sees it; the emitted signal
// reaches DoubleClick through the connection made in the constructor.
void ListBox::doubleClick(int row) {
    setListIndex(row);
    if (QTreeWidgetItem* it = d_->item(row))
        emit d_->tree->itemDoubleClicked(it, 0);
}

// Clears every handler and the view's hooks, so later signals and resizes reach no caller code and
// leave the widths alone.
void ListBox::detach() {
    Control::detach();
    ExpandRow = nullptr;
    CollapseRow = nullptr;
    CompareRows = nullptr;
    Change = nullptr;
    DoubleClick = nullptr;
    static_cast<Tree*>(d_->tree)->resized = nullptr;
    static_cast<Tree*>(d_->tree)->restyled = nullptr;
}

} // namespace platform::ui
