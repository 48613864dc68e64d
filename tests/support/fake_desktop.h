#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/desktop_backend.h"

namespace tuffle::test {

// An in-memory desktop: displays, windows with frames and a cursor, all in
// logical pixels. Tests arrange it directly and read back what the bridge
// or the window-state store did to it.
class FakeDesktop : public DesktopBackend {
public:
    struct Window {
        LogicalRect content;
        double titleBar = 0;  // decoration above the content
        double scaleFactor = 1;
        bool visible = true;
        bool minimised = false;
        bool onTop = false;
        bool focused = false;
        bool placed = true;  // the window manager has given it its place
        bool maximized = false;
        bool fullscreen = false;
        bool decorated = true;
        bool resizable = true;
        WindowOptions options;
        // With `logCalls`, the operations done to it by name ("moveFrame",
        // "show", …), in order.
        bool logCalls = false;
        std::vector<std::string> calls;
        // The one read or operation, by name, the window system refuses
        // ("frame", "content", "scaleFactor", "status" or an operation).
        std::string refused;
        // Runs inside moveFrame, as a window system that reports the move
        // at once would.
        std::function<void()> onMove;
    };

    std::vector<Screen> screenList;
    LogicalPosition cursorAt;
    std::map<std::string, Window, std::less<>> windows;
    std::vector<std::string> created;  // labels, in order of creation
    int failCreates = 0;               // creations still to refuse
    bool motionReported = false;       // whether the pointer's motion is reported
    bool pointerWatched = false;       // whether the host listens for it now
    mutable int cursorReads = 0;       // how often the host asked for the pointer
    mutable int screenReads = 0;       // and for the displays

    // A single display of the given logical size and factor, work area whole.
    static Screen display(double width, double height, double scale = 1, double x = 0,
                          double y = 0);
    Window& addWindow(const std::string& label, LogicalRect content, double scale = 1);
    // Replaces the displays and tells the host, as a window system does when
    // a monitor is plugged, unplugged or reconfigured; windows stay put.
    void changeScreens(std::vector<Screen> screens);
    // Tells the host the displays changed (a window system reports one
    // change several times).
    void reportScreensChanged() const { screensChanged(); }
    // Puts the pointer at `to` and, where motion is reported, tells the host.
    void movePointer(LogicalPosition to);

    bool reportsPointerMotion() const override { return motionReported; }

    std::vector<Screen> screens() const override {
        ++screenReads;
        return screenList;
    }
    LogicalPosition cursor() const override {
        ++cursorReads;
        return cursorAt;
    }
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

private:
    void watchPointer(bool on) override { pointerWatched = on; }
    Window* find(std::string_view label);
    const Window* find(std::string_view label) const;
    // The window, unless the read is refused.
    const Window* read(std::string_view label, std::string_view name) const;
    // The window, unless the operation is refused; logs the operation.
    Window* operate(std::string_view label, std::string_view name);
};

}  // namespace tuffle::test
