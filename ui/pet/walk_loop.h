#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "bridge/host_bridge.h"
#include "bridge/scheduler.h"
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
    WalkLoop(HostBridge& bridge, std::function<Pace()> pace,
             std::function<void(int direction)> stepped);

    // Starts from where the window stands. Call `stop` before starting again.
    void start();
    // Stops stepping; answers to the start or to a move under way are
    // dropped.
    void stop();

private:
    struct Start {
        PhysicalPosition position;
        PhysicalSize size;
        std::optional<Monitor> monitor;
    };
    struct Run {
        double x = 0;
        std::int32_t y = 0;
        WalkBounds bounds;
        double lastMs = 0;
        bool busy = false;  // a move is unanswered
    };
    void tick();

    HostBridge& m_bridge;
    std::function<Pace()> m_pace;
    std::function<void(int)> m_stepped;
    ScopedTimer m_timer;
    // Also the walk's token: its generation changes with each start and stop.
    ReplyGather<Start> m_start;
    std::optional<Run> m_run;
};

}  // namespace tuffle
