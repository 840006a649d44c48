// Where Ostrel's file dialogs start: the folder of the map last loaded or of
// the file last chosen in one of them (a chosen folder is that folder
// itself), whichever came last; before either, the dialog's own choice.
#pragma once

#include "platform/core/FolderItem.h"
#include "platform/ui/Picture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

std::filesystem::path dialogFolder();
// A map was loaded from this file.
void mapLoaded(const platform::FolderItem& map);
// Start-up: no folder yet.
void forgetDialogFolder();

// The dialogs, started in dialogFolder(); what the user chooses moves it.
std::optional<platform::FolderItem> chooseOpenFile(const std::vector<std::string>& fileTypes);
std::optional<platform::FolderItem> chooseSaveFile(const std::vector<std::string>& fileTypes,
                                                   const std::string& defaultName);
std::optional<platform::FolderItem> chooseFolder();
platform::ui::PictureExport choosePictureExport(const platform::ui::Picture& picture, const std::string& proposedName);

} // namespace ostrel
