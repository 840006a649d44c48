/*
 * Keeps one remembered folder, empty until set, which every chooser here passes to its dialog as
 * the starting place and then updates from the user's pick. A chosen file moves it to that file's
 * parent folder, and a chosen folder moves it to the folder itself. forgetDialogFolder empties it
 * again.
 */
#include "ostrel/browser/DialogFolder.h"

#include "platform/ui/Modal.h"

namespace ostrel {

namespace {

std::filesystem::path& folder() {
    static std::filesystem::path f;
    return f;
}

// An empty path, or a bare name with no parent part, leaves the folder unchanged.
void fileChosen(const std::filesystem::path& file) {
    if (!file.empty() && file.has_parent_path())
        folder() = file.parent_path();
}

} // namespace

std::filesystem::path dialogFolder() { return folder(); }

void mapLoaded(const platform::FolderItem& map) { fileChosen(map.path()); }

void forgetDialogFolder() { folder().clear(); }

std::optional<platform::FolderItem> chooseOpenFile(const std::vector<std::string>& fileTypes) {
    auto f = platform::ui::GetOpenFolderItem(fileTypes, folder());
    if (f)
        fileChosen(f->path());
    return f;
}

std::optional<platform::FolderItem> chooseSaveFile(const std::vector<std::string>& fileTypes,
                                                   const std::string& defaultName) {
    auto f = platform::ui::GetSaveFolderItem(fileTypes, defaultName, folder());
    if (f)
        fileChosen(f->path());
    return f;
}

std::optional<platform::FolderItem> chooseFolder() {
    auto f = platform::ui::SelectFolder({}, folder());
    if (f && !f->path().empty())
        folder() = f->path();
    return f;
}

platform::ui::PictureExport choosePictureExport(const platform::ui::Picture& picture,
                                                const std::string& proposedName) {
    std::filesystem::path written;
    const auto result = platform::ui::exportPicture(picture, proposedName, folder(), &written);
    // This is called whatever the result; if the export leaves written empty, the folder stays as
    // it was.
    fileChosen(written);
    return result;
}

} // namespace ostrel
