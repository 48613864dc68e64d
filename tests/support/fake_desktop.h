#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/desktop_backend.h"

namespace tuffle::test {

// An in-memory desktop: displays, windows with frames and a cursor, all in
// logical pixels. Tests arrange it directly and read back what the bridge
// did to it.
class FakeDesktop final : public DesktopBackend {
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
        WindowOptions options;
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
    bool moveFrame(std::string_view label, double x, double y) override;
    bool resizeContent(std::string_view label, double width, double height) override;
    bool setAlwaysOnTop(std::string_view label, bool onTop) override;
    bool show(std::string_view label) override;
    bool focus(std::string_view label) override;
    bool close(std::string_view label) override;
    bool createWindow(std::string_view label, const WindowOptions& options,
                      std::optional<LogicalPosition> contentPosition) override;

private:
    void watchPointer(bool on) override { pointerWatched = on; }
    Window* find(std::string_view label);
    const Window* find(std::string_view label) const;
};

}  // namespace tuffle::test
