#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/desktop_backend.h"
#include "base/result.h"
#include "window_state/qt/window_state_feed.h"
#include "window_state/window_state_file.h"
#include "window_state/window_state_store.h"

namespace tuffle {

// Remembers the geometry of every window across runs: the host reads the
// file before it creates a window, hands each new window over before it
// is shown (restored the moment it is created) and writes the file at exit.
// The windows are read and changed through `desktop`, which holds them.
class WindowStateTracker {
public:
    // `folder` holds ".window-state.json"; nothing when it cannot be found.
    WindowStateTracker(DesktopBackend& desktop, std::optional<std::filesystem::path> folder);
    ~WindowStateTracker();
    WindowStateTracker(const WindowStateTracker&) = delete;
    WindowStateTracker& operator=(const WindowStateTracker&) = delete;

    // A window of the desktop has been built and is about to be shown.
    void windowCreated(std::string_view label, QWidget& window);

    // Reads the file, once, before any window is created.
    void load();

    // On the main thread.
    // The file's name, ".window-state.json".
    static std::string_view fileName() { return kWindowStateFileName; }
    // Writes the file now, as at exit.
    VoidResult save();
    // Restores an open window now; false if it is not open or an operation
    // on it failed.
    bool restore(std::string_view label);

    const WindowStateStore& store() const { return m_store; }

private:
    DesktopBackend& m_desktop;
    WindowStateStore m_store;
    // The windows being tracked, that is, open and not yet asked to close.
    std::map<std::string, QPointer<WindowStateFeed>, std::less<>> m_windows;
};

}  // namespace tuffle
