#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "base/desktop_backend.h"

namespace tuffle {

namespace platform {
class PointerMotion;
}

// The desktop on Qt: real windows (keyed by label), QScreen and QCursor.
// Everything here is in Qt's logical pixels; the shared geometry code
// converts. Positions are exact to the device pixel where the window system
// tells them (exact_position.h). Pointer motion is reported where the window
// system reports it (X11 with XInput 2), at most once every 100 ms and once
// more after it ends.
//
// A window being created counts as visible: its created hook runs before
// its first show, and createWindow shows, raises and focuses it right after,
// so `show` and `focus` leave it to that. A window moved before it is shown
// goes to the nearest whole logical pixel, and onto the exact device pixel
// once it is shown (Qt's own placing at the first show, and a resize before
// it, would undo an exact move made earlier).
class QtDesktop final : public DesktopBackend {
public:
    // Builds the widget of a window's view for its label and address.
    using ViewMaker =
        std::function<std::unique_ptr<QWidget>(std::string_view label, std::string_view address)>;
    // Runs after a window is built and before it is first shown.
    using WindowHook = std::function<void(std::string_view label, QWidget& window)>;

    explicit QtDesktop(ViewMaker makeView);
    ~QtDesktop() override;
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;

    void setWindowCreatedHook(WindowHook hook) { m_windowCreated = std::move(hook); }
    QWidget* window(std::string_view label) const;

    std::vector<Screen> screens() const override;
    LogicalPosition cursor() const override;
    std::vector<std::string> windowLabels() const override;
    std::optional<LogicalRect> frame(std::string_view label) const override;
    std::optional<LogicalRect> content(std::string_view label) const override;
    std::optional<double> scaleFactor(std::string_view label) const override;
    bool placed(std::string_view label) const override;
    std::optional<WindowStatus> status(std::string_view label) const override;
    bool moveFrame(std::string_view label, double x, double y) override;
    bool resizeContent(std::string_view label, double width, double height) override;
    bool setAlwaysOnTop(std::string_view label, bool onTop) override;
    bool show(std::string_view label) override;
    bool focus(std::string_view label) override;
    bool close(std::string_view label) override;
    bool setDecorated(std::string_view label, bool decorated) override;
    bool maximize(std::string_view label) override;
    bool setFullscreen(std::string_view label, bool fullscreen) override;
    bool createWindow(std::string_view label, const WindowOptions& options,
                      std::optional<LogicalPosition> contentPosition) override;
    bool reportsPointerMotion() const override { return m_pointerMotion != nullptr; }

private:
    // Reports every screen that comes or goes, and every change of a
    // screen's geometry or available geometry, as a change of the displays.
    void watchScreens();
    void watchPointer(bool on) override;
    void pointerMotionReported();
    void tellPointerMoved();
    // Starts placing a window just shown exactly, if it was moved before.
    void placeExactlyOnceShown(std::string_view label, QWidget& window);

    ViewMaker m_makeView;
    WindowHook m_windowCreated;
    std::map<std::string, QPointer<QWidget>, std::less<>> m_windows;
    const QWidget* m_creating = nullptr;  // the window whose created hook runs
    // Where windows moved before their first show go once shown.
    struct ExactPlace {
        QPointer<QWidget> window;
        LogicalPosition frame;
    };
    std::map<std::string, ExactPlace, std::less<>> m_placesOnceShown;
    QObject m_screenWatch;  // context of the screen and timer connections
    std::unique_ptr<platform::PointerMotion> m_pointerMotion;  // null: not reported here
    QTimer m_motionQuiet;      // while it runs, the window system's reports rest
    QElapsedTimer m_lastTold;  // since the listener last heard of motion
};

}  // namespace tuffle
