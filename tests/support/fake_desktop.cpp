/*
 * Keeps an in-memory desktop that stands in for the window system, with windows in a map keyed by
 * label. Reads pass through read(), which hides a window whose `refused` names that read.
 * Operations pass through operate(), which does the same check and, with `logCalls`, records the
 * operation's name. Screen changes and pointer moves call the host's screensChanged() and
 * pointerMoved() notifications, so tests can set state and then trigger the host's reaction.
 */
#include "support/fake_desktop.h"

namespace tuffle::test {

Screen FakeDesktop::display(double width, double height, double scale, double x, double y) {
    // The work area is the same rectangle as the bounds, so no part of the display is reserved.
    return Screen{"fake", scale, {x, y, width, height}, {x, y, width, height}};
}

FakeDesktop::Window& FakeDesktop::addWindow(const std::string& label, LogicalRect content,
                                            double scale) {
    // operator[] reuses an existing entry, so re-adding a label resets only its content and scale
    // and keeps its other flags and log.
    Window& window = windows[label];
    window.content = content;
    window.scaleFactor = scale;
    return window;
}

void FakeDesktop::changeScreens(std::vector<Screen> screens) {
    screenList = std::move(screens);
    screensChanged();
}

void FakeDesktop::movePointer(LogicalPosition to) {
    // The position is stored even when motion goes unreported, so a later cursor() read still
    // finds it.
    cursorAt = to;
    if (motionReported) {
        pointerMoved();
    }
}

FakeDesktop::Window* FakeDesktop::find(std::string_view label) {
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
}

const FakeDesktop::Window* FakeDesktop::find(std::string_view label) const {
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
}

const FakeDesktop::Window* FakeDesktop::read(std::string_view label, std::string_view name) const {
    const Window* w = find(label);
    // A refused read looks the same as a missing window: both give nullptr.
    return w == nullptr || w->refused == name ? nullptr : w;
}

FakeDesktop::Window* FakeDesktop::operate(std::string_view label, std::string_view name) {
    Window* w = find(label);
    if (w == nullptr || w->refused == name) {
        return nullptr;
    }
    // The log is written only after the refusal check, so refused operations never appear in
    // `calls`.
    if (w->logCalls) {
        w->calls.emplace_back(name);
    }
    return w;
}

std::vector<std::string> FakeDesktop::windowLabels() const {
    std::vector<std::string> labels;
    // The labels come out in the map's sorted order, not in the order the windows were added.
    for (const auto& [label, window] : windows) {
        labels.push_back(label);
    }
    return labels;
}

std::optional<LogicalRect> FakeDesktop::frame(std::string_view label) const {
    const Window* w = read(label, "frame");
    if (w == nullptr) {
        return std::nullopt;
    }
    // The frame is the content grown upward by the title bar: content {100, 200, 300, 400} with
    // titleBar 28 gives frame {100, 172, 300, 428}.
    return LogicalRect{w->content.x, w->content.y - w->titleBar, w->content.width,
                       w->content.height + w->titleBar};
}

std::optional<LogicalRect> FakeDesktop::content(std::string_view label) const {
    const Window* w = read(label, "content");
    return w == nullptr ? std::nullopt : std::optional<LogicalRect>(w->content);
}

std::optional<double> FakeDesktop::scaleFactor(std::string_view label) const {
    const Window* w = read(label, "scaleFactor");
    return w == nullptr ? std::nullopt : std::optional<double>(w->scaleFactor);
}

bool FakeDesktop::placed(std::string_view label) const {
    const auto it = windows.find(label);
    return it != windows.end() && it->second.placed;
}

bool FakeDesktop::moveFrame(std::string_view label, double x, double y) {
    Window* w = operate(label, "moveFrame");
    if (w == nullptr) {
        return false;
    }
    // The x and y arguments place the frame, so the content sits one title bar lower: moving to
    // (10, 10) with titleBar 28 stores content y 38.
    w->content.x = x;
    w->content.y = y + w->titleBar;
    // The callback runs after the new position is stored, so it reads the moved window.
    if (w->onMove) {
        w->onMove();
    }
    return true;
}

bool FakeDesktop::resizeContent(std::string_view label, double width, double height) {
    Window* w = operate(label, "resizeContent");
    if (w == nullptr) {
        return false;
    }
    w->content.width = width;
    w->content.height = height;
    return true;
}

bool FakeDesktop::setAlwaysOnTop(std::string_view label, bool onTop) {
    Window* w = operate(label, "setAlwaysOnTop");
    if (w == nullptr) {
        return false;
    }
    w->onTop = onTop;
    return true;
}

bool FakeDesktop::show(std::string_view label) {
    Window* w = operate(label, "show");
    if (w == nullptr) {
        return false;
    }
    w->visible = true;
    // Showing also restores a minimised window, which lets a later focus() succeed.
    w->minimised = false;
    return true;
}

bool FakeDesktop::focus(std::string_view label) {
    Window* w = operate(label, "focus");
    if (w == nullptr) {
        return false;
    }
    // A hidden or minimised window keeps its focus state unchanged, yet the call still reports
    // success.
    if (w->visible && !w->minimised) {
        for (auto& [other, window] : windows) {
            window.focused = false;
        }
        w->focused = true;
    }
    return true;
}

std::optional<WindowStatus> FakeDesktop::status(std::string_view label) const {
    const Window* w = read(label, "status");
    if (w == nullptr) {
        return std::nullopt;
    }
    return WindowStatus{w->visible,    w->minimised, w->maximized,
                        w->fullscreen, w->decorated, w->resizable};
}

bool FakeDesktop::setDecorated(std::string_view label, bool decorated) {
    Window* w = operate(label, "setDecorated");
    if (w == nullptr) {
        return false;
    }
    w->decorated = decorated;
    return true;
}

bool FakeDesktop::maximize(std::string_view label) {
    Window* w = operate(label, "maximize");
    if (w == nullptr) {
        return false;
    }
    w->maximized = true;
    return true;
}

bool FakeDesktop::setFullscreen(std::string_view label, bool fullscreen) {
    Window* w = operate(label, "setFullscreen");
    if (w == nullptr) {
        return false;
    }
    w->fullscreen = fullscreen;
    return true;
}

bool FakeDesktop::close(std::string_view label) {
    // Closing skips operate(), so it can't be refused and isn't logged.
    const auto it = windows.find(label);
    if (it == windows.end()) {
        return false;
    }
    windows.erase(it);
    return true;
}

bool FakeDesktop::createWindow(std::string_view label, const WindowOptions& options,
                               std::optional<LogicalPosition> contentPosition) {
    // A duplicate label and a pending forced failure are both refused.
    if (find(label) != nullptr || failCreates > 0) {
        // Each refusal uses up one pending failure while any remain, including a refusal caused by
        // a duplicate label.
        failCreates = failCreates > 0 ? failCreates - 1 : 0;
        return false;
    }
    // Without a requested position, the content is placed at (40, 40).
    const LogicalPosition at = contentPosition.value_or(LogicalPosition{40, 40});
    Window& w = windows[std::string(label)];
    w.content = {at.x, at.y, options.width, options.height};
    w.titleBar = 28;
    // A new window takes the first display's scale factor, or 1 when there are no displays.
    w.scaleFactor = screenList.empty() ? 1 : screenList.front().scaleFactor;
    w.options = options;
    w.focused = true;
    created.emplace_back(label);
    return true;
}

}  // namespace tuffle::test
