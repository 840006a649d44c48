// The real sheet: a window shown window-modal within another, placed over
// it and minimised and restored with it. showSheet (Modal.h) comes here when
// no script stands in for the user.
#pragma once

class QWidget;

namespace platform::ui {

class Window;

// Shows `sheet` within `parent`, its frame centred across the parent's frame
// with its top at the parent's content top (just under the title bar), kept
// on the parent's screen where it fits. Returns when the sheet is hidden by
// the program (its buttons), or gone with its window.
void runSheetForReal(Window& sheet, Window& parent);

// Puts `sheet` where a sheet of `parent` comes up, as above; an alert on a
// window comes up there too.
void placeAsSheet(QWidget* sheet, const QWidget* parent);

} // namespace platform::ui
