#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "base/scheduler.h"

namespace tuffle::test {

// A scheduler on a virtual clock. Nothing happens until the test advances
// time; callbacks then run in due order, posted steps first at each instant.
class VirtualScheduler final : public Scheduler {
public:
    TimerId startOneShot(double delayMs, std::function<void()> callback) override;
    TimerId startRepeating(double periodMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    void post(std::function<void()> callback) override;
    double monotonicMs() const override { return m_nowMs; }
    std::int64_t wallClockMs() const override {
        return m_wallOriginMs + static_cast<std::int64_t>(m_nowMs);
    }
    double random() override;
    std::size_t liveTimerCount() const override { return m_timers.size(); }

    // Runs everything due up to now + ms, advancing the clock as it goes.
    void advance(double ms);
    // Runs posted steps (and timers already due) without moving the clock.
    void runPending() { advance(0); }

    void setWallClockMs(std::int64_t ms) {
        m_wallOriginMs = ms - static_cast<std::int64_t>(m_nowMs);
    }
    // Values returned by random(), in order; 0.5 once they run out.
    void queueRandom(std::vector<double> values) {
        m_randoms.insert(m_randoms.end(), values.begin(), values.end());
    }
    std::size_t pendingPostCount() const { return m_posted.size(); }
    // Delay until the next timer is due, or a negative value when none is.
    double nextDueInMs() const;

private:
    struct Timer {
        double dueMs;
        double periodMs;
        std::uint64_t order;
        std::function<void()> callback;
    };

    bool runOnePosted();
    bool runOneTimerDueBy(double limitMs);

    double m_nowMs = 0;
    std::int64_t m_wallOriginMs = 1'700'000'000'000;
    TimerId m_nextId = 1;
    std::uint64_t m_order = 0;
    std::map<TimerId, Timer> m_timers;
    std::deque<std::function<void()>> m_posted;
    std::deque<double> m_randoms;
};

}  // namespace tuffle::test
