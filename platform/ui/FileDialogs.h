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
// `typed` with `extension` added when its name holds no dot.
std::filesystem::path withExtension(const std::filesystem::path& typed, const std::string& extension);

// Shows an open, save, folder or picture-export dialog for real.
ModalAnswer runFileDialog(const ModalRequest& request);

} // namespace platform::ui
