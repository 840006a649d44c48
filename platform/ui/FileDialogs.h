// The open, save, folder and picture-export dialogs as the window system
// shows them, and the rules of what they answer.
#pragma once

#include "platform/ui/Modal.h"

#include <filesystem>
#include <string>

class QString;

namespace platform::ui {

// One filter per type the request names (its required type alone when it
// has one), ";;" between them.
QString filterFor(const ModalRequest& request);
// The extension a save dialog gives a name typed without one: the required
// type's, else the first of the chosen type's (the first type's when none
// was chosen); empty when that type has none.
std::string saveExtension(const ModalRequest& request, const std::string& chosenType);
// `name` with the extension a save dialog gives it: a required type's unless
// the name ends with it, so a name typed with another dot gets it too; else
// the chosen type's when the name holds no dot.
std::filesystem::path savedName(const ModalRequest& request, const std::string& chosenType,
                                const std::filesystem::path& name);

// What a save dialog showing the folder `shown` makes of the name typed in
// its name field.
struct SaveChoice {
    std::filesystem::path path; // the file saved to, or the folder named
    bool folder = false;        // the name is a folder: the dialog goes into it and stays up
};
// A name lands in the folder shown unless typed as a full path; "~" and
// "~/" name the home folder when the folder shown holds no such name. An
// existing folder is gone into as typed; any other name is a file, with
// the extension of savedName.
SaveChoice saveChoice(const ModalRequest& request, const std::string& chosenType, const std::filesystem::path& shown,
                      const std::string& typed);

// Shows an open, save, folder or picture-export dialog for real.
ModalAnswer runFileDialog(const ModalRequest& request);

} // namespace platform::ui
