#include "pet/walk_loop.h"

#include <algorithm>

namespace tuffle {

WalkLoop::WalkLoop(HostBridge& bridge, std::function<Pace()> pace,
                   std::function<void(int direction)> stepped)
    : m_bridge(bridge),
      m_pace(std::move(pace)),
      m_stepped(std::move(stepped)),
      m_timer(bridge.scheduler()) {}

void WalkLoop::stop() {
    m_timer.cancel();
    m_start.cancel();
    m_run.reset();
}

void WalkLoop::start() {
    m_start.start(3, [this](const Start& start, bool allOk) {
        if (!allOk || !start.monitor) {
            return;  // no monitor or a failed request: the pet walks in place
        }
        Run run;
        run.bounds = walkBounds(*start.monitor, start.size.width);
        run.x = std::max(
            static_cast<double>(run.bounds.left),
            std::min(static_cast<double>(run.bounds.right), static_cast<double>(start.position.x)));
        run.y = start.position.y;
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
    if (!m_run || m_run->busy) {
        return;
    }
    m_run->busy = true;
    const double now = m_bridge.scheduler().monotonicMs();
    const double dt = (now - m_run->lastMs) / 1000;
    m_run->lastMs = now;
    const Pace pace = m_pace();
    const WalkStep next = walkStep(m_run->x, pace.direction, pace.speed, dt, m_run->bounds);
    m_run->x = next.x;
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
