#pragma once

#include <optional>

#include "base/geometry.h"

class QWidget;

namespace tuffle {

// Window and pointer positions in Qt's logical pixels, exact to the device
// pixel. QWidget::move(), pos() and QCursor::pos() work in whole logical
// pixels, so at a scale factor of 2 an odd device pixel comes back one off.
// These go to the window system's device pixels (platform.h) and map them
// as Qt does: a screen keeps its device-pixel origin, and distances from it
// are divided by its scale factor. Where the platform has no device-pixel
// positions (macOS, the offscreen platform) they answer nothing or false,
// and the caller keeps to Qt's own positions.

// The top-left corner of a top-level window's outer frame.
std::optional<LogicalPosition> exactFramePosition(const QWidget& window);

// Puts the outer frame's top-left corner on the device pixel nearest to
// `frame` (halves away from zero). Qt learns the new place from the window
// system and reports it in whole logical pixels as usual.
bool moveFrameExactly(const QWidget& window, LogicalPosition frame);

// Puts a window just shown on the desktop at `frame` exactly, as
// moveFrameExactly does, from the event loop once the present event has
// been handled. The window manager places a newly mapped window itself, on
// its own time, which can undo a move sent too early; so the place is
// checked a few times over about 1.6 s until the window stands there. A
// window moved elsewhere meanwhile (more than a logical pixel away) is left
// where it is.
void placeFrameExactlyOnceShown(QWidget& window, LogicalPosition frame);

// The pointer.
std::optional<LogicalPosition> exactCursorPosition();

}  // namespace tuffle
