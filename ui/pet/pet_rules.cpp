/*
 * Holds the pure rules the pet controller applies on its timers and replies: which mode roaming
 * moves to and when, one step of the walk between monitor bounds, where a window is pushed back
 * onto a work area, which way the pet faces the cursor, and when pointer moves add up to a
 * petting. Nothing here keeps state of its own; the only memory is the StrokeTracker the caller
 * owns and passes to every detectStroke call.
 */
#include "pet/pet_rules.h"

#include <algorithm>
#include <cmath>

namespace tuffle {
namespace {

// A gap longer than this between counted moves starts the stroke over. A move shorter than the
// smallest step is dropped without updating lastX or lastAt, so small moves add up until they
// reach 3 pixels.
constexpr double kLongestPauseMs = 350;
constexpr double kSmallestStep = 3;
constexpr double kShortestLeg = 12;
constexpr int kTurnsForPetting = 3;
constexpr double kPettingIntervalMs = 1600;

}  // namespace

// For r = 0.5 this gives 6700 ms while walking and 3300 ms in any other mode.
double roamingDelayMs(PetMode mode, double r) {
    return mode == PetMode::Walk ? 5600 + 2200 * r : 2400 + 1800 * r;
}

PetMode nextRoamingMode(PetMode mode, double energy) {
    switch (mode) {
        case PetMode::Walk:
            return PetMode::Idle;
        case PetMode::Sleep:
            return energy >= 65 ? PetMode::Idle : PetMode::Sleep;
        case PetMode::Idle:
        case PetMode::Happy:
        case PetMode::Pickup:
        case PetMode::Dragged:
            break;
    }
    // Idle, Happy, Pickup and Dragged all end up here: energy 19 gives Sleep, energy 20 gives
    // Walk.
    return energy < 20 ? PetMode::Sleep : PetMode::Walk;
}

std::int64_t roundToPixel(double value) {
    const double floor = std::floor(value);
    return static_cast<std::int64_t>(value - floor >= 0.5 ? floor + 1 : floor);
}

// For a window wider than the monitor, right falls below left; walkStep checks for this case
// before walking back from beyond right.
WalkBounds walkBounds(const Monitor& monitor, std::uint32_t windowWidth) {
    const std::int64_t left = monitor.position.x;
    return {left, left + static_cast<std::int64_t>(monitor.size.width) -
                      static_cast<std::int64_t>(windowWidth)};
}

WalkStep walkStep(double x, int direction, double speed, double dtSeconds, WalkBounds bounds) {
    // After a stall of a whole second the pet still moves at most 72 × 0.08 = 5.76 pixels at speed
    // 1, rather than jumping 72.
    const double dt = std::min(dtSeconds, kWalkMaxStepSeconds);
    const auto left = static_cast<double>(bounds.left);
    const auto right = static_cast<double>(bounds.right);
    const double distance = kWalkBaseSpeed * speed * dt;
    // Beyond a bound (the window grew under the walk): back inside at the
    // walking pace, as if the edge had just been reached.
    if (x > right && right >= left) {
        return {std::max(right, x - distance), -1};
    }
    // With inverted bounds, an x past right may also lie below left; it is then walked rightwards
    // from here.
    if (x < left) {
        return {std::min(left, x + distance), 1};
    }
    WalkStep step{x + direction * distance, direction};
    // Landing exactly on a bound turns the pet on the same step.
    if (step.x >= right) {
        step = {right, -1};
    } else if (step.x <= left) {
        step = {left, 1};
    }
    return step;
}

PhysicalPosition clampIntoWorkArea(PhysicalPosition window, PhysicalSize size,
                                   const Monitor& monitor) {
    const std::int64_t left = monitor.workAreaPosition.x;
    const std::int64_t top = monitor.workAreaPosition.y;
    // The max keeps an oversized window at the work area's left and top edges rather than beyond
    // them.
    const std::int64_t right =
        std::max(left, left + static_cast<std::int64_t>(monitor.workAreaSize.width) -
                           static_cast<std::int64_t>(size.width));
    const std::int64_t bottom =
        std::max(top, top + static_cast<std::int64_t>(monitor.workAreaSize.height) -
                          static_cast<std::int64_t>(size.height));
    return {static_cast<std::int32_t>(std::max(left, std::min<std::int64_t>(right, window.x))),
            static_cast<std::int32_t>(std::max(top, std::min<std::int64_t>(bottom, window.y)))};
}

namespace {

struct Span {
    std::int64_t left, top, right, bottom;  // right and bottom exclusive
};

Span workAreaSpan(const Monitor& m) {
    return {m.workAreaPosition.x, m.workAreaPosition.y,
            m.workAreaPosition.x + static_cast<std::int64_t>(m.workAreaSize.width),
            m.workAreaPosition.y + static_cast<std::int64_t>(m.workAreaSize.height)};
}

}  // namespace

std::optional<PhysicalPosition> bringBackInside(PhysicalPosition window, PhysicalSize size,
                                                const std::vector<Monitor>& monitors) {
    const Span w{window.x, window.y, window.x + static_cast<std::int64_t>(size.width),
                 window.y + static_cast<std::int64_t>(size.height)};
    const Monitor* nearest = nullptr;
    std::int64_t nearestDistance = 0;  // squared gap between the rectangles
    std::int64_t nearestOverlap = 0;
    for (const Monitor& monitor : monitors) {
        const Span a = workAreaSpan(monitor);
        // The first work area that wholly holds the window ends the search, and nothing is moved.
        if (w.left >= a.left && w.top >= a.top && w.right <= a.right && w.bottom <= a.bottom) {
            return std::nullopt;
        }
        // Right and bottom edges are exclusive, so a window ending at 100 beside an area starting
        // at 100 has a gap of 0.
        const std::int64_t gapX = std::max<std::int64_t>({0, a.left - w.right, w.left - a.right});
        const std::int64_t gapY = std::max<std::int64_t>({0, a.top - w.bottom, w.top - a.bottom});
        const std::int64_t distance = gapX * gapX + gapY * gapY;
        const std::int64_t overlap =
            std::max<std::int64_t>(0, std::min(w.right, a.right) - std::max(w.left, a.left)) *
            std::max<std::int64_t>(0, std::min(w.bottom, a.bottom) - std::max(w.top, a.top));
        // Every area the window overlaps has distance 0, so among these the larger overlap wins.
        // For example, 300 square pixels beats 100.
        if (nearest == nullptr || distance < nearestDistance ||
            (distance == nearestDistance && overlap > nearestOverlap)) {
            nearest = &monitor;
            nearestDistance = distance;
            nearestOverlap = overlap;
        }
    }
    if (nearest == nullptr) {
        return std::nullopt;
    }
    const PhysicalPosition target = clampIntoWorkArea(window, size, *nearest);
    if (target == window) {
        return std::nullopt;
    }
    return target;
}

std::optional<int> facingDirection(double cursorX, double windowX, double windowWidth) {
    // With a window at 100 that is 200 wide, the centre is 200. A cursor at 220 gives d = 20,
    // which is inside the dead zone; a cursor at 240 faces right.
    const double d = cursorX - (windowX + windowWidth / 2);
    if (std::abs(d) < kFacingDeadZone) {
        return std::nullopt;
    }
    return d < 0 ? -1 : 1;
}

bool inStrokeZone(double x, double y, double viewWidth, double viewHeight) {
    return !(x < 12 || x > viewWidth - 12 || y < 18 || y > viewHeight - 6);
}

bool detectStroke(StrokeTracker& tracker, const PointerMove& move) {
    if (move.buttonHeld || !inStrokeZone(move.x, move.y, move.viewWidth, move.viewHeight)) {
        return false;
    }
    if (move.atMs - tracker.lastAt > kLongestPauseMs) {
        tracker.lastX = move.x;
        tracker.lastAt = move.atMs;
        tracker.direction = 0;
        tracker.travel = 0;
        tracker.turns = 0;
        return false;
    }
    const double dx = move.x - tracker.lastX;
    if (std::abs(dx) < kSmallestStep) {
        return false;
    }
    const int s = dx < 0 ? -1 : 1;
    // A reversal counts as a turn only if the leg before it covered at least 12 pixels. Either
    // way, the new leg starts with this move's length.
    if (tracker.direction != 0 && s != tracker.direction) {
        if (tracker.travel >= kShortestLeg) {
            ++tracker.turns;
        }
        tracker.travel = std::abs(dx);
    } else {
        tracker.travel += std::abs(dx);
    }
    tracker.direction = s;
    tracker.lastX = move.x;
    tracker.lastAt = move.atMs;
    if (tracker.turns >= kTurnsForPetting &&
        move.atMs - tracker.lastTriggerAt >= kPettingIntervalMs) {
        tracker.lastTriggerAt = move.atMs;
        tracker.turns = 0;
        tracker.travel = 0;
        return true;
    }
    return false;
}

}  // namespace tuffle
