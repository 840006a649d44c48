// Where a program's file dialogs start: the folder of the file last loaded
// (a map, a document) or last chosen in one of them (a chosen folder is that
// folder itself), whichever came last; before either, the dialog's own choice.
// A program keeps one for all its dialogs, so each starts where the user was.
#pragma once

#include "platform/core/FolderItem.h"
#include "platform/ui/Picture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class DialogFolder {
public:
    // The program's own.
    static DialogFolder& program();

    // Empty before anything was loaded or chosen.
    const std::filesystem::path& folder() const { return folder_; }
    // A file was loaded from this file (by a dialog, a drop or the command line).
    void loaded(const std::filesystem::path& file) { fileChosen(file); }
    // A file or folder was chosen in a dialog that is not one of the below.
    void fileChosen(const std::filesystem::path& file);
    void folderChosen(const std::filesystem::path& folder);
    // Start-up: no folder yet.
    void forget() { folder_.clear(); }

    // The dialogs, started in folder(); what the user chooses moves it.
    std::optional<FolderItem> chooseOpenFile(const std::vector<std::string>& fileTypes);
    std::optional<FolderItem> chooseSaveFile(const std::vector<std::string>& fileTypes,
                                             const std::string& defaultName);
    std::optional<FolderItem> chooseFolder(const std::string& prompt = {});
    PictureExport choosePictureExport(const Picture& picture, const std::string& proposedName);

private:
    std::filesystem::path folder_;
};

} // namespace platform::ui
