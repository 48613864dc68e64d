/*
 * Keeps the pet facing the cursor by gathering the cursor and the window's position and size in
 * rounds, then passing facingDirection's answer to the callback. start either polls on a 100 ms
 * timer or, where the host reports pointer motion, ties rounds to motion. In that case askSoon
 * spaces rounds 100 ms apart from the start of the last round.
 */
#include "pet/facing_tracker.h"

#include <utility>

#include "pet/pet_rules.h"

namespace tuffle {
namespace {

constexpr double kFacingPeriodMs = 100;

}  // namespace

FacingTracker::FacingTracker(Bridge& bridge, std::function<void(int direction)> faced)
    : m_bridge(bridge), m_faced(std::move(faced)), m_timer(bridge.scheduler()) {}

void FacingTracker::start() {
    ask();
    if (!m_bridge.reportsPointerMotion()) {
        m_timer.startRepeating(kFacingPeriodMs, [this] { ask(); });
        return;
    }
    m_following = true;
    m_bridge.onPointerMoved([this] { askSoon(); });
}

void FacingTracker::stop() {
    m_timer.cancel();
    m_round.cancel();
    m_askAfterRound = false;
    if (m_following) {
        m_following = false;
        // Clearing the motion callback ends following, so later movements no longer schedule
        // rounds.
        m_bridge.onPointerMoved({});  // movements already reported are dropped
    }
}

void FacingTracker::recheck() {
    askSoon();
}

void FacingTracker::askSoon() {
    if (!m_following || m_timer.isActive()) {
        return;  // stopped or polling, or a round is already due
    }
    // The time left until 100 ms after the last round began: with the last round at 1000 ms and
    // now at 1040 ms, the wait is 60 ms.
    const double wait = m_lastRoundMs + kFacingPeriodMs - m_bridge.scheduler().monotonicMs();
    const auto askNow = [this] {
        // A round still in flight sets a flag, so that its completion asks again.
        if (!ask()) {
            m_askAfterRound = true;
        }
    };
    if (wait > 0) {
        m_timer.startOneShot(wait, askNow);
    } else {
        askNow();
    }
}

bool FacingTracker::ask() {
    if (m_round.waiting()) {
        return false;  // the previous round is still in flight
    }
    m_lastRoundMs = m_bridge.scheduler().monotonicMs();
    m_round.start(3, [this](const Round& round, bool allOk) {
        // A failed round, or a cursor inside the dead zone, reports nothing.
        if (allOk) {
            if (const auto facing = facingDirection(round.cursor.x, round.position.x,
                                                    static_cast<double>(round.size.width))) {
                m_faced(*facing);
            }
        }
        if (std::exchange(m_askAfterRound, false)) {
            askSoon();
        }
    });
    const std::string& window = m_bridge.label();
    m_bridge.cursorPosition(m_round.into(&Round::cursor));
    m_bridge.outerPosition(window, m_round.into(&Round::position));
    m_bridge.outerSize(window, m_round.into(&Round::size));
    return true;
}

}  // namespace tuffle
