#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "bridge/desktop_backend.h"

namespace tuffle {

// The desktop on Qt: real windows (keyed by label), QScreen and QCursor.
// Everything here is in Qt's logical pixels; the bridge converts.
class QtDesktop final : public DesktopBackend {
public:
    // Builds the widget of a window's view for its label and address.
    using ViewMaker =
        std::function<std::unique_ptr<QWidget>(std::string_view label, std::string_view address)>;
    // Runs after a window is built and before it is first shown.
    using WindowHook = std::function<void(std::string_view label, QWidget& window)>;

    explicit QtDesktop(ViewMaker makeView);

    void setWindowCreatedHook(WindowHook hook) { m_windowCreated = std::move(hook); }
    QWidget* window(std::string_view label) const;

    std::vector<Screen> screens() const override;
    LogicalPosition cursor() const override;
    std::vector<std::string> windowLabels() const override;
    std::optional<LogicalRect> frame(std::string_view label) const override;
    std::optional<LogicalRect> content(std::string_view label) const override;
    std::optional<double> scaleFactor(std::string_view label) const override;
    bool moveFrame(std::string_view label, double x, double y) override;
    bool resizeContent(std::string_view label, double width, double height) override;
    bool setAlwaysOnTop(std::string_view label, bool onTop) override;
    bool show(std::string_view label) override;
    bool focus(std::string_view label) override;
    bool close(std::string_view label) override;
    bool createWindow(std::string_view label, const WindowOptions& options,
                      std::optional<LogicalPosition> contentPosition) override;

private:
    // Reports every screen that comes or goes, and every change of a
    // screen's geometry or available geometry, as a change of the displays.
    void watchScreens();

    ViewMaker m_makeView;
    WindowHook m_windowCreated;
    std::map<std::string, QPointer<QWidget>, std::less<>> m_windows;
    QObject m_screenWatch;  // context of the screen connections
};

}  // namespace tuffle
