#pragma once

#include <functional>

#include "base/scheduler.h"
#include "bridge/bridge.h"
#include "pet/reply_gather.h"

namespace tuffle {

// Turns the pet towards the cursor. A round asks for the cursor and the
// window's position and size, and reports the side the cursor is on once it
// is outside the dead zone (see facingDirection); one round is under way at
// a time. While running, a round starts at once; after that:
// - where the host reports pointer motion, a round follows a movement of the
//   pointer (or `recheck`), at most one every 100 ms: motion at t starts one
//   at max(t, previous round + 100 ms), motion during a round one after it.
//   Nothing is asked while the pointer rests.
// - elsewhere one every 100 ms (a tick while a round is under way is
//   skipped).
class FacingTracker {
public:
    // `faced` receives 1 (right) or -1 (left).
    FacingTracker(Bridge& bridge, std::function<void(int direction)> faced);

    // Asks at once, then as above. Call `stop` before starting again.
    void start();
    // Cancels what is due; the answers of the round under way are dropped.
    void stop();
    // The window may stand elsewhere now (the displays changed): looks again
    // as after a movement of the pointer. Polling looks at its next tick
    // anyway, and a stopped tracker not at all.
    void recheck();

private:
    struct Round {
        CursorPosition cursor;
        PhysicalPosition position;
        PhysicalSize size;
    };
    // Starts a round; false while the previous one is still in flight.
    bool ask();
    // Where rounds follow the pointer: the next round, when its time comes.
    void askSoon();

    Bridge& m_bridge;
    std::function<void(int)> m_faced;
    ScopedTimer m_timer;
    ReplyGather<Round> m_round;
    bool m_following = false;      // rounds follow the pointer's motion
    bool m_askAfterRound = false;  // it moved while a round was in flight
    double m_lastRoundMs = 0;
};

}  // namespace tuffle
