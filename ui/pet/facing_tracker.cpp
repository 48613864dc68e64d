#include "pet/facing_tracker.h"

#include "pet/pet_rules.h"

namespace tuffle {
namespace {

constexpr double kFacingPeriodMs = 100;

}  // namespace

FacingTracker::FacingTracker(HostBridge& bridge, std::function<void(int direction)> faced)
    : m_bridge(bridge), m_faced(std::move(faced)), m_timer(bridge.scheduler()) {}

void FacingTracker::start() {
    ask();
    m_timer.startRepeating(kFacingPeriodMs, [this] { ask(); });
}

void FacingTracker::stop() {
    m_timer.cancel();
    m_round.cancel();
}

void FacingTracker::ask() {
    if (m_round.waiting()) {
        return;  // the previous round is still in flight
    }
    m_round.start(3, [this](const Round& round, bool allOk) {
        if (!allOk) {
            return;
        }
        if (const auto facing = facingDirection(round.cursor.x, round.position.x,
                                                static_cast<double>(round.size.width))) {
            m_faced(*facing);
        }
    });
    const std::string& window = m_bridge.label();
    m_bridge.cursorPosition(m_round.into(&Round::cursor));
    m_bridge.outerPosition(window, m_round.into(&Round::position));
    m_bridge.outerSize(window, m_round.into(&Round::size));
}

}  // namespace tuffle
