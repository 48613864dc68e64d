#include "window_state/qt/qt_state_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <array>
#include <cmath>
#include <utility>

#include "base/desktop_geometry.h"
#include "base/qt/exact_position.h"

namespace tuffle {
namespace {

LogicalRect toLogical(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

Screen screenOf(QScreen* s) {
    return Screen{s->name().toStdString(), s->devicePixelRatio(), toLogical(s->geometry()),
                  toLogical(s->availableGeometry())};
}

int whole(double v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

std::vector<Monitor> currentMonitors() {
    std::vector<Monitor> monitors;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) {
        monitors.push_back(monitorRecord(screenOf(primary)));
    }
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != primary) {
            monitors.push_back(monitorRecord(screenOf(s)));
        }
    }
    return monitors;
}

QtStateWindow::QtStateWindow(std::string label, QWidget& window, WindowStateStore& store,
                             std::function<void(QtStateWindow&)> closed)
    : QObject(&window),
      m_label(std::move(label)),
      m_window(&window),
      m_store(store),
      m_closed(std::move(closed)) {
    window.installEventFilter(this);
}

double QtStateWindow::scale() const {
    if (QWindow* handle = m_window->windowHandle()) {
        return handle->devicePixelRatio();
    }
    return m_window->devicePixelRatioF();
}

std::optional<PhysicalPosition> QtStateWindow::outerPosition() const {
    if (m_window.isNull()) {
        return std::nullopt;
    }
    const double s = scale();
    if (const std::optional<LogicalPosition> exact = exactFramePosition(*m_window)) {
        return PhysicalPosition{toPhysical(exact->x, s), toPhysical(exact->y, s)};
    }
    const QPoint p = m_window->frameGeometry().topLeft();
    return PhysicalPosition{toPhysical(p.x(), s), toPhysical(p.y(), s)};
}

std::optional<PhysicalSize> QtStateWindow::contentSize() const {
    if (m_window.isNull()) {
        return std::nullopt;
    }
    const QSize size = m_window->size();
    const double s = scale();
    return PhysicalSize{toPhysicalSize(size.width(), s), toPhysicalSize(size.height(), s)};
}

std::optional<bool> QtStateWindow::isMaximized() const {
    return m_window.isNull() ? std::nullopt : std::optional(m_window->isMaximized());
}

std::optional<bool> QtStateWindow::isMinimized() const {
    return m_window.isNull() ? std::nullopt : std::optional(m_window->isMinimized());
}

std::optional<bool> QtStateWindow::isFullscreen() const {
    return m_window.isNull() ? std::nullopt : std::optional(m_window->isFullScreen());
}

std::optional<bool> QtStateWindow::isDecorated() const {
    if (m_window.isNull()) {
        return std::nullopt;
    }
    return !m_window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

std::optional<bool> QtStateWindow::isVisible() const {
    if (m_window.isNull()) {
        return std::nullopt;
    }
    return m_creating || m_window->isVisible();
}

std::optional<bool> QtStateWindow::isResizable() const {
    if (m_window.isNull()) {
        return std::nullopt;
    }
    return m_window->minimumSize() != m_window->maximumSize();
}

bool QtStateWindow::setDecorated(bool decorated) {
    if (m_window.isNull()) {
        return false;
    }
    if (*isDecorated() == decorated) {
        return true;  // changing the flags re-creates the native window: only when needed
    }
    const bool wasVisible = m_window->isVisible();
    m_window->setWindowFlag(Qt::FramelessWindowHint, !decorated);
    if (wasVisible) {
        m_window->show();  // changing the flags hides a shown window
    }
    return true;
}

bool QtStateWindow::setOuterPosition(PhysicalPosition position) {
    if (m_window.isNull()) {
        return false;
    }
    const double s = scale();
    const LogicalPosition frame{position.x / s, position.y / s};
    // move() places a top-level window's frame, title bar included, on whole
    // logical pixels. The exact device pixel is asked of the window system
    // afterwards, once the window is shown: Qt's own placing at the first
    // show, and the size the restore sets next, would undo it before.
    m_window->move(whole(frame.x), whole(frame.y));
    m_exactPlace = frame;
    if (m_window->isVisible()) {
        placeExactlyLater();
    }
    return true;
}

void QtStateWindow::placeExactlyLater(int attempt) {
    // The window manager places a newly mapped window itself, on its own
    // time: on a busy desktop an exact move sent too early is undone by
    // that. So the place is checked again a few times, with growing pauses,
    // until the window stands on the device pixel.
    static constexpr std::array<int, 5> kPausesMs{0, 50, 150, 400, 1000};
    if (attempt >= static_cast<int>(kPausesMs.size())) {
        m_exactPlace.reset();
        return;
    }
    QTimer::singleShot(kPausesMs[static_cast<std::size_t>(attempt)], this, [this, attempt] {
        if (!m_exactPlace || m_window.isNull() || !m_window->isVisible()) {
            return;
        }
        const LogicalPosition frame = *m_exactPlace;
        const QPoint qt = m_window->frameGeometry().topLeft();
        const LogicalPosition now =
            exactFramePosition(*m_window).value_or(LogicalPosition{double(qt.x()), double(qt.y())});
        // Done when it stands there; left alone when it was moved since (by
        // the user or the pet): more than a pixel away from the restored place.
        const double dx = std::abs(now.x - frame.x);
        const double dy = std::abs(now.y - frame.y);
        if ((dx < 0.01 && dy < 0.01) || dx > 1 || dy > 1) {
            m_exactPlace.reset();
            return;
        }
        moveFrameExactly(*m_window, frame);
        placeExactlyLater(attempt + 1);
    });
}

bool QtStateWindow::setContentSize(PhysicalSize size) {
    if (m_window.isNull()) {
        return false;
    }
    const double s = scale();
    const QSize logical(whole(size.width / s), whole(size.height / s));
    if (m_window->minimumSize() == m_window->maximumSize()) {
        m_window->setFixedSize(logical);  // not resizable by the user: stays fixed
    } else {
        m_window->resize(logical);
    }
    return true;
}

bool QtStateWindow::maximize() {
    if (m_window.isNull()) {
        return false;
    }
    // Setting the state does not show a window that is still being built.
    m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    return true;
}

bool QtStateWindow::setFullscreen(bool fullscreen) {
    if (m_window.isNull()) {
        return false;
    }
    if (m_window->isFullScreen() != fullscreen) {
        m_window->setWindowState(m_window->windowState() ^ Qt::WindowFullScreen);
    }
    return true;
}

bool QtStateWindow::show() {
    if (m_window.isNull()) {
        return false;
    }
    if (!m_creating) {
        if (m_window->isMinimized()) {
            m_window->showNormal();
        } else {
            m_window->show();
        }
        m_window->raise();
    }
    return true;
}

bool QtStateWindow::focus() {
    if (m_window.isNull()) {
        return false;
    }
    if (!m_creating && m_window->isVisible() && !m_window->isMinimized()) {
        m_window->activateWindow();
    }
    return true;
}

bool QtStateWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window.data()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Show:
            if (m_exactPlace) {
                placeExactlyLater();
            }
            break;
        case QEvent::Move:
            if (const std::optional<PhysicalPosition> p = outerPosition()) {
                m_store.moved(m_label, *this, *p);
            }
            break;
        case QEvent::Resize:
            if (const std::optional<PhysicalSize> size = contentSize()) {
                m_store.resized(m_label, *this, *size);
            }
            break;
        case QEvent::Close:
            // Nothing in the program refuses a close: the window is gone for
            // good once asked, so it is recorded now, while it can be read.
            m_store.closeRequested(m_label, *this);
            // Whatever the closing window reports from now on is not its
            // geometry any more.
            m_window->removeEventFilter(this);
            if (m_closed) {
                auto closed = std::move(m_closed);
                m_closed = nullptr;
                closed(*this);
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace tuffle
