// A user at the real folder dialog: types a path key by key, as the
// completion list opens and its folders load, then takes it with Return or
// with the Choose button.
#pragma once

#include <functional>
#include <string>

namespace uitest {

enum class FolderFinish { Return, Choose };

struct FolderTyping {
    std::string text;                            // typed into the dialog's name field
    FolderFinish finish = FolderFinish::Return;
    bool waitForCompletions = true;              // finish only once the completion list is open
};

// Runs `open`, which brings up the folder dialog, and acts on that dialog as
// `how` says. Returns what went otherwise than a user would see it (no
// dialog, no completion list, the dialog still up after the finish), empty
// when all went as typed. The folder shown must hold folders. A dialog left
// up is cancelled, so nothing waits.
std::string typeIntoFolderDialog(const FolderTyping& how, const std::function<void()>& open);

} // namespace uitest
