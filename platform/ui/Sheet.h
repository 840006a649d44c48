// The real sheet: a window shown window-modal within another, minimised and
// restored with it. showSheet (Modal.h) comes here when
// no script stands in for the user.
#pragma once

namespace platform::ui {

class Window;

// Shows `sheet` within `parent`. Returns when the sheet is hidden by the
// program (its buttons).
void runSheetForReal(Window& sheet, Window& parent);

} // namespace platform::ui
