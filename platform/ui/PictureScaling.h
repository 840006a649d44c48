// Scaled drawing of a whole picture into a new one, as the mipmap makers
// halve their levels.
#pragma once

#include "platform/ui/Picture.h"

namespace platform::ui {

// A new 32-bit picture of width x height with the whole of src drawn
// scaled over all of it, colour only (src's mask is not drawn, and the new
// picture has none). The filter is Qt's smooth transformation: on reduction
// each new pixel is the area-weighted mean of the source pixels it covers,
// so a halving takes the mean of each 2 x 2. Null when either side is 0 or
// less, or src is null.
Picture scaledPicture(const Picture& src, int width, int height);

} // namespace platform::ui
