#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "window_state/window_state_record.h"

namespace tuffle {

// Which of a record's place and size a restore puts back, in physical
// pixels of desktop space.

// True when a corner of the rectangle lies on the monitor, whose rectangle
// runs from its position up to, not including, position + size.
bool rectTouchesMonitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                        const Monitor& monitor);

// Where a window with this record goes back to: (prev_x, prev_y) for a
// maximised window (its place before it was maximised), else (x, y). Nothing
// when the saved rectangle, or the window at its new place, would touch no
// monitor: the window then keeps the place it was created at.
std::optional<PhysicalPosition> restoredPosition(const WindowStateRecord& record,
                                                 const std::vector<Monitor>& monitors);

// Window sizes above this are not restored: no window system makes them,
// so only a damaged or forged record holds them.
inline constexpr std::uint32_t kMaxRestoredSize = 32767;

// The record's content size, unless it is zero or absurd: that would leave
// an unusable (or unmappable) window, which then keeps its own size.
std::optional<PhysicalSize> restoredSize(const WindowStateRecord& record);

}  // namespace tuffle
