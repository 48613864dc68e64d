// Runs under a real X server (see tests/e2e/run_in_desktop.py): a real
// window moved to a physical position reads it back, whatever the scale.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/qt/qt_desktop.h"
#include "base/qt/qt_scheduler.h"
#include "bridge/bridge.h"

namespace tuffle {

void PrintTo(const PhysicalPosition& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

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

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(QtDesktop, ARealWindowMovedToAPhysicalPositionReadsItBack) {
    QtScheduler scheduler;
    QtDesktop desktop([](std::string_view, std::string_view) {
        // Like the pet's window: a fixed size the user may not change.
        auto w = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        w->setFixedSize(220, 220);
        return w;
    });
    BridgeServices services(desktop, "key", nullptr);
    Bridge bridge(services, scheduler, {"main", std::string(kLocalOrigin), "key"});
    ASSERT_TRUE(desktop.createWindow("main", WindowOptions{}, std::nullopt));
    settle(300);

    const double scale = desktop.screens().front().scaleFactor;
    const auto size = await<PhysicalSize>([&](auto r) { bridge.outerSize("main", r); });
    ASSERT_TRUE(size.ok()) << size.error();
    EXPECT_EQ(size.value(), (PhysicalSize{static_cast<std::uint32_t>(220 * scale),
                                          static_cast<std::uint32_t>(220 * scale)}));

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
    EXPECT_EQ(after.value().y, before.value().y - static_cast<int>(64 * scale));
    // The program's own size change keeps the window fixed at the new size.
    QWidget* window = desktop.window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(284, 284));
    EXPECT_EQ(window->minimumSize(), QSize(284, 284));
    EXPECT_EQ(window->maximumSize(), QSize(284, 284));

    const auto monitor =
        await<std::optional<Monitor>>([&](auto r) { bridge.currentMonitor("main", r); });
    ASSERT_TRUE(monitor.ok() && monitor.value().has_value());
    EXPECT_EQ(monitor.value()->size, (PhysicalSize{1920, 1080}));
}

// Runs an X tool on the test display and returns what it printed.
std::string runTool(const std::vector<std::string>& command) {
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i) {
        arguments << QString::fromStdString(command[i]);
    }
    QProcess tool;
    tool.start(QString::fromStdString(command.front()), arguments);
    if (!tool.waitForFinished(5000) || tool.exitCode() != 0) {
        ADD_FAILURE() << command.front() << " failed";
        return {};
    }
    return tool.readAllStandardOutput().toStdString();
}

// Where the X server has a window's outer frame, in device pixels: the
// client's place (xwininfo) less the frame the window manager reports
// around it (_NET_FRAME_EXTENTS).
PhysicalPosition xFramePosition(const QWidget& window) {
    const std::string id = std::to_string(window.winId());
    std::map<std::string, int> info;
    std::istringstream lines(runTool({"xwininfo", "-id", id}));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::size_t first = line.find_first_not_of(' ');
            info[line.substr(first, colon - first)] = std::atoi(line.c_str() + colon + 1);
        }
    }
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom", or absent.
    int left = 0, right = 0, top = 0, bottom = 0;
    const std::string extents = runTool({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    const std::size_t equals = extents.find('=');
    if (equals != std::string::npos) {
        std::sscanf(extents.c_str() + equals + 1, "%d , %d , %d , %d", &left, &right, &top,
                    &bottom);
    }
    return {info["Absolute upper-left X"] - left, info["Absolute upper-left Y"] - top};
}

// At any scale factor a window is placed, and the window and the pointer
// are read, to the device pixel: at factor 2 an odd device pixel lies half
// way between two logical pixels.
TEST(QtDesktop, OddDevicePixelsAreExactForWindowsAndThePointer) {
    QtScheduler scheduler;
    QtDesktop desktop([](std::string_view label, std::string_view) {
        auto w = std::make_unique<QWidget>();
        if (label == "main") {
            w->setWindowFlag(Qt::FramelessWindowHint);  // like the pet's window
            w->setFixedSize(220, 220);
        } else {
            w->setWindowTitle(QStringLiteral("decorated"));  // like the settings window
            w->resize(300, 200);
        }
        return w;
    });
    BridgeServices services(desktop, "key", nullptr);
    Bridge bridge(services, scheduler, {"main", std::string(kLocalOrigin), "key"});
    ASSERT_TRUE(desktop.createWindow("main", WindowOptions{}, std::nullopt));
    ASSERT_TRUE(desktop.createWindow("settings", WindowOptions{}, std::nullopt));
    settle(300);
    const double scale = desktop.screens().front().scaleFactor;

    // Through the bridge, in device pixels.
    for (const char* label : {"main", "settings"}) {
        for (const PhysicalPosition target :
             {PhysicalPosition{201, 801}, PhysicalPosition{301, 401}, PhysicalPosition{600, 120}}) {
            SCOPED_TRACE(testing::Message() << label << " to " << target.x << "," << target.y
                                            << " at scale " << scale);
            await<Done>([&](auto r) { bridge.setPosition(label, target.x, target.y, r); });
            settle(300);
            EXPECT_EQ(xFramePosition(*desktop.window(label)), target);
            const auto read =
                await<PhysicalPosition>([&](auto r) { bridge.outerPosition(label, r); });
            ASSERT_TRUE(read.ok()) << read.error();
            EXPECT_EQ(read.value(), target);
            // Qt's own idea of the place follows, as near as whole logical
            // pixels allow.
            const QPoint qt = desktop.window(label)->frameGeometry().topLeft();
            EXPECT_LE(std::abs(qt.x() * scale - target.x), scale / 2);
            EXPECT_LE(std::abs(qt.y() * scale - target.y), scale / 2);
        }
    }

    // The back end itself, in logical pixels: at factor 2 exactly the half
    // pixel asked for, at factor 1 the nearest device pixel.
    ASSERT_TRUE(desktop.moveFrame("main", 100.5, 400.5));
    settle(300);
    const PhysicalPosition device{toPhysical(100.5, scale), toPhysical(400.5, scale)};
    EXPECT_EQ(xFramePosition(*desktop.window("main")), device);
    EXPECT_EQ(desktop.frame("main")->x, device.x / scale);
    EXPECT_EQ(desktop.frame("main")->y, device.y / scale);

    runTool({"xdotool", "mousemove", "--sync", "201", "301"});
    EXPECT_EQ(desktop.cursor(), (LogicalPosition{201 / scale, 301 / scale}));
    const auto cursor = await<CursorPosition>([&](auto r) { bridge.cursorPosition(r); });
    ASSERT_TRUE(cursor.ok());
    EXPECT_EQ(cursor.value(), (CursorPosition{201, 301}));
}

// Motion of the pointer device (xdotool's relative moves go through XTest's
// device; its absolute ones warp the pointer, which no device reports)
// reaches the listener, thinned out to about one call per 100 ms and one
// after the last movement; nothing while nobody listens.
TEST(QtDesktop, PointerMotionReachesTheListenerThinnedOut) {
    QtDesktop desktop([](std::string_view, std::string_view) { return nullptr; });
    ASSERT_TRUE(desktop.reportsPointerMotion()) << "XInput 2 on the test display";
    int calls = 0;
    desktop.setPointerMovedListener([&calls] { ++calls; });
    settle(300);
    EXPECT_EQ(calls, 0) << "a resting pointer";

    std::vector<std::string> burst = {"xdotool"};
    for (int i = 0; i < 40; ++i) {
        burst.insert(burst.end(), {"mousemove_relative", "--", i % 2 == 0 ? "7" : "-5", "0"});
    }
    QElapsedTimer took;
    took.start();
    runTool(burst);
    const double elapsedMs = static_cast<double>(took.elapsed());
    settle(300);
    EXPECT_GE(calls, 2) << "one at the first movement, one after the last";
    EXPECT_LE(calls, 2 + static_cast<int>(elapsedMs / 90)) << "40 movements in " << elapsedMs;

    desktop.setPointerMovedListener({});
    const int before = calls;
    runTool({"xdotool", "mousemove_relative", "--", "9", "0"});
    settle(300);
    EXPECT_EQ(calls, before) << "nobody listens";
}

}  // namespace
}  // namespace tuffle
