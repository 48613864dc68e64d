#include "base/qt/qt_scheduler.h"

#include <QDateTime>
#include <QMetaObject>
#include <QTimerEvent>

#include <cmath>

namespace tuffle {

QtScheduler::QtScheduler() : m_random(std::random_device{}()) {
    m_clock.start();
}

QtScheduler::~QtScheduler() = default;

Scheduler::TimerId QtScheduler::startOneShot(double delayMs, std::function<void()> callback) {
    return add(delayMs, 0, std::move(callback));
}

Scheduler::TimerId QtScheduler::startRepeating(double periodMs, std::function<void()> callback) {
    return add(periodMs, std::max(periodMs, 1.0), std::move(callback));
}

Scheduler::TimerId QtScheduler::add(double delayMs, double periodMs,
                                    std::function<void()> callback) {
    const TimerId id = m_nextId++;
    const double due = monotonicMs() + std::max(delayMs, 0.0);
    const int nativeId = arm(due);
    m_timers.emplace(id, Timer{due, periodMs, nativeId,
                               std::make_shared<const std::function<void()>>(std::move(callback))});
    m_byNativeId.emplace(nativeId, id);
    return id;
}

int QtScheduler::arm(double dueMs) {
    const double wait = std::max(0.0, std::ceil(dueMs - monotonicMs()));
    // Every timer is precise: a coarse one may wake up to 5 % late, which
    // puts a 333 ms one-shot past the fourth tick of an 83 ms frame clock
    // and a repeating timer's ticks off its grid. The pet's timers are few,
    // so the wake-ups saved by coalescing are not worth it.
    return startTimer(static_cast<int>(wait), Qt::PreciseTimer);
}

void QtScheduler::cancel(TimerId id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return;
    }
    killTimer(it->second.nativeId);
    m_byNativeId.erase(it->second.nativeId);
    m_timers.erase(it);
}

void QtScheduler::post(std::function<void()> callback) {
    QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
}

double QtScheduler::monotonicMs() const {
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
}

std::int64_t QtScheduler::wallClockMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

double QtScheduler::random() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
}

void QtScheduler::timerEvent(QTimerEvent* event) {
    const int nativeId = event->timerId();
    killTimer(nativeId);
    const auto native = m_byNativeId.find(nativeId);
    if (native == m_byNativeId.end()) {
        return;
    }
    const TimerId id = native->second;
    m_byNativeId.erase(native);
    Timer& timer = m_timers.at(id);
    // The system may wake a timer a little early (its milliseconds are
    // whole); a deadline is never run before it is due.
    if (monotonicMs() < timer.nextDueMs - 0.5) {
        timer.nativeId = arm(timer.nextDueMs);
        m_byNativeId.emplace(timer.nativeId, id);
        return;
    }
    if (timer.periodMs <= 0) {
        const auto callback = std::move(timer.callback);
        m_timers.erase(id);
        (*callback)();
        return;
    }
    // Next deadline on the original grid; skip ticks that were missed
    // entirely (a suspended machine) instead of firing a burst.
    const double now = monotonicMs();
    timer.nextDueMs += timer.periodMs;
    if (timer.nextDueMs < now) {
        timer.nextDueMs += std::ceil((now - timer.nextDueMs) / timer.periodMs) * timer.periodMs;
    }
    timer.nativeId = arm(timer.nextDueMs);
    m_byNativeId.emplace(timer.nativeId, id);
    // The callback may cancel this very timer; keep a copy alive while it runs.
    const auto callback = timer.callback;
    (*callback)();
}

}  // namespace tuffle
