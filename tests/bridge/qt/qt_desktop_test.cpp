// Runs under a real X server (see tests/e2e/run_in_desktop.py): a real
// window moved to a physical position reads it back, whatever the scale.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "host_bridge.h"
#include "qt_desktop.h"
#include "qt_scheduler.h"

namespace tuffle {
namespace {

// Hands `request` a callback that stores the reply, then pumps Qt events in 20 ms slices until it
// arrives or 5 s pass; a request that never answers yields the failure "no reply" instead of
// hanging the test.
template <class T, class Request>
Result<T> await(Request&& request) {
    std::optional<Result<T>> got;
    request([&got](Result<T> r) { got.emplace(std::move(r)); });
    QElapsedTimer timer;
    timer.start();
    while (!got && timer.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return got.value_or(Result<T>::failure("no reply"));
}

// Pumps events for the full time whatever happens, giving the window system time to apply moves
// and resizes before they are read back.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(QtDesktop, ARealWindowMovedToAPhysicalPositionReadsItBack) {
    int argc = 1;
    char name[] = "qt_desktop_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QtScheduler scheduler;
    QtDesktop desktop([](std::string_view, std::string_view) {
        // Like the pet's window: a fixed size the user may not change.
        auto w = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        w->setFixedSize(220, 220);
        return w;
    });
    HostServices services(desktop, "key");
    HostBridge bridge(services, scheduler, {"main", std::string(kLocalOrigin), "key"});
    // Creating the window runs the factory above, giving a frameless 220 x 220 widget.
    ASSERT_TRUE(desktop.createWindow("main", WindowOptions{}, std::nullopt));
    settle(300);

    // Sizes and positions through the bridge are physical pixels: at scale 1.5 the expected outer
    // size is 330 x 330, truncated by the cast.
    const double scale = desktop.screens().front().scaleFactor;
    const auto size = await<PhysicalSize>([&](auto r) { bridge.outerSize("main", r); });
    ASSERT_TRUE(size.ok()) << size.error();
    EXPECT_EQ(size.value(), (PhysicalSize{static_cast<std::uint32_t>(220 * scale),
                                          static_cast<std::uint32_t>(220 * scale)}));

    // A target that reads back unchanged shows the physical-to-logical conversion round-trips at
    // this scale.
    for (const PhysicalPosition target : {PhysicalPosition{400, 300}, PhysicalPosition{800, 120}}) {
        await<Done>([&](auto r) { bridge.setPosition("main", target.x, target.y, r); });
        settle(300);
        const auto read = await<PhysicalPosition>([&](auto r) { bridge.outerPosition("main", r); });
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.value(), target) << "scale " << scale;
    }

    // Growing keeps the bottom edge: 220 -> 284 raises the top by 64.
    const auto before = await<PhysicalPosition>([&](auto r) { bridge.outerPosition("main", r); });
    await<Done>([&](auto r) { bridge.setSize("main", 284, 284, r); });
    settle(300);
    const auto after = await<PhysicalPosition>([&](auto r) { bridge.outerPosition("main", r); });
    // At scale 2, growing by 64 raises the top by 128 physical pixels.
    EXPECT_EQ(after.value().y, before.value().y - static_cast<int>(64 * scale));
    // The program's own size change keeps the window fixed at the new size.
    QWidget* window = desktop.window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(284, 284));
    // Equal minimum and maximum mean the window stays fixed at the new size.
    EXPECT_EQ(window->minimumSize(), QSize(284, 284));
    EXPECT_EQ(window->maximumSize(), QSize(284, 284));

    const auto monitor =
        await<std::optional<Monitor>>([&](auto r) { bridge.currentMonitor("main", r); });
    ASSERT_TRUE(monitor.ok() && monitor.value().has_value());
    // Holds only on a screen of 1920 x 1080.
    EXPECT_EQ(monitor.value()->size, (PhysicalSize{1920, 1080}));
}

}  // namespace
}  // namespace tuffle
