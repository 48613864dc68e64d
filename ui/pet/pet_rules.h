#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "pet/pet_mode.h"

namespace tuffle {

// The pet's pure decisions, apart from the timers and requests that use them.

// --- Roaming ---------------------------------------------------------------

// Delay of the next roaming step for a uniform draw r in [0, 1): 5.6 to 7.8 s
// while walking, else 2.4 to 4.2 s.
double roamingDelayMs(PetMode mode, double r);
// The mode roaming moves to from `mode`: a walk ends in idle; a sleeping pet
// wakes at energy 65; any other mode falls asleep below energy 20, else walks.
PetMode nextRoamingMode(PetMode mode, double energy);

// --- Walking ---------------------------------------------------------------

inline constexpr double kWalkTickMs = 33;
inline constexpr double kWalkBaseSpeed = 72;  // physical pixels per second at speed 1
inline constexpr double kWalkMaxStepSeconds = 0.08;

// Rounds a position to the nearest whole pixel, halves upwards (-2.5 gives -2).
std::int64_t roundToPixel(double value);

struct WalkBounds {
    std::int64_t left = 0;
    std::int64_t right = 0;
};
// The horizontal range of the window's left edge on a monitor's full
// rectangle.
WalkBounds walkBounds(const Monitor& monitor, std::uint32_t windowWidth);

struct WalkStep {
    double x = 0;
    int direction = 1;
};
// Moves x by direction × 72 × speed × dt (dt capped at 0.08 s) and turns at
// the bounds; reaching a bound exactly counts as reaching it. An x beyond a
// bound (a window that grew under the walk) walks back towards it by the
// same distance, turned inwards, instead of jumping there.
WalkStep walkStep(double x, int direction, double speed, double dtSeconds, WalkBounds bounds);

// --- Drop ------------------------------------------------------------------

// The window's position pushed inside the monitor's work area; a window
// larger than the work area stands at its left and top edges.
PhysicalPosition clampIntoWorkArea(PhysicalPosition window, PhysicalSize size,
                                   const Monitor& monitor);

// --- Keeping the pet on screen -----------------------------------------------

// Where a window goes that lies wholly inside no monitor's work area: into
// the work area of the nearest monitor (the one holding most of it, else the
// closest), by the drop clamp's rule, so a window that fits keeps its height
// on the screen and stands on the same line. None when the window lies
// wholly inside a work area, when there is no monitor, or when the clamp
// leaves it where it is (a window larger than the work area at its corner).
std::optional<PhysicalPosition> bringBackInside(PhysicalPosition window, PhysicalSize size,
                                                const std::vector<Monitor>& monitors);

// --- Facing ----------------------------------------------------------------

inline constexpr double kFacingDeadZone = 28;
// The direction that faces the cursor, or nothing when the cursor is within
// 28 physical pixels of the window's vertical centre line.
std::optional<int> facingDirection(double cursorX, double windowX, double windowWidth);

// --- Stroking --------------------------------------------------------------

// The detector's memory between pointer moves (positions in logical pixels
// of the view, times in ms on a clock that starts with the view).
struct StrokeTracker {
    double lastX = 0;
    double lastAt = 0;
    int direction = 0;
    double travel = 0;
    int turns = 0;
    double lastTriggerAt = 0;
};

struct PointerMove {
    double x = 0;
    double y = 0;
    double viewWidth = 0;
    double viewHeight = 0;
    double atMs = 0;
    bool buttonHeld = false;
};

// Whether the point lies in the hot zone: 12 pixels in from the left and
// right, 18 from the top and 6 from the bottom.
bool inStrokeZone(double x, double y, double viewWidth, double viewHeight);

// Feeds one pointer move to the detector; true when the move completes a
// petting (three turns after legs of at least 12 pixels, at most one petting
// per 1600 ms). Moves with a button held, or outside the hot zone, are
// ignored; the caller ignores moves during a drag.
bool detectStroke(StrokeTracker& tracker, const PointerMove& move);

}  // namespace tuffle
