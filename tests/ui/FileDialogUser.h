// A user at a real file dialog (open, save or folder): types a path key by
// key, as the completion list opens and the folders load, then takes it with
// Return or with the dialog's Open, Save or Choose button.
#pragma once

#include <functional>
#include <string>

namespace uitest {

enum class DialogFinish { Return, AcceptButton };

struct DialogTyping {
    std::string text;                            // typed into the dialog's name field
    DialogFinish finish = DialogFinish::Return;
    bool waitForCompletions = true;              // finish only once the completion list is open
    bool replace = false;                        // answers Yes when a save dialog asks to replace a file
    bool staysUp = false;                        // the finish goes into a folder: the dialog stays up
};

// What the dialog showed: its name field as it came up, and its name field,
// folder and whether its Open or Save button could be pressed after a
// finish that left it up.
struct DialogSeen {
    std::string nameAtStart;
    std::string nameAfter;
    std::string folderAfter;
    bool acceptableAfter = false;
};

// Runs `open`, which brings up the dialog, and acts on that dialog as `how`
// says. Returns what went otherwise than a user would see it (no dialog, no
// completion list, the dialog still up after the finish), empty when all
// went as typed. The folder shown must hold something to list. A dialog
// left up is cancelled, so nothing waits.
std::string typeIntoFileDialog(const DialogTyping& how, const std::function<void()>& open,
                               DialogSeen* seen = nullptr);

} // namespace uitest
