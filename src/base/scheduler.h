#pragma once

#include <cstdint>
#include <functional>

namespace tuffle {

// The views' only access to time: timers, clocks, randomness and "later"
// steps of the event loop. Production runs on the Qt event loop; tests run on
// a virtual clock that they advance by hand.
//
// All callbacks run on the thread that owns the scheduler, one at a time,
// never inside the call that scheduled them.
class Scheduler {
public:
    using TimerId = std::uint64_t;
    static constexpr TimerId kNoTimer = 0;

    virtual ~Scheduler() = default;

    // Runs `callback` once, `delayMs` milliseconds from now (fractions kept).
    virtual TimerId startOneShot(double delayMs, std::function<void()> callback) = 0;
    // Runs `callback` every `periodMs` milliseconds, first one period from
    // now. Ticks are placed at start + n * period, so fractional periods
    // (83.33 ms) do not drift.
    virtual TimerId startRepeating(double periodMs, std::function<void()> callback) = 0;
    // Cancels a timer; unknown or finished ids are ignored. A cancelled
    // timer's callback never runs again, even if it was already due.
    virtual void cancel(TimerId id) = 0;
    // Runs `callback` as a later step of the event loop.
    virtual void post(std::function<void()> callback) = 0;

    // Milliseconds on a clock that never jumps, from an arbitrary origin.
    virtual double monotonicMs() const = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual std::int64_t wallClockMs() const = 0;
    // A uniform draw from [0, 1).
    virtual double random() = 0;

    // How many timers are live; used by soak tests and benchmarks.
    virtual std::size_t liveTimerCount() const = 0;
};

// Owns one timer at a time and cancels it when replaced or destroyed.
class ScopedTimer {
public:
    explicit ScopedTimer(Scheduler& scheduler) : m_scheduler(&scheduler) {}
    ~ScopedTimer() { cancel(); }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

    void startOneShot(double delayMs, std::function<void()> callback) {
        cancel();
        m_id = m_scheduler->startOneShot(delayMs, wrapOneShot(std::move(callback)));
    }
    void startRepeating(double periodMs, std::function<void()> callback) {
        cancel();
        m_id = m_scheduler->startRepeating(periodMs, std::move(callback));
    }
    void cancel() {
        if (m_id != Scheduler::kNoTimer) {
            m_scheduler->cancel(m_id);
            m_id = Scheduler::kNoTimer;
        }
    }
    bool isActive() const { return m_id != Scheduler::kNoTimer; }

private:
    std::function<void()> wrapOneShot(std::function<void()> callback) {
        return [this, callback = std::move(callback)] {
            m_id = Scheduler::kNoTimer;
            callback();
        };
    }

    Scheduler* m_scheduler;
    Scheduler::TimerId m_id = Scheduler::kNoTimer;
};

}  // namespace tuffle
