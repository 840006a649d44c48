// The map rebuild window, one for the life of the program; the File menu
// shows it. It gathers the source map, twelve required .meta files and any
// number of additional ones, and hands them to the rebuild unchecked.
#pragma once

#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/FolderItem.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Window.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class maprebuildwindow : public platform::ui::Window {
public:
    // The members of the two control arrays of the required rows carry
    // their index; the buttons share one handler that learns it.
    class EditField2Member : public platform::ui::EditField {
    public:
        EditField2Member(platform::ui::Window& w, int32_t index, platform::ui::Rect r)
            : EditField(w, "EditField2", r, platform::ui::AnchorNone), index_(index) {}
        int32_t index() const { return index_; }

    private:
        int32_t index_;
    };
    class PushButton2Member : public platform::ui::PushButton {
    public:
        PushButton2Member(platform::ui::Window& w, int32_t index, platform::ui::Rect r, const std::string& caption)
            : PushButton(w, "PushButton2", r, platform::ui::AnchorNone, caption), index_(index) {}
        int32_t index() const { return index_; }

    private:
        int32_t index_;
    };

    maprebuildwindow();

    // From element 1 in the order added; element 0 stays empty.
    std::vector<std::optional<platform::FolderItem>> additionalFiles{std::nullopt};

    void PushButton1_Action();
    void PushButton2_Action(int32_t index);
    void PushButton3_Action();
    void PushButton4_Action();
    void PushButton5_Action();

    // What the last "Build" ended with (the rebuild shows its own messages).
    BuildOutcome lastBuild;
    // The chosen paths the last "Build" passed, in order.
    std::vector<std::string> lastChosen;

    platform::ui::StaticText* StaticText1 = nullptr;
    platform::ui::EditField* EditField1 = nullptr;
    platform::ui::PushButton* PushButton1 = nullptr;
    platform::ui::GroupBox* GroupBox1 = nullptr;
    std::array<platform::ui::StaticText*, 12> rowLabels{};
    std::array<EditField2Member*, 12> EditField2{};
    std::array<PushButton2Member*, 12> PushButton2{};
    platform::ui::ListBox* ListBox1 = nullptr;
    platform::ui::PushButton* PushButton3 = nullptr;
    platform::ui::PushButton* PushButton4 = nullptr;
    platform::ui::PushButton* PushButton5 = nullptr;

    // The default path of required row i for a map of base name n in a
    // folder whose path ends with the separator.
    static std::string defaultRowPath(int32_t row, const std::string& folder, const std::string& n);

private:
    void Layout();
    void CreateControls();
    // Tells which required rows name no file; true to build all the same.
    bool askAboutRowsWithoutFile(const std::vector<std::string>& chosen);
    bool building_ = false;
};

// Named like its class; write `class maprebuildwindow` where the type is meant.
class maprebuildwindow& maprebuildwindow();

} // namespace ostrel
