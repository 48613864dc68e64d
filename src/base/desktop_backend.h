#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace tuffle {

// A display as the window system reports it, in logical pixels.
struct Screen {
    std::string name;
    double scaleFactor = 1;
    LogicalRect geometry;  // the whole display in desktop space
    LogicalRect workArea;  // less panels, menu bar and dock
};

// Options of a window that a view opens, made from the window's entry in
// config::kWindows. The bridge uses the size to centre the window; the
// window's view applies the title, size and buttons itself, from the same
// entry, so they are set in one place. A size smaller than the view's is
// the display's limit (fittedContentSize) and is applied by the desktop.
struct WindowOptions {
    std::string address;
    std::string title;
    double width = 0;  // content size, logical
    double height = 0;
    bool centred = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
};

// What the window system says of an open window besides its place and size.
struct WindowStatus {
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;  // it has a title bar and border
    bool resizable = true;  // the user may change its size
    bool operator==(const WindowStatus&) const = default;
};

// The window system as the bridge and the window-state store need it:
// windows addressed by label and displays, all in logical pixels of desktop
// space. The Qt implementation drives real windows; tests use a fake
// desktop. Unit conversions, rounding and every geometry rule live in the
// shared code on top of this (desktop_geometry.h), so the fake tests the
// same arithmetic that production runs.
class DesktopBackend {
public:
    virtual ~DesktopBackend() = default;

    // Every display, the primary one first.
    virtual std::vector<Screen> screens() const = 0;
    // The pointer, in logical pixels of desktop space.
    virtual LogicalPosition cursor() const = 0;

    virtual std::vector<std::string> windowLabels() const = 0;
    // Outer frame (with title bar and border) of an open window.
    virtual std::optional<LogicalRect> frame(std::string_view label) const = 0;
    // Content area of an open window.
    virtual std::optional<LogicalRect> content(std::string_view label) const = 0;
    // Scale factor of the display the window is on.
    virtual std::optional<double> scaleFactor(std::string_view label) const = 0;
    // Whether the window system has put the window on the screen, with a
    // place of its own. A window just shown may not have one yet: the window
    // manager places it when it gets to it, and until then its reported
    // place means nothing.
    virtual bool placed(std::string_view /*label*/) const { return true; }
    virtual std::optional<WindowStatus> status(std::string_view label) const = 0;

    // Operations on an open window; false when there is no such window.
    virtual bool moveFrame(std::string_view label, double x, double y) = 0;
    virtual bool resizeContent(std::string_view label, double width, double height) = 0;
    virtual bool setAlwaysOnTop(std::string_view label, bool onTop) = 0;
    virtual bool show(std::string_view label) = 0;
    virtual bool focus(std::string_view label) = 0;  // nothing for hidden or minimised windows
    virtual bool close(std::string_view label) = 0;
    // Gives the window a title bar and border, or takes them away.
    virtual bool setDecorated(std::string_view label, bool decorated) = 0;
    virtual bool maximize(std::string_view label) = 0;
    virtual bool setFullscreen(std::string_view label, bool fullscreen) = 0;

    // Creates a window whose content's top-left corner is at
    // `contentPosition` (logical) when given, else where the system places it.
    // False when the label is in use or the window cannot be built.
    virtual bool createWindow(std::string_view label, const WindowOptions& options,
                              std::optional<LogicalPosition> contentPosition) = 0;

    // The one listener told, on the host's thread, whenever a display comes
    // or goes or a display's geometry or work area changes. The bridges'
    // shared services (BridgeServices) hold it; an empty function removes it.
    void setScreensChangedListener(std::function<void()> listener) {
        m_screensChanged = std::move(listener);
    }

    // Whether the window system tells this desktop when the pointer moves.
    // Where it does not, the pointer-moved listener is never called and
    // whoever follows the pointer asks for it now and then instead.
    virtual bool reportsPointerMotion() const { return false; }

    // The one listener told, on the host's thread, after the pointer has
    // moved anywhere on the desktop. A burst of movement may come as a few
    // calls rather than one per movement, but a call always follows the
    // burst's last movement. The desktop watches the pointer only while a
    // listener is set; an empty function removes it.
    void setPointerMovedListener(std::function<void()> listener) {
        const bool watched = static_cast<bool>(m_pointerMoved);
        m_pointerMoved = std::move(listener);
        if (watched != static_cast<bool>(m_pointerMoved)) {
            watchPointer(!watched);
        }
    }

protected:
    // Implementations call this for every change of the displays.
    void screensChanged() const {
        if (m_screensChanged) {
            m_screensChanged();
        }
    }

    // Implementations that report pointer motion start watching the pointer
    // when a listener comes and stop when it goes.
    virtual void watchPointer(bool /*on*/) {}
    // And call this after the pointer moves while watched.
    void pointerMoved() const {
        if (m_pointerMoved) {
            m_pointerMoved();
        }
    }

private:
    std::function<void()> m_screensChanged;
    std::function<void()> m_pointerMoved;
};

}  // namespace tuffle
