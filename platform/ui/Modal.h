// Every modal interaction of the programs goes through this one seam:
// message boxes, the yes/no question, the open, save and folder dialogs and
// sheets. By default it shows real dialogs; tests install a script instead.
#pragma once

#include "platform/core/FolderItem.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Window;

// Message tells an outcome (the information icon); Warning tells a failure or
// a refusal (the warning icon). Both have one OK button.
enum class ModalKind { Message, YesNo, OpenFile, SaveFile, SelectFolder, Sheet, Warning, ExportPicture, Alert };

// An alert's icon.
enum class AlertStyle { Informational, Warning, Critical };

struct ModalRequest {
    ModalKind kind = ModalKind::Message;
    std::string text;                   // the message, question or dialog prompt
    std::vector<std::string> fileTypes; // registered type names the dialog filters by
    std::string defaultName;            // save dialog: the suggested file name
    Window* sheet = nullptr;            // sheet: the window shown
    Window* parent = nullptr;           // sheet: the window it is shown within; alert: its window, if a sheet
    // Alert: the message (text), the smaller text under it, the button
    // captions from the default (rightmost) one on ("OK" when empty), the icon.
    std::string informativeText = {};
    std::vector<std::string> buttons = {};
    AlertStyle style = AlertStyle::Warning;
    std::string format = {}; // picture export: the format the dialog starts on
    // The box's title: the program's name (setDialogTitle) unless given.
    std::string title = {};
    // Open, save, folder and picture-export dialogs: the folder they start in
    // (empty: the dialog's own choice).
    std::filesystem::path directory = {};
    // Save dialog: the name field's label (empty: the dialog's own), and a
    // type known by its extension alone, not registered (a class code):
    // the filter then shows its files only, and every name that does not
    // end in its extension gets it, the preset too.
    std::string nameLabel = {};
    std::string requiredType = {};
    // Alert: the button (an index into buttons) that Escape, the window's
    // close box and a stop signal answer: the one that changes nothing.
    // Unnamed, an alert of one button answers that one; an alert of more
    // cannot be escaped or closed, and a stop answers none of them (-1).
    std::optional<int> escapeButton = {};
};

struct ModalAnswer {
    bool accepted = false;      // OK / Yes / a file chosen
    std::filesystem::path path; // the chosen file or folder
    std::string format = {};    // picture export: the chosen picture format, or empty
    int button = 0;             // alert: the index of the button pressed, or -1 for none
    std::string fileType = {};  // save dialog: the type whose filter was chosen, or empty
};

using ModalHandler = std::function<ModalAnswer(const ModalRequest&)>;

// Installs a handler in place of the real dialogs; an empty one restores them.
void setModalHandler(ModalHandler handler);
ModalAnswer runModal(const ModalRequest& request);
// The title of every box and alert, as the program names itself to the user.
void setDialogTitle(const std::string& title);

void MsgBox(const std::string& text);
// A message box for something that went wrong or was refused.
void WarningBox(const std::string& text);
// The same with a smaller informative text under the message.
void WarningBox(const std::string& text, const std::string& informative);
// True for Yes.
bool askYesNo(const std::string& question);
// Empty when the user cancels.
// Each starts in `directory` when one is given.
std::optional<FolderItem> GetOpenFolderItem(const std::vector<std::string>& fileTypes,
                                            const std::filesystem::path& directory = {});
// A save dialog gives a name typed without a dot its type's extension.
std::optional<FolderItem> GetSaveFolderItem(const std::vector<std::string>& fileTypes, const std::string& defaultName,
                                            const std::filesystem::path& directory = {});
std::optional<FolderItem> SelectFolder(const std::string& prompt = {}, const std::filesystem::path& directory = {});
// The open and save dialogs' filter: one "name (*.ext …)" per registered
// type, ";;" between them; a type without extensions shows every file.
std::string dialogFilter(const std::vector<std::string>& fileTypes);
// The filter of the dialog asked for, its required type included.
std::string dialogFilter(const ModalRequest& request);
// Shows `sheet` window-modal within `parent` and returns when it is hidden.
// A minimise by the window system hides nothing: the sheet, which has no
// minimise box, is minimised and restored with `parent`.
void showSheet(Window& sheet, Window& parent);

// An alert with its own button captions; with `parent`, shown as a sheet
// on that window; `escapeButton` as in ModalRequest. Returns the index of
// the button pressed.
int showAlert(const std::string& message, const std::string& informative, const std::vector<std::string>& buttons,
              AlertStyle style = AlertStyle::Warning, Window* parent = nullptr,
              std::optional<int> escapeButton = std::nullopt);

void beep();

namespace detail {
// The real dialog of a request, shown as with no handler installed.
ModalAnswer runModalForReal(const ModalRequest& request);
} // namespace detail

} // namespace platform::ui
