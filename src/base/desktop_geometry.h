#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/desktop_backend.h"

namespace tuffle {

// The geometry rules shared by every desktop back end.

// A display's record in physical pixels of its own scale factor.
Monitor monitorRecord(const Screen& screen);
// Every display's record, in the order given (the primary one first).
std::vector<Monitor> monitorRecords(const std::vector<Screen>& screens);

// A window's outer frame position and content size in physical pixels of
// its display's scale factor; nothing when there is no such window.
std::optional<PhysicalPosition> physicalFramePosition(const DesktopBackend& desktop,
                                                      std::string_view label);
std::optional<PhysicalSize> physicalContentSize(const DesktopBackend& desktop,
                                                std::string_view label);
// Moves a window's outer frame, or sizes its content, given in physical
// pixels of its display's scale factor; false when there is no such window.
bool moveFramePhysical(DesktopBackend& desktop, std::string_view label, double x, double y);
bool resizeContentPhysical(DesktopBackend& desktop, std::string_view label, PhysicalSize size);

// The first display (primary first) whose physical rectangle holds the
// point; left and top edges belong to a display, right and bottom do not.
std::optional<Monitor> monitorAtPoint(const std::vector<Screen>& screens, double x, double y);

// The display holding the largest part of a window's frame; none when the
// frame lies on no display.
std::optional<Monitor> monitorOfFrame(const std::vector<Screen>& screens, const LogicalRect& frame);

// Room kept around a new window's content on a display too small for it:
// its title bar above, and as much again below.
inline constexpr double kNewWindowFrameRoom = 80;

// The content size a new window opens at on `primary`: the size asked for,
// made smaller where the display's work area (less kNewWindowFrameRoom in
// height) is smaller, so that the whole window, title bar included, can be
// seen and moved.
LogicalSize fittedContentSize(const Screen& primary, double contentWidth, double contentHeight);

// Where a centred window's content goes: the primary display's work area
// position + (work area size - content size) / 2, in its physical pixels
// with halves cut off, returned in logical pixels.
LogicalPosition centredContentPosition(const Screen& primary, double contentWidth,
                                       double contentHeight);

// The frame's new top-left corner after the content is resized, so that the
// window's bottom-left corner stays where it was.
LogicalPosition frameOriginKeepingBottom(const LogicalRect& frame, const LogicalRect& content,
                                         double newContentHeight);

}  // namespace tuffle
