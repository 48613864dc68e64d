#include "base/qt/exact_position.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cmath>

#include "platform/platform.h"

namespace tuffle {
namespace {

// How Qt maps a screen's device pixels to logical ones: its top-left corner
// stays where it is, and distances from there shrink by its factor.
struct Mapping {
    double originX = 0, originY = 0;
    double factor = 1;

    LogicalPosition toLogical(platform::PhysicalPoint p) const {
        return {originX + (p.x - originX) / factor, originY + (p.y - originY) / factor};
    }
    platform::PhysicalPoint toDevice(LogicalPosition l) const {
        return {static_cast<int>(originX + roundHalfAway((l.x - originX) * factor)),
                static_cast<int>(originY + roundHalfAway((l.y - originY) * factor))};
    }
};

Mapping mappingOf(const QScreen& screen) {
    const QPoint origin = screen.geometry().topLeft();
    return {static_cast<double>(origin.x()), static_cast<double>(origin.y()),
            screen.devicePixelRatio()};
}

// As Qt maps a point: by the screen that holds it, else by `fallback`'s
// (the window's screen, or the primary one).
Mapping mappingAtDevicePoint(platform::PhysicalPoint p, const QScreen* fallback) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const Mapping m = mappingOf(*screen);
        const QSize size = screen->geometry().size();
        if (p.x >= m.originX && p.x < m.originX + size.width() * m.factor && p.y >= m.originY &&
            p.y < m.originY + size.height() * m.factor) {
            return m;
        }
    }
    return fallback != nullptr ? mappingOf(*fallback) : Mapping{};
}

Mapping mappingAtLogicalPoint(LogicalPosition l, const QScreen* fallback) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (QRectF(screen->geometry()).contains(l.x, l.y)) {
            return mappingOf(*screen);
        }
    }
    return fallback != nullptr ? mappingOf(*fallback) : Mapping{};
}

}  // namespace

std::optional<LogicalPosition> exactFramePosition(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (handle == nullptr || handle->devicePixelRatio() == 1.0) {
        return std::nullopt;  // whole logical pixels are device pixels
    }
    const std::optional<platform::PhysicalPoint> frame = platform::nativeFramePosition(*handle);
    if (!frame) {
        return std::nullopt;
    }
    const LogicalPosition exact = mappingAtDevicePoint(*frame, handle->screen()).toLogical(*frame);
    // Qt rounds the content's place and the frame's margins, each by at most
    // half a logical pixel. Further apart, one of the two has not caught up
    // yet with a move. A window the program has placed through Qt (move(),
    // setGeometry(): Qt::WA_Moved) may have a move of Qt's own under way,
    // which the window manager carries out later: Qt's idea stands until the
    // window system has caught up. A window only the window manager has
    // placed has no such move: there the window system is ahead, and Qt's
    // idea is where Qt last heard of it, which for a window just shown is
    // 0, 0 until the manager's placement reaches Qt. (Taking that for the
    // place put a newly started pet at 0, 0 now and then: its first resize
    // keeps the bottom edge by moving the window from where it stands.)
    const QPoint qt = window.frameGeometry().topLeft();
    if ((std::abs(exact.x - qt.x()) > 1.0 || std::abs(exact.y - qt.y()) > 1.0) &&
        window.testAttribute(Qt::WA_Moved)) {
        return std::nullopt;
    }
    return exact;
}

bool moveFrameExactly(const QWidget& window, LogicalPosition frame) {
    const QWindow* handle = window.windowHandle();
    if (handle == nullptr || handle->devicePixelRatio() == 1.0) {
        return false;  // move() is exact
    }
    return platform::moveNativeFrame(
        *handle, mappingAtLogicalPoint(frame, handle->screen()).toDevice(frame));
}

namespace {

void placeFrameExactlyAfterPause(QPointer<QWidget> window, LogicalPosition frame,
                                 std::size_t attempt) {
    static constexpr std::array<int, 5> kPausesMs{0, 50, 150, 400, 1000};
    if (attempt >= kPausesMs.size() || window.isNull()) {
        return;
    }
    QTimer::singleShot(kPausesMs[attempt], window.data(), [window, frame, attempt] {
        if (window.isNull() || !window->isVisible()) {
            return;
        }
        const QPoint qt = window->frameGeometry().topLeft();
        const LogicalPosition now =
            exactFramePosition(*window).value_or(LogicalPosition{double(qt.x()), double(qt.y())});
        // Done when it stands there; left alone when it was moved since (by
        // the user or the pet): more than a pixel away from the place.
        const double dx = std::abs(now.x - frame.x);
        const double dy = std::abs(now.y - frame.y);
        if ((dx < 0.01 && dy < 0.01) || dx > 1 || dy > 1) {
            return;
        }
        moveFrameExactly(*window, frame);
        placeFrameExactlyAfterPause(window, frame, attempt + 1);
    });
}

}  // namespace

void placeFrameExactlyOnceShown(QWidget& window, LogicalPosition frame) {
    placeFrameExactlyAfterPause(QPointer<QWidget>(&window), frame, 0);
}

std::optional<LogicalPosition> exactCursorPosition() {
    const std::optional<platform::PhysicalPoint> pointer = platform::nativeCursorPosition();
    if (!pointer) {
        return std::nullopt;
    }
    return mappingAtDevicePoint(*pointer, QGuiApplication::primaryScreen()).toLogical(*pointer);
}

}  // namespace tuffle
