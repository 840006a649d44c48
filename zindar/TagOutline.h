// What the document's actions need of an outline of class groups and tag
// entries before the window exists: its selected row and its reloads.
#pragma once

#include <functional>

namespace zindar {

class Index;
class Tag;

class TagOutline {
public:
    void selectEntry(Index* entry) { entry_ = entry, group_ = nullptr; }
    void selectGroup(Tag* group) { group_ = group, entry_ = nullptr; }
    void deselectAll() { entry_ = nullptr, group_ = nullptr; }
    // The entry of the selected row; none for no row or a class group row.
    Index* selectedEntry() const { return entry_; }
    // Whether a row is selected at all, a class group row as well.
    bool hasSelectedRow() const { return entry_ || group_; }

    // A reload of one group's row (with its children) or, for none, of all rows.
    void setReloadListener(std::function<void(const Tag*)> listener) { reload_ = std::move(listener); }
    void reloadData() { reloadItem(nullptr); }
    void reloadItem(const Tag* group) {
        if (reload_)
            reload_(group);
    }

private:
    Index* entry_ = nullptr;
    Tag* group_ = nullptr;
    std::function<void(const Tag*)> reload_;
};

} // namespace zindar
