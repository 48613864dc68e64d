#include "base/qt/qt_desktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "base/qt/exact_position.h"
#include "platform/platform.h"

namespace tuffle {
namespace {

LogicalRect toLogical(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

int whole(double v) {
    return static_cast<int>(std::lround(v));
}

// Raw motion comes up to a thousand times a second; the listener hears of
// a moving pointer once every this many milliseconds.
constexpr int kMotionQuietMs = 100;

}  // namespace

QtDesktop::QtDesktop(ViewMaker makeView)
    : m_makeView(std::move(makeView)),
      m_pointerMotion(platform::watchPointerMotion([this] { pointerMotionReported(); })) {
    watchScreens();
    m_motionQuiet.setSingleShot(true);
    m_motionQuiet.setTimerType(Qt::PreciseTimer);  // never early: one call per period
    QObject::connect(&m_motionQuiet, &QTimer::timeout, &m_screenWatch, [this] {
        // The pointer may have moved on unreported meanwhile: the listener
        // hears once more, and the reports start again.
        m_pointerMotion->watch(true);
        tellPointerMoved();
    });
}

QtDesktop::~QtDesktop() = default;

void QtDesktop::watchPointer(bool on) {
    if (m_pointerMotion) {
        m_motionQuiet.stop();
        m_pointerMotion->watch(on);
    }
}

void QtDesktop::pointerMotionReported() {
    // The reports rest until a period after the listener last heard; then
    // it hears again. A report a period or more after that is told at once.
    m_pointerMotion->watch(false);
    const qint64 since = m_lastTold.isValid() ? m_lastTold.elapsed() : kMotionQuietMs;
    if (since >= kMotionQuietMs) {
        tellPointerMoved();
        m_motionQuiet.start(kMotionQuietMs);
    } else {
        m_motionQuiet.start(static_cast<int>(kMotionQuietMs - since));
    }
}

void QtDesktop::tellPointerMoved() {
    m_lastTold.start();
    pointerMoved();
}

void QtDesktop::watchScreens() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return;
    }
    const auto watch = [this](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, &m_screenWatch,
                         [this] { screensChanged(); });
        QObject::connect(screen, &QScreen::availableGeometryChanged, &m_screenWatch,
                         [this] { screensChanged(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    QObject::connect(app, &QGuiApplication::screenAdded, &m_screenWatch,
                     [this, watch](QScreen* screen) {
                         watch(screen);
                         screensChanged();
                     });
    QObject::connect(app, &QGuiApplication::screenRemoved, &m_screenWatch,
                     [this] { screensChanged(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, &m_screenWatch,
                     [this] { screensChanged(); });
}

QWidget* QtDesktop::window(std::string_view label) const {
    const auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.data();
}

std::vector<Screen> QtDesktop::screens() const {
    std::vector<Screen> result;
    QScreen* primary = QGuiApplication::primaryScreen();
    const auto add = [&result](QScreen* s) {
        result.push_back(Screen{s->name().toStdString(), s->devicePixelRatio(),
                                toLogical(s->geometry()), toLogical(s->availableGeometry())});
    };
    if (primary != nullptr) {
        add(primary);
    }
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != primary) {
            add(s);
        }
    }
    return result;
}

LogicalPosition QtDesktop::cursor() const {
    if (const std::optional<LogicalPosition> exact = exactCursorPosition()) {
        return *exact;
    }
    const QPoint p = QCursor::pos();
    return {static_cast<double>(p.x()), static_cast<double>(p.y())};
}

std::vector<std::string> QtDesktop::windowLabels() const {
    std::vector<std::string> labels;
    for (const auto& [label, widget] : m_windows) {
        if (!widget.isNull()) {
            labels.push_back(label);
        }
    }
    return labels;
}

std::optional<LogicalRect> QtDesktop::frame(std::string_view label) const {
    QWidget* w = window(label);
    if (w == nullptr) {
        return std::nullopt;
    }
    LogicalRect frame = toLogical(w->frameGeometry());
    if (const std::optional<LogicalPosition> exact = exactFramePosition(*w)) {
        frame.x = exact->x;
        frame.y = exact->y;
    }
    return frame;
}

std::optional<LogicalRect> QtDesktop::content(std::string_view label) const {
    QWidget* w = window(label);
    if (w == nullptr) {
        return std::nullopt;
    }
    // Where the frame lies exactly, the content lies as far inside it as Qt says.
    LogicalRect content = toLogical(w->geometry());
    if (const std::optional<LogicalPosition> exact = exactFramePosition(*w)) {
        const QPoint frame = w->frameGeometry().topLeft();
        content.x += exact->x - frame.x();
        content.y += exact->y - frame.y();
    }
    return content;
}

std::optional<double> QtDesktop::scaleFactor(std::string_view label) const {
    QWidget* w = window(label);
    if (w == nullptr) {
        return std::nullopt;
    }
    return w->windowHandle() != nullptr ? w->windowHandle()->devicePixelRatio()
                                        : w->devicePixelRatioF();
}

bool QtDesktop::placed(std::string_view label) const {
    // Qt marks a window mapped once the window system has shown it, by which
    // time it has heard where the window manager put it.
    QWidget* w = window(label);
    return w != nullptr && w->testAttribute(Qt::WA_Mapped);
}

std::optional<WindowStatus> QtDesktop::status(std::string_view label) const {
    QWidget* w = window(label);
    if (w == nullptr) {
        return std::nullopt;
    }
    WindowStatus status;
    status.visible = w == m_creating || w->isVisible();
    status.minimized = w->isMinimized();
    status.maximized = w->isMaximized();
    status.fullscreen = w->isFullScreen();
    status.decorated = !w->windowFlags().testFlag(Qt::FramelessWindowHint);
    status.resizable = w->minimumSize() != w->maximumSize();
    return status;
}

bool QtDesktop::moveFrame(std::string_view label, double x, double y) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    if (!w->isVisible()) {
        // move() places a top-level window's frame, title bar included, on
        // whole logical pixels; the exact device pixel comes once shown.
        w->move(whole(x), whole(y));
        m_placesOnceShown[std::string(label)] = ExactPlace{w, {x, y}};
        return true;
    }
    if (!moveFrameExactly(*w, {x, y})) {
        w->move(whole(x), whole(y));
    }
    return true;
}

void QtDesktop::placeExactlyOnceShown(std::string_view label, QWidget& window) {
    const auto it = m_placesOnceShown.find(label);
    if (it == m_placesOnceShown.end()) {
        return;
    }
    const ExactPlace place = it->second;
    m_placesOnceShown.erase(it);
    if (place.window.data() == &window) {
        placeFrameExactlyOnceShown(window, place.frame);
    }
}

bool QtDesktop::resizeContent(std::string_view label, double width, double height) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    const QSize size(whole(width), whole(height));
    if (w->minimumSize() == w->maximumSize()) {
        // A window the user may not resize stays fixed at its new size;
        // resize() alone would be held at the old limits.
        w->setFixedSize(size);
    } else {
        w->resize(size);
    }
    return true;
}

bool QtDesktop::setAlwaysOnTop(std::string_view label, bool onTop) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    // Changing the flag on the QWindow keeps the native window; doing it on
    // the widget would hide and re-create it.
    if (QWindow* handle = w->windowHandle()) {
        handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
    } else {
        w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
    return true;
}

bool QtDesktop::show(std::string_view label) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    if (w == m_creating) {
        return true;
    }
    const bool wasVisible = w->isVisible();
    if (w->isMinimized()) {
        w->showNormal();
    } else {
        w->show();
    }
    w->raise();
    if (!wasVisible) {
        placeExactlyOnceShown(label, *w);
    }
    return true;
}

bool QtDesktop::focus(std::string_view label) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    if (w != m_creating && w->isVisible() && !w->isMinimized()) {
        w->raise();
        w->activateWindow();
    }
    return true;
}

bool QtDesktop::close(std::string_view label) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    w->close();
    return true;
}

bool QtDesktop::setDecorated(std::string_view label, bool decorated) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    if (w->windowFlags().testFlag(Qt::FramelessWindowHint) != decorated) {
        return true;  // changing the flags re-creates the native window: only when needed
    }
    const bool wasVisible = w->isVisible();
    w->setWindowFlag(Qt::FramelessWindowHint, !decorated);
    if (wasVisible) {
        w->show();  // changing the flags hides a shown window
    }
    return true;
}

bool QtDesktop::maximize(std::string_view label) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    // Setting the state does not show a window that is still being built.
    w->setWindowState(w->windowState() | Qt::WindowMaximized);
    return true;
}

bool QtDesktop::setFullscreen(std::string_view label, bool fullscreen) {
    QWidget* w = window(label);
    if (w == nullptr) {
        return false;
    }
    if (w->isFullScreen() != fullscreen) {
        w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
    }
    return true;
}

bool QtDesktop::createWindow(std::string_view label, const WindowOptions& options,
                             std::optional<LogicalPosition> contentPosition) {
    if (window(label) != nullptr) {
        return false;
    }
    std::unique_ptr<QWidget> made = m_makeView(label, options.address);
    if (!made) {
        return false;
    }
    QWidget* w = made.release();
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The view has made its own frame (title, size, buttons) from its
    // window's entry in config::kWindows, the same entry `options` was made
    // from; the place is the desktop's, and so is a smaller size where the
    // display is too small for the view's.
    if (options.width > 0 && options.height > 0) {
        const QSize fitted(std::min(w->width(), whole(options.width)),
                           std::min(w->height(), whole(options.height)));
        if (fitted != w->size()) {
            if (w->minimumSize() == w->maximumSize()) {
                w->setFixedSize(fitted);
            } else {
                w->setMinimumSize(w->minimumSize().boundedTo(fitted));
                w->resize(fitted);
            }
        }
    }
    if (contentPosition) {
        // setGeometry() places the content area; the title bar goes above.
        w->setGeometry(whole(contentPosition->x), whole(contentPosition->y), w->width(),
                       w->height());
    }
    m_windows[std::string(label)] = w;
    if (const auto stale = m_placesOnceShown.find(label); stale != m_placesOnceShown.end()) {
        m_placesOnceShown.erase(stale);
    }
    if (m_windowCreated) {
        m_creating = w;
        m_windowCreated(label, *w);
        m_creating = nullptr;
    }
    w->show();
    w->raise();
    w->activateWindow();
    placeExactlyOnceShown(label, *w);
    return true;
}

}  // namespace tuffle
