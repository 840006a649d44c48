// The sheet in which "Swap" picks the partner tag: every class of the open
// map as a folder, opening into its tags.
#pragma once

#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Tag.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

namespace ostrel {

class swapSheet : public platform::ui::Window {
public:
    swapSheet();

    // The partner chosen by the last "Swap" in the sheet; empty after "Cancel".
    std::shared_ptr<Tag> returnedOffset;
    // The class whose folder the sheet selects when it comes up.
    std::string lookingFor;
    // The tags it lists: those of the main window's map.
    std::shared_ptr<TagDict> tags;

    void ListBox1_ExpandRow(int32_t row);
    void ListBox1_DoubleClick();
    void PushButton1_Action();
    void PushButton2_Action();

    platform::ui::ListBox* ListBox1 = nullptr;
    platform::ui::PushButton* PushButton1 = nullptr;
    platform::ui::PushButton* PushButton2 = nullptr;

protected:
    void Activate() override;

private:
    bool isTagRow(int32_t row) const;
    bool expanding_ = false; // a folder's rows are being added
};

// The one sheet, made on first use and only ever hidden.
class swapSheet& swapSheet();

} // namespace ostrel
