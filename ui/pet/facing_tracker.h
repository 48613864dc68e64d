#pragma once

#include <functional>

#include "bridge/host_bridge.h"
#include "bridge/scheduler.h"
#include "pet/reply_gather.h"

namespace tuffle {

// Turns the pet towards the cursor. While running it asks, now and then every
// 100 ms, for the cursor and the window's position and size, one round at a
// time (a tick while a round is under way is skipped), and reports the side
// the cursor is on once it is outside the dead zone (see facingDirection).
class FacingTracker {
public:
    // `faced` receives 1 (right) or -1 (left).
    FacingTracker(HostBridge& bridge, std::function<void(int direction)> faced);

    // Asks at once, then on every tick. Call `stop` before starting again.
    void start();
    // Cancels the ticks; the answers of the round under way are dropped.
    void stop();

private:
    struct Round {
        CursorPosition cursor;
        PhysicalPosition position;
        PhysicalSize size;
    };
    void ask();

    HostBridge& m_bridge;
    std::function<void(int)> m_faced;
    ScopedTimer m_timer;
    ReplyGather<Round> m_round;
};

}  // namespace tuffle
