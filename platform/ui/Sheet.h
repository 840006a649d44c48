// The real sheet: a window shown window-modal within another, placed over
// it and minimised and restored with it. showSheet (Modal.h) comes here when
// no script stands in for the user.
#pragma once

#include <memory>

class QObject;
class QWidget;

namespace platform::ui {

class Window;

// Shows `sheet` within `parent`, its frame centred across the parent's frame
// with its top at the parent's content top (just under the title bar), kept
// on the parent's screen where it fits. Returns when the sheet is hidden by
// the program (its buttons), or when its window goes: the sheet is then
// hidden and stays its own Window's, whole.
void runSheetForReal(Window& sheet, Window& parent);

// While it lives, `sheet` is a sheet of `parent`, made so before it is shown:
// window-modal within it, a window with no minimise box, shown as its window
// stands, minimised and restored with it, and placed on it again whenever
// the window moves or resizes. Every sheet and every alert on
// a window is made one here: all are the same kind of window. Either of the
// two may be deleted first.
class SheetOf {
public:
    SheetOf(QWidget* sheet, QWidget* parent);
    ~SheetOf();
    SheetOf(const SheetOf&) = delete;
    SheetOf& operator=(const SheetOf&) = delete;

private:
    std::unique_ptr<QObject> together_;
    std::unique_ptr<QObject> onWindow_;
};

// Puts `sheet` where a sheet of `parent` comes up, as above; an alert on a
// window comes up there too.
void placeAsSheet(QWidget* sheet, const QWidget* parent);

} // namespace platform::ui
