/*
 * Keeps one start folder per program for its file dialogs, and moves it after each successful
 * choice or load. A file moves it to the file's folder, a folder to itself, both made absolute
 * first. Each choose method starts its dialog in the current folder and moves it only when
 * something comes back.
 */
#include "platform/ui/DialogFolder.h"

#include "platform/ui/Modal.h"

#include <system_error>

namespace platform::ui {

namespace {

// A relative name from the command line still names a folder once the working folder changes.
std::filesystem::path absoluteOf(const std::filesystem::path& p) {
    // If absolute() fails, the path is kept as given rather than dropped.
    std::error_code ec;
    auto a = std::filesystem::absolute(p, ec);
    return ec ? p : a;
}

} // namespace

DialogFolder& DialogFolder::program() {
    // A function-local static, made on the first call and shared by every later one.
    static DialogFolder d;
    return d;
}

void DialogFolder::fileChosen(const std::filesystem::path& file) {
    // An empty path leaves the folder where it was, as when an export leaves written empty.
    if (file.empty())
        return;
    const auto a = absoluteOf(file);
    // Without a parent path the folder stays unchanged.
    if (a.has_parent_path())
        folder_ = a.parent_path();
}

void DialogFolder::folderChosen(const std::filesystem::path& folder) {
    if (!folder.empty())
        folder_ = absoluteOf(folder);
}

std::optional<FolderItem> DialogFolder::chooseOpenFile(const std::vector<std::string>& fileTypes) {
    auto f = GetOpenFolderItem(fileTypes, folder_);
    if (f)
        fileChosen(f->path());
    return f;
}

std::optional<FolderItem> DialogFolder::chooseSaveFile(const std::vector<std::string>& fileTypes,
                                                       const std::string& defaultName) {
    auto f = GetSaveFolderItem(fileTypes, defaultName, folder_);
    if (f)
        fileChosen(f->path());
    return f;
}

std::optional<FolderItem> DialogFolder::chooseFolder(const std::string& prompt) {
    auto f = SelectFolder(prompt, folder_);
    if (f)
        folderChosen(f->path());
    return f;
}

PictureExport DialogFolder::choosePictureExport(const Picture& picture, const std::string& proposedName) {
    std::filesystem::path written;
    const auto result = exportPicture(picture, proposedName, folder_, &written);
    fileChosen(written);
    return result;
}

} // namespace platform::ui
