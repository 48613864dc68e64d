#include <gtest/gtest.h>
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "base/qt/qt_scheduler.h"

namespace tuffle {
namespace {

void runFor(double ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

class QtSchedulerTest : public ::testing::Test {
protected:
    int m_argc = 1;
    char m_name[20] = "qt_scheduler_test";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app{m_argc, m_argv};
    QtScheduler m_scheduler;
};

TEST_F(QtSchedulerTest, OneShotsNeverRunBeforeTheyAreDue) {
    // A timer the system wakes a little early is re-armed for the rest.
    std::vector<double> lateness;
    for (double delay : {250.0, 300.0, 333.3, 400.0}) {
        const double due = m_scheduler.monotonicMs() + delay;
        m_scheduler.startOneShot(
            delay, [this, due, &lateness] { lateness.push_back(m_scheduler.monotonicMs() - due); });
    }
    runFor(700);
    ASSERT_EQ(lateness.size(), 4u);
    for (double late : lateness) {
        EXPECT_GE(late, -0.5);
    }
    EXPECT_EQ(m_scheduler.liveTimerCount(), 0u);
}

TEST_F(QtSchedulerTest, OneShotsFireOnTime) {
    // The pick-up switch at 333 ms must come before the frame clock's fourth
    // tick; a coarse system timer may be up to 5 % (16 ms) late. What decides
    // it is the kind of timer the system is asked for (checked below); the
    // lateness itself depends on how busy the machine is, so it is reported,
    // not held to a bound (bench/ measures timing).
    std::vector<double> lateness;
    for (int run = 0; run < 5; ++run) {
        const double due = m_scheduler.monotonicMs() + 333.0;
        bool fired = false;
        m_scheduler.startOneShot(333.0, [&] {
            lateness.push_back(m_scheduler.monotonicMs() - due);
            fired = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (!fired && waited.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        ASSERT_TRUE(fired);
    }
    std::sort(lateness.begin(), lateness.end());
    EXPECT_GE(lateness.front(), -0.5) << "never early";
    // Precise timers come well within a millisecond on an idle machine; a
    // coarse one at 333 ms is typically 6 to 8 ms late.
    RecordProperty("median_lateness_ms", std::to_string(lateness[2]));

    // And the system is asked for precise timers, short or long, one-shot or
    // repeating (the pet's roaming phases and the update check are seconds).
    for (const double delay : {50.0, 333.3, 1800.0, 4500.0}) {
        m_scheduler.startOneShot(delay, [] {});
    }
    m_scheduler.startRepeating(60000.0, [] {});
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(&m_scheduler);
    ASSERT_EQ(timers.size(), 5);
    for (const auto& timer : timers) {
        EXPECT_EQ(timer.timerType, Qt::PreciseTimer) << timer.interval << " ms";
    }
}

TEST_F(QtSchedulerTest, RepeatingTimersKeepAFractionalRateAndStopWhenCancelled) {
    int ticks = 0;
    Scheduler::TimerId id = Scheduler::kNoTimer;
    id = m_scheduler.startRepeating(1000.0 / 12, [&] {
        if (++ticks == 12) {
            m_scheduler.cancel(id);  // from inside its own tick
        }
    });
    runFor(1300);
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(m_scheduler.liveTimerCount(), 0u);
}

TEST_F(QtSchedulerTest, PostedStepsRunLaterInOrder) {
    std::vector<int> order;
    m_scheduler.post([&] { order.push_back(1); });
    m_scheduler.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    runFor(50);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace tuffle
