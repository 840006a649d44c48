#include "ostrel/browser/swapSheet.h"

#include "platform/core/Runtime.h"

namespace ostrel {

using namespace platform::ui;
using HexToDecimal::listboxParent;

swapSheet::swapSheet() {
    setTitle("Swap....");
    setSize(300, 300);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setVisibleAtStart(false);
    setHidesOnClose(true);

    ListBox1 = add<ListBox>("ListBox1", Rect{20, 14, 260, 234}, AnchorNone, 2);
    ListBox1->setColumnWidths("70%,30%");
    ListBox1->setHeadings({"Tag", ""});
    PushButton1 = add<PushButton>("PushButton1", Rect{211, 260, 69, 20}, AnchorNone, "Swap");
    PushButton2 = add<PushButton>("PushButton2", Rect{130, 260, 69, 20}, AnchorNone, "Cancel");
    setDefaultButton(PushButton1);
    setCancelButton(PushButton2);

    ListBox1->ExpandRow = [this](int row) { ListBox1_ExpandRow(row); };
    ListBox1->DoubleClick = [this] { ListBox1_DoubleClick(); };
    PushButton1->Action = [this] { PushButton1_Action(); };
    PushButton2->Action = [this] { PushButton2_Action(); };
}

class swapSheet& swapSheet() { return implicitInstance<class swapSheet>(); }

void swapSheet::Activate() {
    // Not while a folder is being opened: that handler is still adding its rows.
    if (expanding_)
        return;
    ListBox1->DeleteAllRows();
    const auto dict = tags ? tags : std::make_shared<TagDict>();
    for (const auto& [cls, byName] : *dict) {
        ListBox1->AddFolder(cls);
        const int32_t row = ListBox1->LastIndex();
        ListBox1->setCell(row, 1, std::to_string(byName ? byName->size() : 0));
        if (cls == lookingFor) {
            ListBox1->setListIndex(row);
            ListBox1->setScrollPosition(row);
        }
        platform::yieldToEventLoop();
    }
    ListBox1->pressHeader(0);
    if (ListBox1->ListIndex() >= 0)
        ListBox1->setScrollPosition(ListBox1->ListIndex());
}

void swapSheet::ListBox1_ExpandRow(int32_t row) {
    if (!tags || expanding_)
        return;
    expanding_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{expanding_};
    const auto found = tags->find(ListBox1->Cell(row, 0));
    if (found == tags->end() || !found->second || found->second->empty())
        return;
    const auto byName = found->second;
    for (const auto& [name, tag] : *byName) {
        ListBox1->AddRow(tag ? tag->name : std::string());
        platform::yieldToEventLoop();
    }
}

bool swapSheet::isTagRow(int32_t row) const {
    return row >= 0 && row < ListBox1->ListCount() && ListBox1->Cell(row, 1).empty();
}

void swapSheet::ListBox1_DoubleClick() {
    if (isTagRow(ListBox1->ListIndex()))
        PushButton1->push();
}

// The confirmation is the main window's to show, once the exchange is made.
void swapSheet::PushButton1_Action() {
    returnedOffset = nullptr;
    const int32_t row = ListBox1->ListIndex();
    if (isTagRow(row) && tags) {
        const auto byClass = tags->find(ListBox1->Cell(listboxParent(*ListBox1, row), 0));
        if (byClass != tags->end() && byClass->second) {
            const auto byName = byClass->second->find(ListBox1->Cell(row, 0));
            if (byName != byClass->second->end())
                returnedOffset = byName->second;
        }
    }
    hide();
}

void swapSheet::PushButton2_Action() {
    returnedOffset = nullptr;
    hide();
}

} // namespace ostrel
