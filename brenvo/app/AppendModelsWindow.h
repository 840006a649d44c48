// The Append Models window: picks a .vertices and an .indices file and
// appends both to the model data block of the map the converter window has
// open. Modeless; each showing after a close starts with no files chosen.
#pragma once

#include "platform/core/FolderItem.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <optional>

namespace brenvo {

class AppendModelsWindow : public platform::ui::Window {
public:
    AppendModelsWindow();

    platform::ui::PushButton* PushButton1 = nullptr;
    platform::ui::StaticText* StaticText1 = nullptr;
    platform::ui::StaticText* StaticText2 = nullptr;
    platform::ui::PushButton* PushButton2 = nullptr;
    platform::ui::StaticText* StaticText3 = nullptr;
    platform::ui::StaticText* StaticText4 = nullptr;
    platform::ui::PushButton* PushButton3 = nullptr;
    platform::ui::PushButton* PushButton4 = nullptr;

    std::optional<platform::FolderItem> vertfolder;
    std::optional<platform::FolderItem> indfolder;

    void PushButton1_Action(); // "Browse" for the vertex file
    void PushButton2_Action(); // "Browse" for the index file
    void PushButton3_Action(); // "Append"
    void PushButton4_Action(); // "Cancel"
};

// The window's one instance, made on first use and anew after a close.
// (Named like its class; write `class AppendModelsWindow` for the type.)
class AppendModelsWindow& AppendModelsWindow();

} // namespace brenvo
