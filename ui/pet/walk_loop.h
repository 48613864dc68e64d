#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/scheduler.h"
#include "bridge/bridge.h"
#include "pet/pet_rules.h"
#include "pet/reply_gather.h"

namespace tuffle {

// Walks the window along its line. A start asks for the window's position and
// size and its current monitor; with all three the pet then steps every
// kWalkTickMs by the time that has passed, within the monitor's walk bounds,
// turning at the edges. Without a monitor, or when a request fails, the pet
// walks in place (no timer runs). A step is skipped while the previous move
// is unanswered, so a slow host slows the pet instead of making it jump.
class WalkLoop {
public:
    struct Pace {
        int direction = 1;
        double speed = 1;
    };
    // `pace` is read at each step; `stepped` receives the direction after it
    // (turned at an edge or not).
    WalkLoop(Bridge& bridge, std::function<Pace()> pace,
             std::function<void(int direction)> stepped);

    // Starts from where the window stands. Call `stop` before starting again.
    void start();
    // Stops stepping; answers to the start or to a move under way are
    // dropped.
    void stop();
    // The window's size has just changed (the host keeps its bottom edge).
    // A run under way goes on from its place, in its direction and on its
    // clock, on the same bottom line, within bounds for the new width: no
    // step is taken until the new size is known, and a window that now
    // reaches beyond the bounds walks back in instead of jumping. Without a
    // run under way this is a start.
    void resized();

private:
    struct Start {
        PhysicalPosition position;
        PhysicalSize size;
        std::optional<Monitor> monitor;
    };
    struct Run {
        double x = 0;
        std::int32_t y = 0;
        std::uint32_t height = 0;
        WalkBounds bounds;
        double lastMs = 0;
        bool busy = false;  // a move is unanswered
    };
    struct Resize {
        PhysicalSize size;
        std::optional<Monitor> monitor;
    };
    void tick();

    Bridge& m_bridge;
    std::function<Pace()> m_pace;
    std::function<void(int)> m_stepped;
    ScopedTimer m_timer;
    // Also the walk's token: its generation changes with each start and stop.
    ReplyGather<Start> m_start;
    std::optional<Run> m_run;
    // While waiting for it, steps are held.
    ReplyGather<Resize> m_resize;
};

}  // namespace tuffle
