#pragma once

#include <functional>
#include <optional>

#include "base/scheduler.h"
#include "bridge/bridge.h"
#include "pet/frame_table.h"
#include "pet/reply_gather.h"

namespace tuffle {

// The pet in the user's hand: a press picks it up, it hangs once the pickup
// animation has played, the window follows the cursor with the grabbed point
// under it, and a release drops it. 50 ms after the drop the window is
// clamped into the work area of the monitor under the cursor (or of its own
// monitor when none is there), unless a new press came first.
class DragGesture {
public:
    // How long a pick-up lasts before the pet hangs: one pass of the pickup
    // animation (the built-in cat's; a pack's own by setPickupMs).
    static constexpr double kPickupMs = FrameTable::row(PetMode::Pickup).passMs();

    struct Hooks {
        // The pickup has played: the pet hangs.
        std::function<void()> pickedUp;
        // The press could not read the cursor or the window: let `pointerId`
        // go (by calling `release`).
        std::function<void(int pointerId)> failed;
        // The drop clamp has moved the window (its move is done).
        std::function<void()> clampMoved;
    };
    DragGesture(Bridge& bridge, Hooks hooks);

    // True from a press until its release.
    bool held() const { return m_pointer.has_value(); }
    // One pass of the shown pet's pickup animation, for the next press.
    void setPickupMs(double ms) { m_pickupMs = ms; }

    // True while a drop waits for its clamp.
    bool dropPending() const { return m_dropTimer.isActive(); }

    // Picks the pet up with `pointerId`; the caller checks `held` first.
    // Drops a pending drop clamp.
    void press(int pointerId);
    // Lets go if `pointerId` holds the pet and arms the drop clamp; false
    // (nothing done) for any other pointer.
    bool release(int pointerId);

private:
    struct Grab {
        CursorPosition cursor;
        PhysicalPosition window;
    };
    struct Drop {
        PhysicalPosition position;
        PhysicalSize size;
        CursorPosition cursor;
    };
    void follow();
    void clamp();
    void place(const Drop& drop, const Monitor& monitor);

    Bridge& m_bridge;
    Hooks m_hooks;

    double m_pickupMs = kPickupMs;
    std::optional<int> m_pointer;
    ScopedTimer m_pickupTimer;
    // The press's answers; its generation is also the drag's token, changed
    // by each press and release, so late answers of a finished drag are
    // dropped.
    ReplyGather<Grab> m_grab;
    ScopedTimer m_followTimer;
    bool m_followBusy = false;  // a follow step is unanswered
    double m_offsetX = 0;
    double m_offsetY = 0;

    ScopedTimer m_dropTimer;
    // The drop clamp's answers; a press cancels it (the new drag owns the
    // window's position).
    ReplyGather<Drop> m_drop;
};

}  // namespace tuffle
