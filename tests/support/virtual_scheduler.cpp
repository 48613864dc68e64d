/*
 * Runs timers and posted steps on a clock that moves only when advance() is called. Each timer
 * gets an id for cancel() and a sequence number `order`, which breaks ties between timers due at
 * the same time in the order they were started or last rescheduled. advance() drains every posted
 * step before running each single timer, so work posted by a callback runs at that same instant.
 */
#include "support/virtual_scheduler.h"

#include <algorithm>
#include <limits>

namespace tuffle::test {

Scheduler::TimerId VirtualScheduler::startOneShot(double delayMs, std::function<void()> callback) {
    const TimerId id = m_nextId++;
    m_timers.emplace(id,
                     Timer{m_nowMs + std::max(delayMs, 0.0), 0, m_order++, std::move(callback)});
    return id;
}

Scheduler::TimerId VirtualScheduler::startRepeating(double periodMs,
                                                    std::function<void()> callback) {
    const TimerId id = m_nextId++;
    m_timers.emplace(id, Timer{m_nowMs + periodMs, periodMs, m_order++, std::move(callback)});
    return id;
}

void VirtualScheduler::cancel(TimerId id) {
    // Erasing by id does nothing for an unknown or already-fired id.
    m_timers.erase(id);
}

void VirtualScheduler::post(std::function<void()> callback) {
    m_posted.push_back(std::move(callback));
}

double VirtualScheduler::random() {
    if (m_randoms.empty()) {
        return 0.5;
    }
    const double value = m_randoms.front();
    m_randoms.pop_front();
    return value;
}

double VirtualScheduler::nextDueInMs() const {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [id, timer] : m_timers) {
        best = std::min(best, timer.dueMs);
    }
    // With no timers the result is -1. Otherwise it is the delay to the earliest due time, for
    // example 250 when the clock is at 100 and the earliest timer is due at 350.
    return m_timers.empty() ? -1 : best - m_nowMs;
}

bool VirtualScheduler::runOnePosted() {
    if (m_posted.empty()) {
        return false;
    }
    auto step = std::move(m_posted.front());
    m_posted.pop_front();
    step();
    return true;
}

bool VirtualScheduler::runOneTimerDueBy(double limitMs) {
    auto next = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        // The earliest due time within the limit is chosen, and on a tie the lower `order` wins.
        if (it->second.dueMs <= limitMs &&
            (next == m_timers.end() || it->second.dueMs < next->second.dueMs ||
             (it->second.dueMs == next->second.dueMs && it->second.order < next->second.order))) {
            next = it;
        }
    }
    if (next == m_timers.end()) {
        return false;
    }
    // The max keeps the clock from moving backwards.
    m_nowMs = std::max(m_nowMs, next->second.dueMs);
    // A period of zero or less behaves as a one-shot: it runs once and is removed.
    if (next->second.periodMs <= 0) {
        auto callback = std::move(next->second.callback);
        // The one-shot is erased before its callback runs, so the callback can start or cancel
        // timers without touching a stale entry.
        m_timers.erase(next);
        callback();
    } else {
        // A repeating timer is rescheduled before its callback runs: started at 0 with period 100,
        // it is due at 100 and then at 200. Its new `order` puts it behind other timers due at
        // that time.
        next->second.dueMs += next->second.periodMs;
        next->second.order = m_order++;
        // The callback is copied so that it can cancel its own timer while it runs.
        auto callback = next->second.callback;
        callback();
    }
    return true;
}

void VirtualScheduler::advance(double ms) {
    const double limit = m_nowMs + std::max(ms, 0.0);
    for (;;) {
        if (runOnePosted()) {
            continue;
        }
        if (!runOneTimerDueBy(limit)) {
            break;
        }
    }
    // The clock ends at the limit even if the last timer fired earlier.
    m_nowMs = limit;
}

}  // namespace tuffle::test
