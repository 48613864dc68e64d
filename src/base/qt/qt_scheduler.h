#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <random>
#include <unordered_map>

#include "base/scheduler.h"

namespace tuffle {

// Scheduler on the Qt event loop of the thread that owns it. Every timer is
// a precise native one-shot timer re-armed for its next deadline, so
// fractional periods keep their average rate and a cancelled timer costs
// nothing.
class QtScheduler final : public QObject, public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    TimerId startOneShot(double delayMs, std::function<void()> callback) override;
    TimerId startRepeating(double periodMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    void post(std::function<void()> callback) override;
    double monotonicMs() const override;
    std::int64_t wallClockMs() const override;
    double random() override;
    std::size_t liveTimerCount() const override { return m_timers.size(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Timer {
        double nextDueMs;
        double periodMs;  // 0 for one-shot timers
        int nativeId;
        std::shared_ptr<const std::function<void()>> callback;
    };

    TimerId add(double delayMs, double periodMs, std::function<void()> callback);
    int arm(double dueMs);

    QElapsedTimer m_clock;
    std::mt19937_64 m_random;
    std::unordered_map<TimerId, Timer> m_timers;
    std::unordered_map<int, TimerId> m_byNativeId;
    TimerId m_nextId = 1;
};

}  // namespace tuffle
