/*
 * Moves the pet window sideways in timed steps. start gathers the window's position, size and
 * monitor through m_start, then a repeating timer calls tick, which asks walkStep for the next x
 * and sends it to the host. resized re-reads size and monitor through m_resize while a run goes
 * on. stop cancels the timer, both gathers and the run.
 */
#include "pet/walk_loop.h"

#include <algorithm>

namespace tuffle {

WalkLoop::WalkLoop(Bridge& bridge, std::function<Pace()> pace,
                   std::function<void(int direction)> stepped)
    : m_bridge(bridge),
      m_pace(std::move(pace)),
      m_stepped(std::move(stepped)),
      m_timer(bridge.scheduler()) {}

void WalkLoop::stop() {
    m_timer.cancel();
    m_start.cancel();
    m_resize.cancel();
    m_run.reset();
}

void WalkLoop::resized() {
    if (!m_run) {
        stop();
        // stop comes first because start requires it, and stop's new generation drops answers
        // still due to any earlier start.
        start();  // its requests come after the new size
        return;
    }
    m_resize.start(2, [this](const Resize& resize, bool allOk) {
        if (!m_run) {
            return;
        }
        if (!allOk || !resize.monitor) {
            stop();  // as a start that finds no monitor: the pet walks in place
            return;
        }
        // Keeps the bottom line: y moves by the height change, so a window growing from 64 to 96
        // high moves up 32, for example from y 500 to 468.
        m_run->y += static_cast<std::int32_t>(m_run->height) -
                    static_cast<std::int32_t>(resize.size.height);
        m_run->height = resize.size.height;
        m_run->bounds = walkBounds(*resize.monitor, resize.size.width);
    });
    const std::string& window = m_bridge.label();
    m_bridge.outerSize(window, m_resize.into(&Resize::size));
    m_bridge.currentMonitor(window, m_resize.into(&Resize::monitor));
}

void WalkLoop::start() {
    m_start.start(3, [this](const Start& start, bool allOk) {
        if (!allOk || !start.monitor) {
            return;  // no monitor or a failed request: the pet walks in place
        }
        Run run;
        run.bounds = walkBounds(*start.monitor, start.size.width);
        // Clamps the window's x into the bounds, so a window found outside them starts at the
        // nearest edge.
        run.x = std::max(
            static_cast<double>(run.bounds.left),
            std::min(static_cast<double>(run.bounds.right), static_cast<double>(start.position.x)));
        run.y = start.position.y;
        run.height = start.size.height;
        run.lastMs = m_bridge.scheduler().monotonicMs();
        m_run = run;
        m_timer.startRepeating(kWalkTickMs, [this] { tick(); });
    });
    const std::string& window = m_bridge.label();
    m_bridge.outerPosition(window, m_start.into(&Start::position));
    m_bridge.outerSize(window, m_start.into(&Start::size));
    m_bridge.currentMonitor(window, m_start.into(&Start::monitor));
}

void WalkLoop::tick() {
    if (!m_run || m_run->busy || m_resize.waiting()) {
        return;
    }
    m_run->busy = true;
    const double now = m_bridge.scheduler().monotonicMs();
    // Milliseconds since the last step, as seconds: a 50 ms gap gives a dt of 0.05.
    const double dt = (now - m_run->lastMs) / 1000;
    m_run->lastMs = now;
    const Pace pace = m_pace();
    const WalkStep next = walkStep(m_run->x, pace.direction, pace.speed, dt, m_run->bounds);
    m_run->x = next.x;
    // The start generation at send time. An answer that arrives after a stop or a new start leaves
    // the later run's busy flag alone.
    const auto walk = m_start.generation();
    m_bridge.setPosition(m_bridge.label(), static_cast<double>(roundToPixel(next.x)), m_run->y,
                         [this, walk](const VoidResult&) {
                             if (m_start.isCurrent(walk) && m_run) {
                                 m_run->busy = false;
                             }
                         });
    m_stepped(next.direction);
}

}  // namespace tuffle
