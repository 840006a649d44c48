// A window is grown with the desktop's text size, but never past its
// screen: the room its frame has there, and the largest scale at which a
// layout still fits that room.
#pragma once

#include "platform/ui/LayoutScale.h"

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace platform::ui {

// The screen's available area where the top-level widget `w` is, or
// opens.
QRect availableArea(const QWidget* w);

// The window manager's frame around `w`: its own while it is shown, else
// that of another shown window of the program, else the room a compositor
// that tells nothing is given (none on a plain X display).
QMargins frameAround(const QWidget* w);

// On XWayland a compositor may frame the windows, and keep a panel on the
// screen, without telling the window system of either (no frame extents, no
// work area, no word of where it put a window): room is kept for a title
// bar and a panel above, and for the frame's edges, in lines of the
// desktop's text. On a plain X display, or another platform, none.
QMargins untoldFrame(const QString& platform, bool underWayland, int lineHeight);

// The largest scale, no larger than `wanted` and never below the layout's
// own, at which `drawnSize` (the window as drawn at a scale) fits `room`;
// the layout's own scale when none does.
LayoutScale largestFitting(const LayoutScale& wanted, QSize room,
                           const std::function<QSize(const LayoutScale&)>& drawnSize);

} // namespace platform::ui
