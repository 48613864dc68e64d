#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/desktop_backend.h"
#include "base/geometry.h"
#include "base/result.h"
#include "window_state/window_state_json.h"
#include "window_state/window_state_record.h"

namespace tuffle {

// Remembers the geometry of every window by label, restores it when a window
// is created again and writes it to ".window-state.json" in the given folder.
// Every kind of state is remembered: size, place, maximised, visible,
// decorated, full screen.
//
// Windows are read and changed through the desktop, by label, in physical
// pixels of each window's display (desktop_geometry.h converts). The calls
// that take the desktop run on the host's thread, which owns the windows;
// `record` and `records` may run on any thread (the map has a lock). While
// a window is restored the moves and resizes of every window are ignored,
// so the store never records its own restoring moves, which the window
// system may report on the spot.
class WindowStateStore {
public:
    // `folder` is the application's folder, or nothing if it is unknown
    // (then nothing is read or written).
    explicit WindowStateStore(std::optional<std::filesystem::path> folder);

    std::optional<std::filesystem::path> filePath() const;

    // Reads the file, once, before any window is created. A missing or
    // unreadable file leaves the map empty; an unreadable one is kept aside
    // before the first write replaces it.
    void load();

    // A window has been built: restore it, and make sure it has a record.
    void windowCreated(std::string_view label, DesktopBackend& desktop);
    // Restores a window from its record, or records its present state if it
    // has none. False when a window operation failed (and ended the restore).
    bool restore(std::string_view label, DesktopBackend& desktop);

    // Notifications of a tracked window, in physical pixels.
    void moved(std::string_view label, const DesktopBackend& desktop, PhysicalPosition position);
    void resized(std::string_view label, const DesktopBackend& desktop, PhysicalSize size);
    void closeRequested(std::string_view label, const DesktopBackend& desktop);

    // Updates the records of the open windows from them and writes the
    // whole map. A map whose text would be larger than the reader accepts
    // (kMaxWindowStateFileSize) keeps the records of the open windows and of
    // the program's own windows (config::kWindows), and of the others as
    // many as fit; the rest are forgotten. A failure, and no file written,
    // when a window could not be read, those records alone are too large,
    // or the file could not be written.
    VoidResult save(const DesktopBackend& desktop, const std::vector<std::string>& openWindows);

    std::optional<WindowStateRecord> record(std::string_view label) const;
    WindowStateMap records() const;

private:
    // Reads the window into the record; false on the first failed read.
    static bool updateFromWindow(WindowStateRecord& record, const DesktopBackend& desktop,
                                 std::string_view label);
    // Puts the saved record back on the window.
    static bool applyRecord(const WindowStateRecord& record, DesktopBackend& desktop,
                            std::string_view label);

    std::optional<std::filesystem::path> m_folder;
    mutable std::mutex m_mapLock;
    WindowStateMap m_states;
    bool m_keepOldFile = false;  // the file on disk was not understood
    bool m_restoring = false;    // a restore is under way
};

}  // namespace tuffle
