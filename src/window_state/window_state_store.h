#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "window_state/window_state_file.h"
#include "window_state/window_state_record.h"

namespace tuffle {

// A window as the store reads and changes it, in physical pixels of desktop
// space. A read gives nothing and an operation false when the window system
// refuses it (for instance because the window has gone).
class StateWindow {
public:
    virtual ~StateWindow() = default;

    virtual std::optional<PhysicalPosition> outerPosition() const = 0;
    virtual std::optional<PhysicalSize> contentSize() const = 0;
    virtual std::optional<bool> isMaximized() const = 0;
    virtual std::optional<bool> isMinimized() const = 0;
    virtual std::optional<bool> isFullscreen() const = 0;
    virtual std::optional<bool> isDecorated() const = 0;
    virtual std::optional<bool> isVisible() const = 0;
    virtual std::optional<bool> isResizable() const = 0;

    virtual bool setDecorated(bool decorated) = 0;
    virtual bool setOuterPosition(PhysicalPosition position) = 0;
    virtual bool setContentSize(PhysicalSize size) = 0;
    virtual bool maximize() = 0;
    virtual bool setFullscreen(bool fullscreen) = 0;
    virtual bool show() = 0;
    virtual bool focus() = 0;
};

// True when a corner of the rectangle lies on the monitor, whose rectangle
// runs from its position up to, not including, position + size.
bool rectTouchesMonitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                        const Monitor& monitor);

// Where a window with this record goes back to: (prev_x, prev_y) for a
// maximised window (its place before it was maximised), else (x, y). Nothing
// when the saved rectangle, or the window at its new place, would touch no
// monitor: the window then keeps the place it was created at.
std::optional<PhysicalPosition> restoredPosition(const WindowStateRecord& record,
                                                 const std::vector<Monitor>& monitors);

// Window sizes above this are not restored: no window system makes them,
// so only a damaged or forged record holds them.
inline constexpr std::uint32_t kMaxRestoredSize = 32767;

// Remembers the geometry of every window by label, restores it when a window
// is created again and writes it to ".window-state.json" in the given folder.
//
// The map is guarded by one lock, so `save`, `record` and `records` may run
// on any thread; the calls that touch windows run on the thread that owns
// them. A second lock is held while a window is restored, and moves and
// resizes of every window are ignored meanwhile, so the store never records
// its own restoring moves.
class WindowStateStore {
public:
    // The flags the program tracks: every kind of state.
    static constexpr WindowStateFlags kTracked = WindowStateFlags::All;

    // `folder` is the application's folder, or nothing if it is unknown
    // (then nothing is read or written).
    explicit WindowStateStore(std::optional<std::filesystem::path> folder);

    std::optional<std::filesystem::path> filePath() const;

    // Reads the file, once, before any window is created. A missing or
    // unreadable file leaves the map empty; an unreadable one is kept aside
    // before the first write replaces it.
    void load();

    // A window has been built: restore it, and make sure it has a record.
    void windowCreated(std::string_view label, StateWindow& window,
                       const std::vector<Monitor>& monitors);
    // Restores a window from its record, or records its present state if it
    // has none. False when a window operation failed (and ended the restore).
    bool restore(std::string_view label, StateWindow& window, WindowStateFlags flags,
                 const std::vector<Monitor>& monitors);

    // Notifications of a tracked window.
    void moved(std::string_view label, const StateWindow& window, PhysicalPosition position);
    void resized(std::string_view label, const StateWindow& window, PhysicalSize size);
    void closeRequested(std::string_view label, const StateWindow& window);

    // Updates the records of the open windows from them and writes the
    // whole map. A map whose text would be larger than the reader accepts
    // (kMaxWindowStateFileSize) keeps the records of the open windows and of
    // the program's own windows (config::kWindows), and of the others as many as fit; the rest are
    // forgotten. False, and no file written, when a window could not be
    // read, those records alone are too large, or the file could not be
    // written.
    using OpenWindows = std::vector<std::pair<std::string, const StateWindow*>>;
    bool save(const OpenWindows& open, WindowStateFlags flags, std::string* error = nullptr);

    std::optional<WindowStateRecord> record(std::string_view label) const;
    WindowStateMap records() const;

private:
    // Reads the window into the record; false on the first failed read.
    static bool updateFromWindow(WindowStateRecord& record, const StateWindow& window,
                                 WindowStateFlags flags);

    std::optional<std::filesystem::path> m_folder;
    mutable std::mutex m_mapLock;
    WindowStateMap m_states;
    bool m_keepOldFile = false;  // the file on disk was not understood
    std::mutex m_restoringLock;
    // Held-count of the restoring lock, read without taking it: a window
    // operation of the restore can notify a move on the same thread.
    std::atomic<int> m_restoring{0};
};

}  // namespace tuffle
