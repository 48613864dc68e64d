/*
 * Checks QtScheduler against a live QCoreApplication event loop. One-shots never fire before they
 * are due, a repeating timer keeps a fractional period and can cancel itself from its own tick,
 * and posted steps run later in posting order. Each test pumps events with runFor and then checks
 * what ran and, for the timer tests, that no timer is left live.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

#include "qt_scheduler.h"

namespace tuffle {
namespace {

// Pumps the event loop until `ms` have elapsed, so that due timers and posted steps get to run.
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
    // Declared after m_argc and m_argv so they are built first and outlive the application, which
    // keeps a reference to argc; m_scheduler comes after, so an application exists when it is
    // built.
    QCoreApplication m_app{m_argc, m_argv};
    QtScheduler m_scheduler;
};

TEST_F(QtSchedulerTest, OneShotsNeverRunBeforeTheyAreDue) {
    // Long one-shots use coarse system timers, which may fire a little early.
    std::vector<double> lateness;
    for (double delay : {250.0, 300.0, 333.3, 400.0}) {
        // `due` is taken before the timer starts, so lateness can only be overstated; -0.5 ms
        // allows for rounding in monotonicMs.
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

TEST_F(QtSchedulerTest, RepeatingTimersKeepAFractionalRateAndStopWhenCancelled) {
    int ticks = 0;
    Scheduler::TimerId id = Scheduler::kNoTimer;
    // 1000 / 12 is about 83.33 ms, so 12 ticks take about 1000 ms and runFor(1300) leaves room for
    // them; without the cancel a 13th tick would land near 1083 ms and be counted.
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
    // post must not run the step inside the call.
    EXPECT_TRUE(order.empty());
    runFor(50);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace tuffle
