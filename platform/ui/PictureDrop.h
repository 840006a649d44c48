// Dropping pictures on a canvas: a picture a drag carries, or an image file
// dragged from the desktop; and opening an image file as a picture.
#pragma once

#include "platform/core/FolderItem.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Picture.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// The first item of a drop: the picture it carries (null when none; its
// alpha, if any, as the mask) and the file it names (none when it names no
// file of an accepted type).
struct DroppedItem {
    Picture picture;
    std::optional<FolderItem> file;
};

// The canvas then takes drops carrying a picture or a file of one of these
// registered types ("special/any": every file). onDrop gets the first item
// and says whether it took it; a drop it refuses is shown as refused.
void acceptPictureDrops(Canvas& canvas, std::vector<std::string> fileTypes,
                        std::function<bool(const DroppedItem&)> onDrop);

// The image file as a picture; its alpha channel, when it has one, becomes
// the picture's mask (transparency = 255 - alpha). Null when it is no picture.
Picture openPicture(const FolderItem& file);

// Driver: drags a picture and/or files over the canvas and drops them, as
// the user would. True when the canvas took the drop.
bool dropOnCanvas(Canvas& canvas, const QImage* picture, const std::vector<std::filesystem::path>& files);

} // namespace platform::ui
