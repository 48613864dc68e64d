/*
 * Turns the fixed window table in config into WindowOptions, and opens or brings forward a program
 * window through the bridge. openOrFocus first asks the bridge for the open labels. Inside that
 * answer it either shows and then focuses the window, or creates it.
 */
#include "bridge/window_options.h"

#include <algorithm>
#include <vector>

#include "bridge/bridge.h"

namespace tuffle {

WindowOptions windowOptions(const config::WindowConfig& window) {
    WindowOptions options;
    options.address = window.address;
    options.title = window.title;
    options.width = window.width;
    options.height = window.height;
    options.centred = window.centred;
    options.resizable = window.resizable;
    options.maximizable = window.maximizable;
    options.minimizable = window.minimizable;
    return options;
}

std::optional<WindowOptions> companionWindowOptions(std::string_view label) {
    // The pet's own window is excluded, so views cannot open a second one.
    if (label == config::kMainWindow.label) {
        return std::nullopt;
    }
    for (const config::WindowConfig& window : config::kWindows) {
        if (label == window.label) {
            return windowOptions(window);
        }
    }
    return std::nullopt;
}

void openOrFocus(Bridge& bridge, const std::string& label) {
    // The bridge is captured by reference, so it must outlive both answers; the label is copied
    // because the caller's string may be gone by then.
    bridge.listWindows([&bridge, label](const Result<std::vector<std::string>>& windows) {
        if (!windows.ok()) {
            return;
        }
        const auto& labels = windows.value();
        if (std::find(labels.begin(), labels.end(), label) != labels.end()) {
            // Focus only after the show has completed.
            bridge.show(label, [&bridge, label](const VoidResult&) { bridge.focus(label); });
            return;
        }
        // An unknown label or the main window's label yields no options, and nothing is created.
        if (const auto options = companionWindowOptions(label)) {
            bridge.createWindow(label, *options);
        }
    });
}

}  // namespace tuffle
